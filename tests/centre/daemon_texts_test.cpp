// Code page 1250, the centre's text table and the log line of every notification kind.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "centre/log_text.h"
#include "centre/texts.h"
#include "util/cp1250.h"

namespace {

// Checks the conversions between code page 1250 and UTF-8, the string table that exists in both
// forms, and the formatter that turns a notification into a log line. Expected texts are mostly
// written as UTF-8 literals, while the formatter writes code page bytes, so line() converts its
// result before the comparison. The log table therefore relies on cp1250::toUtf8, which the Cp1250
// tests check by itself. address() builds the socket addresses that the log tests feed in.
plat::SockAddr16 address(uint8_t a, uint8_t b, uint8_t c, uint8_t d, uint16_t port) {
    plat::SockAddr16 s = {};
    s.family = 2;
    // Splitting the port by shifts and copying the bytes gives the same memory layout on any host:
    // 5010 is 0x1392 and is stored as 0x13, 0x92.
    const uint8_t portBytes[2] = {uint8_t(port >> 8), uint8_t(port)}; // network order
    const uint8_t addrBytes[4] = {a, b, c, d};
    std::memcpy(&s.portNet, portBytes, 2);
    std::memcpy(&s.addrNet, addrBytes, 4);
    return s;
}

std::string line(uint32_t kind, uint32_t code, const plat::SockAddr16& local,
                 const plat::SockAddr16& peer) {
    char out[LOG_LINE_SIZE];
    // A refused kind becomes a marker text, so accepted and refused kinds can share one table of
    // expectations.
    if (!formatLogLine(kind, code, local, peer, out, sizeof(out))) {
        return "<none>";
    }
    return cp1250::toUtf8(out);
}

} // namespace

TEST(Cp1250, CzechLettersHaveTheirCodePageBytes) {
    EXPECT_EQ(cp1250::fromUtf8("čřšťůžýáíéúěň"),
              "\xE8\xF8\x9A\x9D\xF9\x9E\xFD\xE1\xED\xE9\xFA\xEC\xF2");
    EXPECT_EQ(cp1250::fromUtf8("ČŘŠŤŮŽ"), "\xC8\xD8\x8A\x8D\xD9\x8E");
    EXPECT_EQ(cp1250::fromUtf8("€ „“ –"), "\x80 \x84\x93 \x96");
    // The literal is split because a hex escape takes every hex digit that follows; unsplit, the d
    // would be read as part of \xF3.
    EXPECT_EQ(cp1250::toUtf8("K\xF3"
                             "d"),
              "Kód");
}

// Bytes that the code page leaves unassigned, such as 0x81, must also map to a character of their
// own, or they could not come back unchanged.
TEST(Cp1250, EveryByteSurvivesTheRoundTrip) {
    std::string all;
    for (int b = 1; b < 256; ++b) {
        all += static_cast<char>(b);
    }
    const std::string utf8 = cp1250::toUtf8(all);
    EXPECT_EQ(cp1250::fromUtf8(utf8), all);
    for (int b = 0; b < 256; ++b) {
        EXPECT_EQ(cp1250::fromUnicode(cp1250::toUnicode(uint8_t(b))), b) << b;
    }
}

TEST(Cp1250, ConversionIntoABufferCutsBeforeACharacterThatDoesNotFit) {
    // "Kód €": the ó takes two bytes, the euro sign three.
    const std::string in = "K\xF3"
                           "d \x80";
    char out[16];
    // The full text needs 1 + 2 + 1 + 1 + 3 = 8 bytes plus the terminator, so 9 is the smallest
    // size that holds it. With 8, only 7 are usable and the euro sign is dropped whole; with 3,
    // the ó would need a third usable byte, so only K stays.
    struct Case {
        size_t size;
        const char* expected;
    } cases[] = {
        {16, "Kód €"}, {9, "Kód €"}, {8, "Kód "}, {3, "K"}, {2, "K"}, {1, ""},
    };
    for (const auto& c : cases) {
        // The filler makes a missing terminator show up as trailing x characters.
        std::memset(out, 'x', sizeof(out));
        const size_t n = cp1250::toUtf8(in, out, c.size);
        EXPECT_STREQ(out, c.expected) << c.size;
        EXPECT_EQ(n, std::strlen(c.expected)) << c.size;
    }
    // With size 0 there is no room even for the terminator, so the buffer must stay untouched.
    out[0] = 'x';
    EXPECT_EQ(cp1250::toUtf8(in, out, 0), 0u);
    EXPECT_EQ(out[0], 'x');
    EXPECT_EQ(cp1250::toUtf8(std::string_view("a\0b", 3)), std::string("a\0b", 3));
}

TEST(Cp1250, UnmappableAndMalformedInputBecomesOneReplacementEach) {
    // The number of question marks depends on the lead byte. C0 and F5 can never start a sequence,
    // so they and each byte after them count singly, while E0 80 AF and ED A0 80 have a complete
    // three-byte shape and are replaced as one unit.
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        {"a\xD0\xB6"
         "b",
         "a?b"},                      // Cyrillic zhe: not in the code page
        {"\xF0\x9F\x98\x80", "?"},    // emoji
        {"x\xC3", "x?"},              // cut-off sequence at the end
        {"\xC3(", "?("},              // lead byte without continuation
        {"\xC0\xAF", "??"},           // overlong: both bytes are invalid
        {"\xE0\x80\xAF", "?"},        // overlong three-byte form
        {"\xED\xA0\x80", "?"},        // surrogate
        {"\x80z", "?z"},              // stray continuation byte
        {"\xF5\x80\x80\x80", "????"}, // beyond U+10FFFF
    };
    for (const auto& c : cases) {
        EXPECT_EQ(cp1250::fromUtf8(c.in), c.out) << c.in;
    }
}

TEST(CentreTexts, StringTableInBothForms) {
    EXPECT_STREQ(centreTextUtf8(IDS_TITLE), "TG 500 - Centrum");
    EXPECT_STREQ(centreTextUtf8(9), "Nelze inicializovat siťový subsystém.");
    EXPECT_STREQ(centreText(8), "Nelze otev\xF8\xEDt archivn\xED soubor pro p\xF8ijat\xE9 SMS.");
    for (uint32_t id : {1u, 4u, 5u, 8u, 9u, 10u, 11u}) {
        // Stops the test here on a null, because the next line builds a string from the pointer.
        ASSERT_NE(centreText(id), nullptr) << id;
        EXPECT_EQ(cp1250::toUtf8(centreText(id)), centreTextUtf8(id)) << id;
    }
    // Gaps between the used ids, and the ids on either side of them, must give null in both forms.
    for (uint32_t id : {0u, 2u, 3u, 6u, 7u, 12u}) {
        EXPECT_EQ(centreText(id), nullptr) << id;
        EXPECT_EQ(centreTextUtf8(id), nullptr) << id;
    }
}

TEST(LogText, EveryKindFormatsItsLine) {
    const auto listening = address(0, 0, 0, 0, 5010);
    const auto client = address(192, 168, 1, 20, 40001);
    const auto none = plat::SockAddr16{};
    // The code appears only in error lines and must print as unsigned, the listening line takes
    // its port from the local address, and the lines that name a client take address and port from
    // the peer.
    struct Case {
        uint32_t kind;
        uint32_t code;
        plat::SockAddr16 local, peer;
        const char* expected;
    } cases[] = {
        {NOTIFY_ERROR, 10048, listening, none, "Kód : 10048 "},
        {NOTIFY_ERROR, 4294967295u, none, none, "Kód : 4294967295 "},
        {NOTIFY_LISTENING, 0, listening, none, "Server spuštěn na portu 5010"},
        {NOTIFY_LISTENING, 0, address(0, 0, 0, 0, 65535), none, "Server spuštěn na portu 65535"},
        {NOTIFY_STOPPED, 0, none, none, "Server zastaven"},
        {NOTIFY_CLIENT_CONNECTED, 0, listening, client, "Klient připojen : 192.168.1.20, 40001"},
        {NOTIFY_READ_SMS, 0, listening, client, "Čtení SMS : 192.168.1.20, 40001"},
        {NOTIFY_SEND_SMS, 0, listening, client, "Odeslání SMS : 192.168.1.20, 40001"},
        {NOTIFY_CLIENT_DISCONNECTED, 0, none, none, "Klient odpojen"},
        {NOTIFY_DELETE_SMS, 0, listening, client, "Mazání SMS : 192.168.1.20, 40001"},
        {NOTIFY_READ_COUNT, 0, listening, address(255, 255, 255, 255, 1),
         "Čtení počtu SMS : 255.255.255.255, 1"},
        {NOTIFY_UNMARK_SMS, 0, listening, client, "Odznačení SMS : 192.168.1.20, 40001"},
        // A socket closed before the record was made has no address.
        {NOTIFY_SEND_SMS, 0, none, none, "Odeslání SMS : 0.0.0.0, 0"},
        {0, 0, none, none, "<none>"},
        {4, 0, none, none, "<none>"},
        {31, 0, none, client, "<none>"},
        {39, 0, none, client, "<none>"},
        {0x420, 0, none, client, "<none>"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(line(c.kind, c.code, c.local, c.peer), c.expected) << c.kind;
    }
}

TEST(LogText, LinesAreCp1250AndCutToTheBuffer) {
    char out[LOG_LINE_SIZE];
    ASSERT_TRUE(formatLogLine(NOTIFY_STOPPED, 0, {}, {}, out, sizeof(out)));
    EXPECT_STREQ(out, "Server zastaven");
    MSOCKNOTIFY record;
    // Only the kind and the peer are assigned, as this line shows nothing else from the record.
    record.kind = NOTIFY_READ_COUNT;
    record.peerAddress = address(10, 0, 0, 1, 80);
    ASSERT_TRUE(formatLogLine(record, out, sizeof(out)));
    EXPECT_STREQ(out, "\xC8ten\xED po\xE8tu SMS : 10.0.0.1, 80");

    char small[8];
    // Cutting still counts as success: 8 bytes hold 7 characters and the terminator, and with one
    // byte per character no letter can be split.
    ASSERT_TRUE(formatLogLine(record, small, sizeof(small)));
    EXPECT_EQ(std::strlen(small), 7u);
    EXPECT_FALSE(formatLogLine(NOTIFY_STOPPED, 0, {}, {}, out, 0));
    // Old content proves that an unknown kind empties the buffer as well as returning false.
    std::strcpy(out, "stale");
    EXPECT_FALSE(formatLogLine(77, 0, {}, {}, out, sizeof(out)));
    EXPECT_STREQ(out, "");
}
