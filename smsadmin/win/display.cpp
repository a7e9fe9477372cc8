/*
 * Pure conversions from stored bytes or edit field text to what the windows show. The functions
 * keep no state and write only to the caller's buffers, so the caller provides the room.
 */
#include "smsadmin/win/display.h"

namespace smsview {

int statusImage(uint8_t status) {
    switch (status) {
    case 0: // TX_QUEUED
        return IMAGE_QUEUED;
    case 1: // TX_SENDING
        return IMAGE_SENDING;
    case 3: // TX_FAILED
        return IMAGE_FAILED;
    case 4: // RX_NEW
        return IMAGE_NEW;
    default: // TX_SENT, RX_READ and anything else
        return IMAGE_PLAIN;
    }
}

void timeDigits(uint8_t value, char* out) {
    out[0] = static_cast<char>((value & 0x0F) + 0x30);
    out[1] = static_cast<char>((value >> 4) + 0x30);
}

void formatDate(const uint8_t time[6], char separator, char* out) {
    timeDigits(time[2], out);
    out[2] = '-';
    timeDigits(time[1], out + 3);
    out[5] = '-';
    timeDigits(time[0], out + 6);
    out[8] = separator;
    timeDigits(time[3], out + 9);
    out[11] = ':';
    timeDigits(time[4], out + 12);
    out[14] = '\0';
}

void flattenControls(char* text) {
    for (; *text != '\0'; ++text) {
        // Through unsigned char, letters from 0x80 up do not turn negative and get blanked.
        if (static_cast<unsigned char>(*text) < 0x20) {
            *text = ' ';
        }
    }
}

size_t charactersLeft(size_t used) {
    return used >= kTextLimit ? 0 : kTextLimit - used;
}

uint32_t parsePort(const char* text) {
    if (text == nullptr || *text == '\0') {
        return 0;
    }
    uint64_t value = 0;
    for (; *text != '\0'; ++text) {
        if (*text < '0' || *text > '9') {
            return 0;
        }
        value = value * 10 + static_cast<uint64_t>(*text - '0');
        // Checking after each digit keeps value within 32 bits before the next multiplication, so
        // the 64-bit sum cannot wrap: 4294967295 passes, 4294967296 gives 0.
        if (value > 0xFFFFFFFFull) {
            return 0;
        }
    }
    return static_cast<uint32_t>(value);
}

} // namespace smsview
