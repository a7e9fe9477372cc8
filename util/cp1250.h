// Code page 1250 (Windows Central European) <-> UTF-8.
//
// Every run-time text of the suite is cp1250 bytes; only programs that print to
// a terminal, and sources holding literal texts, deal in UTF-8. The five bytes
// cp1250 leaves undefined (0x81, 0x83, 0x88, 0x90, 0x98) map to the C1 controls
// of the same number, as Windows maps them, so every byte string survives a
// round trip through UTF-8 unchanged.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace cp1250 {

// Stands for a character cp1250 cannot hold and for each malformed UTF-8 sequence.
constexpr char kReplacement = '?';

// Unicode code point of one cp1250 byte.
uint32_t toUnicode(uint8_t byte);
// cp1250 byte of a code point; -1 when the code page has none.
int fromUnicode(uint32_t codePoint);

// Bytes of UTF-8 one cp1250 byte becomes at most.
constexpr size_t kMaxUtf8PerByte = 3;

std::string toUtf8(std::string_view cp1250Bytes);
// Converts into out without allocating: zero-terminated, cut before the first
// character that does not fit whole. Returns the bytes written before the zero
// (0 when size is 0).
size_t toUtf8(std::string_view cp1250Bytes, char* out, size_t size);
std::string fromUtf8(std::string_view utf8);

} // namespace cp1250
