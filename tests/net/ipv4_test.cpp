// The one dotted-IPv4 parser: client addresses and the permitted reader.
#include <gtest/gtest.h>

#include <cstring>

#include "net/ipv4.h"

namespace {

// Preset into the output so that a write by a failed parse shows up. No row of the table expects
// this value, so a success that stores nothing is caught as well.
constexpr uint32_t kUntouched = 0xDEADBEEF;

TEST(ParseIpv4, StrictDottedQuad) {
    struct Case {
        const char* text;
        size_t max;
        bool ok;
        // In network order, first octet at the lowest address; left empty for refused texts, where
        // it is not used.
        uint8_t octets[4];
    } cases[] = {
        {"127.0.0.1", 64, true, {127, 0, 0, 1}},
        {"0.0.0.0", 64, true, {0, 0, 0, 0}},
        {"255.255.255.255", 64, true, {255, 255, 255, 255}},
        {"10.20.30.40", 64, true, {10, 20, 30, 40}},
        {"10.0.0.1", 8, true, {10, 0, 0, 1}}, // fills the field, no terminator
        {"1.2.3.499", 7, true, {1, 2, 3, 4}}, // the field ends inside the last part
        {"1.2.3.499", 9, false, {}},
        {"1111111111111111", 16, false, {}}, // a full field of digits
        {"", 64, false, {}},
        {"localhost", 64, false, {}},
        {"a.b.c.d", 64, false, {}},
        {"1.2.3", 64, false, {}},
        {"127.0.0.1.", 64, false, {}},
        {"1.2.3.4.5", 64, false, {}},
        {"1..3.4", 64, false, {}},
        {".127.0.0.1", 64, false, {}},
        {"256.0.0.1", 64, false, {}},
        {"1.2.3.1000", 64, false, {}},
        {"0001.2.3.4", 64, false, {}},
        // Leading zeros are octal to other parsers: refused, not guessed.
        {"010.0.0.1", 64, false, {}},
        {"127.0.0.01", 64, false, {}},
        {"00.0.0.0", 64, false, {}},
        {"192.168.001.010", 64, false, {}},
        {" 127.0.0.1", 64, false, {}},
        {"127.0.0.1 ", 64, false, {}},
        {"127.0.0.1x", 64, false, {}},
        {"+1.2.3.4", 64, false, {}},
        {"1.2.3.-4", 64, false, {}},
        {"0x7f.0.0.1", 64, false, {}},
        {"2130706433", 64, false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        uint32_t addr = kUntouched;
        ASSERT_EQ(parseIpv4(c.text, c.max, &addr), c.ok);
        uint32_t expected = kUntouched;
        // Copying the bytes keeps the expectation independent of the host's byte order. Refused
        // rows keep the preset, which requires the parser to leave its output alone.
        if (c.ok)
            std::memcpy(&expected, c.octets, 4);
        EXPECT_EQ(addr, expected);
    }
}

// A null text or a null output is refused with false, and the null text also leaves the output
// unwritten.
TEST(ParseIpv4, NullArguments) {
    uint32_t addr = kUntouched;
    EXPECT_FALSE(parseIpv4(nullptr, 64, &addr));
    EXPECT_EQ(addr, kUntouched);
    EXPECT_FALSE(parseIpv4("127.0.0.1", 64, nullptr));
}

} // namespace
