// String resources by numeric id.
// Win32: the program's own string table (LoadStringA from the program's
// instance, texts in the ANSI code page). POSIX: a table that native programs
// and tests fill with registerString at start-up.
#pragma once
#include <cstddef>
#include <cstdint>

namespace plat {

// Copies the text of resource id into buffer as LoadStringA does: at most
// size - 1 characters, always zero-terminated when size > 0. Returns the number
// of characters copied; 0 (and an empty buffer) when there is no such text.
size_t loadString(uint32_t id, char* buffer, size_t size);

// POSIX: adds or replaces the text of id (a null text removes it); true when
// stored. Win32: the string table is fixed at build time; returns false.
bool registerString(uint32_t id, const char* text);

} // namespace plat
