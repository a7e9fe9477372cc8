// The centre's text table and the log line of every notification kind.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "centre/log_text.h"
#include "centre/notify_kinds.h"
#include "centre/texts.h"
#include "platform/message.h"
#include "util/cp1250.h"

namespace {

// Compares the text table and formatted log lines with literals, mostly through tables of cases.
// The helpers address and line build socket addresses and call formatLogLine, then turn its cp1250
// bytes into UTF-8 so that expected texts can stand as ordinary source literals. One test takes
// the longer way, in which postNotifyText puts a text into a record, fetchNotify takes it out and
// formatLogLine prints it; that way needs the sockets started and a notify window set before the
// first post.
plat::SockAddr16 address(uint8_t a, uint8_t b, uint8_t c, uint8_t d, uint16_t port) {
    plat::SockAddr16 s = {};
    s.family = 2;
    // The cast keeps the low byte: 40001 is 0x9C41 and is stored as 0x9C, then 0x41, whatever the
    // byte order of the host.
    const uint8_t portBytes[2] = {uint8_t(port >> 8), uint8_t(port)}; // network order
    const uint8_t addrBytes[4] = {a, b, c, d};
    std::memcpy(&s.portNet, portBytes, 2);
    std::memcpy(&s.addrNet, addrBytes, 4);
    return s;
}

std::string line(uint32_t kind, uint32_t code, const plat::SockAddr16& local,
                 const plat::SockAddr16& peer, const char* text = "") {
    MSOCKNOTIFY record;
    // The text goes through a record's field because formatLogLine takes the field's size along
    // with the pointer. snprintf cuts to the field and ends it with 0, so the overlong and
    // unterminated texts are tested elsewhere.
    std::snprintf(record.text, sizeof record.text, "%s", text);
    char out[LOG_LINE_SIZE];
    if (!formatLogLine(kind, code, local, peer, out, sizeof(out), record.text,
                       sizeof record.text)) {
        return "<none>";
    }
    return cp1250::toUtf8(out);
}

} // namespace

TEST(CentreTexts, StringTableInBothForms) {
    EXPECT_STREQ(centreTextUtf8(IDS_TITLE), "TG 500 - Centrum");
    EXPECT_STREQ(centreTextUtf8(9), "Nelze inicializovat siťový subsystém.");
    // Written as raw cp1250 bytes, so this check does not depend on the converter. A hex escape
    // swallows all hex digits after it; here a letter outside a-f or a space follows, which ends
    // it.
    EXPECT_STREQ(centreText(8), "Nelze otev\xF8\xEDt archivn\xED soubor pro p\xF8ijat\xE9 SMS.");
    // These 23 ids match the number of entries that the resource test in dialog_test.cpp demands
    // of texts.def. The list is kept by hand, so a new text is compared in both forms once its id
    // is added.
    for (uint32_t id : {1u,  4u,  5u,  8u,  9u,  10u, 11u, 12u, 13u, 14u, 15u, 24u,
                        30u, 31u, 32u, 33u, 34u, 35u, 36u, 37u, 38u, 39u, 40u}) {
        // ASSERT leaves the test on a null text, before the next line would hand that null to the
        // converter.
        ASSERT_NE(centreText(id), nullptr) << id;
        EXPECT_EQ(cp1250::toUtf8(centreText(id)), centreTextUtf8(id)) << id;
    }
    // Gaps in the numbering must give null in both forms, not an empty string, so that a caller
    // can tell a missing text from a blank one.
    for (uint32_t id : {0u, 2u, 3u, 6u, 7u, 16u}) {
        EXPECT_EQ(centreText(id), nullptr) << id;
        EXPECT_EQ(centreTextUtf8(id), nullptr) << id;
    }
}

TEST(LogText, EveryKindFormatsItsLine) {
    const auto listening = address(0, 0, 0, 0, 5010);
    const auto client = address(192, 168, 1, 20, 40001);
    const auto none = plat::SockAddr16{};
    // What code means depends on the kind: 7 becomes the count in the archive line and 123456 the
    // total at the end of the summary line. Kinds without a format, such as 4 or 0x420, must be
    // refused whatever addresses come with them.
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
        {NOTIFY_SEND_SMS, 0, listening, client, "Odeslání SMS : 192.168.1.20, 40001 : na ?"},
        {NOTIFY_CLIENT_DISCONNECTED, 0, none, none, "Klient odpojen"},
        {NOTIFY_LINE_BACK, 0, none, none, "Spojení s TG 500 obnoveno"},
        {NOTIFY_SMS_ARCHIVED, 7, none, none,
         "Přijata SMS od ?, uložena do archivu (SMS v archivu : 7)"},
        {NOTIFY_DELETE_SMS, 0, listening, client, "Mazání SMS : 192.168.1.20, 40001"},
        {NOTIFY_READ_COUNT, 0, listening, address(255, 255, 255, 255, 1),
         "Čtení počtu SMS : 255.255.255.255, 1"},
        {NOTIFY_UNMARK_SMS, 0, listening, client, "Odznačení SMS : 192.168.1.20, 40001"},
        {NOTIFY_REQUESTS_SUMMARY, 123456, listening, client,
         "Další požadavky čtení (souhrn) : 192.168.1.20, 40001 : 123456"},
        // A socket closed before the record was made has no address.
        {NOTIFY_SEND_SMS, 0, none, none, "Odeslání SMS : 0.0.0.0, 0 : na ?"},
        {0, 0, none, none, "<none>"},
        {4, 0, none, none, "<none>"},
        {31, 0, none, client, "<none>"},
        {39, 0, none, client, "<none>"},
        {55, 0, none, client, "<none>"},
        {0x420, 0, none, client, "<none>"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(line(c.kind, c.code, c.local, c.peer), c.expected) << c.kind;
    }
    // Error codes keep their number and say what it means.
    for (uint32_t code : {10048u, 10061u, 4294967295u}) {
        // The wording belongs to the platform, so the expected line is built from the same call
        // instead of a literal. 4294967295 is the largest 32-bit code and must print as that
        // number, not as -1.
        const std::string reason = plat::socketErrorText(code);
        // Finding no character other than a digit gives npos, so both an empty reason and a bare
        // number fail here.
        EXPECT_NE(reason.find_first_not_of("0123456789"), std::string::npos);
        EXPECT_EQ(line(NOTIFY_ERROR, code, listening, none),
                  "Kód : " + std::to_string(code) + " (" + cp1250::toUtf8(reason) + ")");
    }
}

// Sends and received SMS name their number, and a send that did not go out
// says why.
TEST(LogText, SendAndReceiveLinesNameTheNumberAndTheReason) {
    const auto client = address(192, 168, 1, 20, 40001);
    const auto none = plat::SockAddr16{};
    // For failed and refused sends, code is the id of a text that follows the last colon as the
    // reason. An id without a text, such as 9999, becomes "?" and the line still comes out.
    const struct {
        uint32_t kind, code;
        plat::SockAddr16 peer;
        const char* text;
        const char* expected;
    } cases[] = {
        {NOTIFY_SEND_SMS, 0, client, "+420603123456",
         "Odeslání SMS : 192.168.1.20, 40001 : na +420603123456"},
        {NOTIFY_SMS_SENT, 0, none, "+420603123456", "SMS odeslána na +420603123456"},
        {NOTIFY_SMS_FAILED, IDS_SEND_NOT_TAKEN, none, "603",
         "SMS na 603 nebyla odeslána : TG 500 ji nepřevzala ani po 3 pokusech"},
        {NOTIFY_SMS_FAILED, IDS_SEND_NOT_SENT, none, "603",
         "SMS na 603 nebyla odeslána : TG 500 hlásí, že ji nelze odeslat (3 pokusy)"},
        {NOTIFY_SMS_FAILED, IDS_SEND_NO_STATUS, none, "603",
         "SMS na 603 nebyla odeslána : TG 500 neodpovídá na dotaz na stav odeslání"},
        {NOTIFY_SMS_FAILED, IDS_SEND_LINE_DOWN, none, "603",
         "SMS na 603 nebyla odeslána : spojení s TG 500 je přerušeno"},
        {NOTIFY_SMS_FAILED, IDS_SEND_STOPPED, none, "*#1",
         "SMS na *#1 nebyla odeslána : centrum ukončilo spojení s TG 500"},
        {NOTIFY_SMS_REFUSED, IDS_SEND_NOT_CONNECTED, client, "603",
         "SMS na 603 odmítnuta centrem : TG 500 není připojena"},
        {NOTIFY_SMS_REFUSED, IDS_SEND_QUEUE_FULL, client, "603",
         "SMS na 603 odmítnuta centrem : fronta SMS k odeslání je plná"},
        {NOTIFY_SMS_REFUSED, IDS_SEND_BAD_NUMBER, client, "60a",
         "SMS na 60a odmítnuta centrem : chybné číslo (1 až 15 znaků 0-9 + * #)"},
        {NOTIFY_SMS_REFUSED, IDS_SEND_BAD_TEXT, client, "603",
         "SMS na 603 odmítnuta centrem : text je delší než 161 znaků"},
        {NOTIFY_SMS_REFUSED, IDS_SEND_BAD_FORM, client, "",
         "SMS na ? odmítnuta centrem : chybný tvar požadavku"},
        {NOTIFY_SMS_REFUSED, IDS_SEND_NO_MEMORY, client, "603",
         "SMS na 603 odmítnuta centrem : nedostatek paměti"},
        // A reason the table does not have still gives a whole line.
        {NOTIFY_SMS_FAILED, 9999, none, "603", "SMS na 603 nebyla odeslána : ?"},
        {NOTIFY_SMS_ARCHIVED, 1, none, "Vodafone",
         "Přijata SMS od Vodafone, uložena do archivu (SMS v archivu : 1)"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(line(c.kind, c.code, {}, c.peer, c.text), c.expected) << c.kind << " " << c.code;
    }
}

// The record's text is bounded: a longer one is cut and says so, control
// bytes cannot split a line, and a field without its 0 is read no further.
TEST(LogText, RecordTextIsCutSafely) {
    plat::MessageQueue window;
    ASSERT_TRUE(socketsStartup());
    // Must come before the first postNotifyText, as the posted records are fetched again on this
    // thread.
    setNotifyWindow(window.handle());
    const struct {
        std::string from;
        const char* expected; // UTF-8
    } cases[] = {
        {"+420603123456", "SMS odeslána na +420603123456"},
        {std::string("603\0tail", 8), "SMS odeslána na 603"},
        {std::string(23, '7'), "SMS odeslána na 77777777777777777777777"},
        {std::string(24, '7'), "SMS odeslána na 7777777777777777777777…"},
        {std::string(200, '8'), "SMS odeslána na 8888888888888888888888…"},
        {"60\n3\r\x7f", "SMS odeslána na 60?3??"},
        {"", "SMS odeslána na ?"},
    };
    for (const auto& c : cases) {
        // The bytes are passed with their length and no terminator is counted. Each record is
        // fetched before the next is posted, so the one read back belongs to this case.
        postNotifyText(NOTIFY_SMS_SENT, {}, {}, 0, reinterpret_cast<const uint8_t*>(c.from.data()),
                       c.from.size());
        MSOCKNOTIFY record;
        ASSERT_TRUE(fetchNotify(&record));
        // Even a text that was cut must leave the last byte of the field 0.
        EXPECT_EQ(record.text[NOTIFY_TEXT_SIZE - 1], 0);
        char out[LOG_LINE_SIZE];
        ASSERT_TRUE(formatLogLine(record, out, sizeof out));
        EXPECT_EQ(cp1250::toUtf8(out), c.expected) << c.from;
    }
    // A text field filled to its end without a 0 is read no further.
    MSOCKNOTIFY full;
    full.kind = NOTIFY_SMS_SENT;
    // This record is filled by hand and bypasses postNotifyText, so nothing has put a 0 into the
    // field. The formatter has to stop at the field's size by itself.
    std::memset(full.text, '5', sizeof full.text);
    char out[LOG_LINE_SIZE];
    ASSERT_TRUE(formatLogLine(full, out, sizeof out));
    // All NOTIFY_TEXT_SIZE fives appear and there is no ellipsis: a field that is merely full is
    // printed whole.
    EXPECT_EQ(std::string(out), "SMS odesl\xE1na na " + std::string(NOTIFY_TEXT_SIZE, '5'));
    // Records still waiting are dropped while the queue exists; the cleanup then pairs with
    // socketsStartup above.
    dropNotifies();
    socketsCleanup();
}

// What an administrator must see is a warning or an error; the rest is
// information.
TEST(LogText, SeverityOfEveryKind) {
    const struct {
        uint32_t kind;
        LogSeverity severity;
    } cases[] = {
        {NOTIFY_ERROR, LOG_WARNING},
        {NOTIFY_LINE_LOST, LOG_WARNING},
        {NOTIFY_SMS_FAILED, LOG_WARNING},
        {NOTIFY_SMS_REFUSED, LOG_WARNING},
        {NOTIFY_ARCHIVE_FAILED, LOG_ERROR},
        {NOTIFY_LISTENING, LOG_INFO},
        {NOTIFY_STOPPED, LOG_INFO},
        {NOTIFY_CLIENT_CONNECTED, LOG_INFO},
        {NOTIFY_READ_SMS, LOG_INFO},
        {NOTIFY_SEND_SMS, LOG_INFO},
        {NOTIFY_CLIENT_DISCONNECTED, LOG_INFO},
        {NOTIFY_DELETE_SMS, LOG_INFO},
        {NOTIFY_READ_COUNT, LOG_INFO},
        {NOTIFY_UNMARK_SMS, LOG_INFO},
        {NOTIFY_REQUESTS_SUMMARY, LOG_INFO},
        {NOTIFY_LINE_BACK, LOG_INFO},
        {NOTIFY_SMS_ARCHIVED, LOG_INFO},
        {NOTIFY_SMS_SENT, LOG_INFO},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(logSeverity(c.kind), c.severity) << c.kind;
        // This also shows that NOTIFY_LINE_LOST and NOTIFY_ARCHIVE_FAILED have a format, since the
        // tables above do not spell out their lines.
        EXPECT_NE(logFormat(c.kind), nullptr) << c.kind;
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
    // Expected as raw bytes, without toUtf8, so a formatter that wrote UTF-8 would fail here.
    EXPECT_STREQ(out, "\xC8ten\xED po\xE8tu SMS : 10.0.0.1, 80");

    char small[8];
    // A line that does not fit still counts as success: 8 bytes hold the first 7 characters and
    // the 0.
    ASSERT_TRUE(formatLogLine(record, small, sizeof(small)));
    EXPECT_EQ(std::strlen(small), 7u);
    // With size 0 there is no room even for the terminator, so the call must report failure.
    EXPECT_FALSE(formatLogLine(NOTIFY_STOPPED, 0, {}, {}, out, 0));
    // The old content makes the last check mean something: an unknown kind must fail and also
    // leave an empty string, not the line from an earlier call.
    std::strcpy(out, "stale");
    EXPECT_FALSE(formatLogLine(77, 0, {}, {}, out, sizeof(out)));
    EXPECT_STREQ(out, "");
}
