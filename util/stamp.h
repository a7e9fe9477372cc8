// The gateway's time stamp as text. The six bytes are year, month, day, hour,
// minute, second, each two decimal digits with the tens in the low four bits;
// shown day first: "31-12-99 23:59:58".
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

constexpr size_t STAMP_TEXT_SIZE = 18; // "dd-mm-yy hh:mm:ss" and a zero

// "dd-mm-yy", separator, "hh:mm", and ":ss" when seconds is true, ending in a
// zero byte; out holds STAMP_TEXT_SIZE bytes.
void formatStamp(const uint8_t time[6], char separator, bool seconds, char* out);
// "dd-mm-yy hh:mm:ss".
std::string stampText(const uint8_t time[6]);
