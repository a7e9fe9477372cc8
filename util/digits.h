// Numbers in text: the strict unsigned decimal the console programs and
// tgcfg take, the lenient reading of a dialog's numeric edit field, and one
// hexadecimal digit.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

// One or more digits '0'..'9' and nothing else (no sign, no blanks), at most
// max; *out is set only on success. A null text is refused.
bool parseUnsigned(const char* text, size_t length, uint32_t max, uint32_t* out);
bool parseUnsigned(const char* text, uint32_t max, uint32_t* out);
inline bool parseUnsigned(const std::string& text, uint32_t max, uint32_t* out) {
    return parseUnsigned(text.data(), text.size(), max, out);
}

// An edit field's number: white space, an optional sign, digits up to the
// first other character; no digits give 0. Saturates far beyond any range.
long readDecimal(const char* text);

// 0..15 for '0'..'9', 'a'..'f', 'A'..'F'; -1 for any other character.
int hexDigit(char c);
