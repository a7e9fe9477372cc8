/*
 * Turns numeric address text into bytes in network order, with no lookup and no allocation. Both
 * parsers build their result in local arrays and copy it out as the last step, which is what
 * leaves the caller's output untouched on failure. parseIpv6 hands a dotted tail to parseIpv4, so
 * both notations follow the same rules for decimal parts.
 */
#include "net/ipv4.h"

#include <cstring>

#include "util/digits.h"

bool parseIpv4(const char* text, size_t maxLength, uint32_t* addrNet) {
    if (text == nullptr || addrNet == nullptr)
        return false;
    uint8_t octets[4] = {};
    size_t pos = 0;
    // Checks the bound before reading, so text without a zero byte is never read past maxLength.
    auto digitAt = [&](size_t at) { return at < maxLength && text[at] >= '0' && text[at] <= '9'; };
    for (int part = 0; part < 4; ++part) {
        if (part > 0) {
            if (pos >= maxLength || text[pos] != '.')
                return false;
            ++pos;
        }
        if (!digitAt(pos))
            return false;
        // A lone "0" passes; "01" and "00" do not.
        if (text[pos] == '0' && digitAt(pos + 1))
            return false;
        unsigned value = 0;
        size_t digits = 0;
        while (digitAt(pos)) {
            // Stopping at three digits keeps value at 999 or less, so it cannot overflow before
            // the range test.
            if (++digits > 3)
                return false;
            value = value * 10 + unsigned(text[pos] - '0');
            ++pos;
        }
        if (value > 255)
            return false;
        octets[part] = uint8_t(value);
    }
    if (pos < maxLength && text[pos] != '\0')
        return false;
    // Network byte order is the octets in memory order.
    std::memcpy(addrNet, octets, sizeof octets);
    return true;
}

bool parseIpv6(const char* text, size_t maxLength, uint8_t out[16]) {
    if (text == nullptr || out == nullptr)
        return false;
    const size_t length = strnlen(text, maxLength);
    uint8_t bytes[16] = {};
    size_t count = 0; // bytes taken
    int gap = -1;     // where "::" stands, in bytes
    size_t pos = 0;
    if (length >= 2 && text[0] == ':' && text[1] == ':') {
        gap = 0;
        pos = 2;
    } else if (length > 0 && text[0] == ':') {
        return false;
    }
    while (pos < length) {
        size_t end = pos;
        while (end < length && text[end] != ':')
            ++end;
        if (std::memchr(text + pos, '.', end - pos) != nullptr) {
            // A dotted IPv4 tail takes the last two groups.
            uint32_t v4 = 0;
            // The tail must end the text and needs four free bytes, hence at most 12 taken before
            // it.
            if (end != length || count > 12 || !parseIpv4(text + pos, end - pos, &v4))
                return false;
            std::memcpy(bytes + count, &v4, 4);
            count += 4;
            pos = end;
            break;
        }
        // An empty group means a stray colon, as in ":::", where the third one follows the gap
        // directly.
        if (end == pos || end - pos > 4 || count >= 16)
            return false;
        unsigned value = 0;
        for (size_t i = pos; i < end; ++i) {
            const int digit = hexDigit(text[i]);
            if (digit < 0)
                return false;
            value = value * 16 + unsigned(digit);
        }
        bytes[count++] = uint8_t(value >> 8);
        bytes[count++] = uint8_t(value);
        if (end == length)
            break;
        // A "::" may end the text: "1::" sets gap to 2 and pos to the length, which ends the loop.
        if (end + 1 < length && text[end + 1] == ':') {
            if (gap >= 0)
                return false;
            gap = int(count);
            pos = end + 2;
        } else {
            pos = end + 1;
            if (pos == length)
                return false; // a trailing single ':'
        }
    }
    // Without a gap all 16 bytes must be given. With one, at most 14, since "::" stands for at
    // least one group of two bytes.
    if (gap < 0 ? count != 16 : count > 14)
        return false;
    uint8_t result[16] = {};
    if (gap < 0) {
        std::memcpy(result, bytes, 16);
    } else {
        std::memcpy(result, bytes, size_t(gap));
        const size_t tail = count - size_t(gap);
        std::memcpy(result + 16 - tail, bytes + gap, tail);
    }
    std::memcpy(out, result, 16);
    return true;
}
