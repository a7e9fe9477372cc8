#include "util/phone_number.h"

bool isPhoneNumberChar(char c) {
    return (c >= '0' && c <= '9') || c == '+' || c == '*' || c == '#';
}

bool validPhoneNumber(const char* text, size_t length) {
    if (length == 0 || length > PHONE_NUMBER_MAX_CHARS)
        return false;
    for (size_t i = 0; i < length; ++i)
        if (!isPhoneNumberChar(text[i]))
            return false;
    return true;
}
