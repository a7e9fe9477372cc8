#include "util/stamp.h"

namespace {

void digits(uint8_t value, char* out) {
    out[0] = static_cast<char>((value & 0x0F) + '0');
    out[1] = static_cast<char>((value >> 4) + '0');
}

} // namespace

void formatStamp(const uint8_t time[6], char separator, bool seconds, char* out) {
    digits(time[2], out);
    out[2] = '-';
    digits(time[1], out + 3);
    out[5] = '-';
    digits(time[0], out + 6);
    out[8] = separator;
    digits(time[3], out + 9);
    out[11] = ':';
    digits(time[4], out + 12);
    if (!seconds) {
        out[14] = '\0';
        return;
    }
    out[14] = ':';
    digits(time[5], out + 15);
    out[17] = '\0';
}

std::string stampText(const uint8_t time[6]) {
    char text[STAMP_TEXT_SIZE];
    formatStamp(time, ' ', true, text);
    return text;
}
