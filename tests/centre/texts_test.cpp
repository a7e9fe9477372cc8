// The centre's text table and the log line of every notification kind.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "centre/log_text.h"
#include "centre/notify_kinds.h"
#include "centre/texts.h"
#include "util/cp1250.h"

namespace {

plat::SockAddr16 address(uint8_t a, uint8_t b, uint8_t c, uint8_t d, uint16_t port) {
    plat::SockAddr16 s = {};
    s.family = 2;
    const uint8_t portBytes[2] = {uint8_t(port >> 8), uint8_t(port)}; // network order
    const uint8_t addrBytes[4] = {a, b, c, d};
    std::memcpy(&s.portNet, portBytes, 2);
    std::memcpy(&s.addrNet, addrBytes, 4);
    return s;
}

std::string line(uint32_t kind, uint32_t code, const plat::SockAddr16& local,
                 const plat::SockAddr16& peer) {
    char out[LOG_LINE_SIZE];
    if (!formatLogLine(kind, code, local, peer, out, sizeof(out))) {
        return "<none>";
    }
    return cp1250::toUtf8(out);
}

} // namespace

TEST(CentreTexts, StringTableInBothForms) {
    EXPECT_STREQ(centreTextUtf8(IDS_TITLE), "TG 500 - Centrum");
    EXPECT_STREQ(centreTextUtf8(9), "Nelze inicializovat siťový subsystém.");
    EXPECT_STREQ(centreText(8), "Nelze otev\xF8\xEDt archivn\xED soubor pro p\xF8ijat\xE9 SMS.");
    for (uint32_t id : {1u, 4u, 5u, 8u, 9u, 10u, 11u, 12u, 13u, 14u, 15u, 24u}) {
        ASSERT_NE(centreText(id), nullptr) << id;
        EXPECT_EQ(cp1250::toUtf8(centreText(id)), centreTextUtf8(id)) << id;
    }
    for (uint32_t id : {0u, 2u, 3u, 6u, 7u, 16u}) {
        EXPECT_EQ(centreText(id), nullptr) << id;
        EXPECT_EQ(centreTextUtf8(id), nullptr) << id;
    }
}

TEST(LogText, EveryKindFormatsItsLine) {
    const auto listening = address(0, 0, 0, 0, 5010);
    const auto client = address(192, 168, 1, 20, 40001);
    const auto none = plat::SockAddr16{};
    struct Case {
        uint32_t kind;
        uint32_t code;
        plat::SockAddr16 local, peer;
        const char* expected;
    } cases[] = {
        {NOTIFY_LISTENING, 0, listening, none, "Server spuštěn na portu 5010"},
        {NOTIFY_LISTENING, 0, address(0, 0, 0, 0, 65535), none, "Server spuštěn na portu 65535"},
        {NOTIFY_STOPPED, 0, none, none, "Server zastaven"},
        {NOTIFY_CLIENT_CONNECTED, 0, listening, client, "Klient připojen : 192.168.1.20, 40001"},
        {NOTIFY_READ_SMS, 0, listening, client, "Čtení SMS : 192.168.1.20, 40001"},
        {NOTIFY_SEND_SMS, 0, listening, client, "Odeslání SMS : 192.168.1.20, 40001"},
        {NOTIFY_CLIENT_DISCONNECTED, 0, none, none, "Klient odpojen"},
        {NOTIFY_LINE_BACK, 0, none, none, "Spojení s TG 500 obnoveno"},
        {NOTIFY_SMS_ARCHIVED, 7, none, none, "Přijata SMS, uložena do archivu (SMS v archivu : 7)"},
        {NOTIFY_DELETE_SMS, 0, listening, client, "Mazání SMS : 192.168.1.20, 40001"},
        {NOTIFY_READ_COUNT, 0, listening, address(255, 255, 255, 255, 1),
         "Čtení počtu SMS : 255.255.255.255, 1"},
        {NOTIFY_UNMARK_SMS, 0, listening, client, "Odznačení SMS : 192.168.1.20, 40001"},
        {NOTIFY_REQUESTS_SUMMARY, 123456, listening, client,
         "Další požadavky čtení (souhrn) : 192.168.1.20, 40001 : 123456"},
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
    // Error codes keep their number and say what it means.
    for (uint32_t code : {10048u, 10061u, 4294967295u}) {
        const std::string reason = plat::socketErrorText(code);
        EXPECT_NE(reason.find_first_not_of("0123456789"), std::string::npos);
        EXPECT_EQ(line(NOTIFY_ERROR, code, listening, none),
                  "Kód : " + std::to_string(code) + " (" + cp1250::toUtf8(reason) + ")");
    }
}

TEST(LogText, LinesAreCp1250AndCutToTheBuffer) {
    char out[LOG_LINE_SIZE];
    ASSERT_TRUE(formatLogLine(NOTIFY_STOPPED, 0, {}, {}, out, sizeof(out)));
    EXPECT_STREQ(out, "Server zastaven");
    MSOCKNOTIFY record;
    record.kind = NOTIFY_READ_COUNT;
    record.peerAddress = address(10, 0, 0, 1, 80);
    ASSERT_TRUE(formatLogLine(record, out, sizeof(out)));
    EXPECT_STREQ(out, "\xC8ten\xED po\xE8tu SMS : 10.0.0.1, 80");

    char small[8];
    ASSERT_TRUE(formatLogLine(record, small, sizeof(small)));
    EXPECT_EQ(std::strlen(small), 7u);
    EXPECT_FALSE(formatLogLine(NOTIFY_STOPPED, 0, {}, {}, out, 0));
    std::strcpy(out, "stale");
    EXPECT_FALSE(formatLogLine(77, 0, {}, {}, out, sizeof(out)));
    EXPECT_STREQ(out, "");
}
