// The configuration program's texts (texts.def) at run time. String-table
// lookups give cp1250 bytes, the form every run-time text takes; the UTF-8
// forms are for printing to a terminal. UI texts are UTF-8 constants.
#pragma once
#include <cstdint>

enum : uint32_t {
#define TG_TEXT(name, id, text) name = id,
#include "config/texts.def"
#undef TG_TEXT
};

namespace cfgui {
#define TG_UI(name, text) inline constexpr char name[] = text;
#include "config/texts.def"
#undef TG_UI
} // namespace cfgui

// String-table text by id; null for an id the table does not have.
const char* configText(uint32_t id);
const char* configTextUtf8(uint32_t id);
