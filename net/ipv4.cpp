/*
 * Walks the text once with a single position, collecting four decimal parts in a local array that
 * is copied out only after the whole text has passed.
 */
#include "net/ipv4.h"

#include <cstring>

bool parseIpv4(const char* text, size_t maxLength, uint32_t* addrNet) {
    if (text == nullptr || addrNet == nullptr)
        return false;
    uint8_t octets[4] = {};
    size_t pos = 0;
    auto digitAt = [&](size_t at) { return at < maxLength && text[at] >= '0' && text[at] <= '9'; };
    for (int part = 0; part < 4; ++part) {
        if (part > 0) {
            if (pos >= maxLength || text[pos] != '.')
                return false;
            ++pos;
        }
        if (!digitAt(pos))
            return false;
        // A lone 0 passes, but 010 is refused at its first digit.
        if (text[pos] == '0' && digitAt(pos + 1))
            return false;
        unsigned value = 0;
        size_t digits = 0;
        while (digitAt(pos)) {
            // Stopping at a fourth digit keeps value at 999 or less, so it cannot overflow.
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
