// Text helpers of the simulator's control interface: people and tests type
// UTF-8, the gateway link carries code page 1250 bytes.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace sim {

// UTF-8 with escapes (\xNN a raw byte, \r, \n, \t, \\) to code page 1250 bytes;
// a character the code page lacks becomes '?'. False on a malformed escape.
bool controlTextToBytes(const std::string& in, std::string* out);
// Code page 1250 bytes to UTF-8 for a reply line; control bytes, backslash and
// bytes without a character come out as escapes, so a reply stays one line.
std::string bytesToControlText(const std::string& bytes);

std::string hex(const uint8_t* data, size_t length); // "A0 23"
// "a0 23", "A023" or "a0,23"-free forms: pairs of hex digits, blanks allowed.
bool parseHex(const std::string& in, std::vector<uint8_t>* out);

} // namespace sim
