#include "smsadmin/win/display.h"

#include "util/digits.h"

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
    uint32_t value = 0;
    return parseUnsigned(text, UINT32_MAX, &value) ? value : 0;
}

} // namespace smsview
