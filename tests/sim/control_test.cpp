// Control commands against an in-process gateway.
#include "serial/frame.h"
#include "sim/control.h"
#include "sim/text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Sends text command lines to sim::Control and checks both the reply text and the state it leaves
// in the gateway. The fixture declares g before c because members are built in that order and c is
// constructed from g. Tests go through run(), which returns the reply and lets a command set quit;
// isOk and isError then judge a reply by its last line alone. Each test starts with a new gateway,
// but the commands within one test build on each other. The last test needs no gateway and calls
// the text and hex conversions directly.
struct ControlTest : ::testing::Test {
    sim::Gateway g;
    sim::Control c{g};
    bool quit = false;
    std::string run(const std::string& line) { return c.execute(line, 0, &quit); }
};

// True only if the last line is exactly "ok". The character before "ok\n" must be a newline or
// absent, so "ok\n" and "a\nok\n" pass while "book\n" fails. The length test comes first because
// size() - 3 would wrap around on a shorter reply.
bool isOk(const std::string& reply) {
    return reply.size() >= 3 && reply.compare(reply.size() - 3, 3, "ok\n") == 0 &&
           (reply.size() == 3 || reply[reply.size() - 4] == '\n');
}
bool isError(const std::string& reply) {
    // Starts before the closing newline, since a search from the very end would find that one and
    // leave an empty last line. For "a\nerror x\n" it finds index 1, and the final line is "error
    // x\n".
    const size_t last = reply.rfind('\n', reply.size() - 2);
    const std::string final = reply.substr(last == std::string::npos ? 0 : last + 1);
    return final.rfind("error ", 0) == 0 && reply.back() == '\n';
}

TEST_F(ControlTest, EveryAnswerEndsWithExactlyOneFinalLine) {
    struct Case {
        const char* line;
        bool ok;
    };
    // The cases run in this order on one gateway. The config cases mark the end of the record: two
    // bytes at 1912 end at 1914 and are accepted, while two at 1913, or 15 read from 1900, would
    // end at 1915 and are refused.
    const std::vector<Case> cases = {
        {"help", true},
        {"signal 0", true},
        {"signal 255", true},
        {"signal 256", false},
        {"signal -1", false},
        {"signal", false},
        {"status 1 1 3", true},
        {"status-each 0 3", true},
        {"status", false},
        {"status 1 x", false},
        {"repeat 500", true},
        {"repeat 500 100", true},
        {"repeat 0", false},
        {"drop-reply 0.25", true},
        {"drop-reply next 3", true},
        {"drop-reply off", true},
        {"drop-reply 1.5", false},
        {"drop-reply next", false},
        {"drop-reply 0.5 extra", false},
        {"garble sum 0.1", true},
        {"garble end next 2", true},
        {"garble off", true},
        {"garble middle 0.1", false},
        {"garble sum", false},
        {"noise 0.5 8", true},
        {"noise next 1", true},
        {"noise 0.5 0", false},
        {"noise off", true},
        {"pause next 1 2000", true},
        {"pause 0.1", true},
        {"pause off", true},
        {"delay 20", true},
        {"delay x", false},
        {"pace on", true},
        {"pace maybe", false},
        {"seed 12345", true},
        {"seed -3", false},
        {"faults", true},
        {"faults off", true},
        {"frames", true},
        {"taken", true},
        {"outbox", true},
        {"clear", true},
        {"clear-outbox", true},
        {"state", true},
        {"ident 80 1 2 TG 500", true},
        {"ident 80 1", false},
        {"config 0 16", true},
        {"config 1900 15", false},
        {"config-set 1912 AB CD", true},
        {"config-set 1913 AB CD", false},
        {"config-set 0 ABC", false},
        {"config-reset", true},
        {"sms 123 text", true},
        {"sms --time 240131235959 123 text", true},
        {"sms --time 2401312359 123 text", false},
        {"sms --time 24013123595x 123 text", false},
        {"sms", false},
        {"sms 123 bad\\q", false},
        {"frobnicate", false},
        {"", false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.line);
        const std::string r = run(k.line);
        // Both helpers are asked, so a reply that ends in neither form fails even where an error
        // is expected.
        EXPECT_EQ(isOk(r), k.ok) << r;
        EXPECT_EQ(isError(r), !k.ok) << r;
    }
    // No command in the table, accepted or refused, may set the flag; only then is quit itself
    // tried.
    EXPECT_FALSE(quit);
    EXPECT_TRUE(isOk(run("quit")));
    EXPECT_TRUE(quit);
}

TEST_F(ControlTest, HelpListsEveryCommandAndEveryListedCommandIsKnown) {
    const std::string help = run("help");
    ASSERT_TRUE(isOk(help));
    for (const std::string& name : sim::Control::commandNames()) {
        SCOPED_TRACE(name);
        // Each command opens a line of the list, or follows another's name
        // ("config-set OFFSET HEX; config-reset: ...").
        EXPECT_TRUE(help.find("help   " + name + " ") != std::string::npos ||
                    help.find("; " + name + ":") != std::string::npos);
    }
    // The first word of every list line is a command execute knows.
    std::istringstream lines(help);
    // The opposite direction. The prefix is seven characters long, so l[7] is the first letter of
    // a name, and a blank there marks a continuation line. In "help   signal ..." the next blank
    // is at 13, which gives the six letters "signal".
    for (std::string l; std::getline(lines, l);) {
        if (l.rfind("help   ", 0) != 0 || l.size() < 8 || l[7] == ' ')
            continue;
        const std::string name = l.substr(7, l.find(' ', 7) - 7);
        SCOPED_TRACE(name);
        const auto names = sim::Control::commandNames();
        EXPECT_NE(std::find(names.begin(), names.end(), name), names.end());
    }
}

// The replies are not looked at here. What counts is that each argument lands in its own field, so
// commands with two numbers use different values.
TEST_F(ControlTest, SettingsReachTheGateway) {
    run("signal 31");
    EXPECT_EQ(g.signal(), 31);
    run("status-each 1 1 3");
    EXPECT_EQ(g.statusSequence(), (std::vector<uint8_t>{1, 1, 3}));
    EXPECT_TRUE(g.statusPerSms());
    run("repeat 750 50");
    EXPECT_EQ(g.reportRepeatMs(), 750u);
    EXPECT_EQ(g.reportGapMs(), 50u);
    run("pause next 2 1800");
    EXPECT_EQ(g.faults().settings().pause.mode, sim::Trigger::Mode::Next);
    EXPECT_EQ(g.faults().settings().pause.remaining, 2u);
    EXPECT_EQ(g.faults().settings().pauseMs, 1800u);
    run("garble end 0.5");
    EXPECT_EQ(g.faults().settings().garbleKind, sim::Garble::End);
    EXPECT_DOUBLE_EQ(g.faults().settings().garble.chance, 0.5);
    // One command has to switch off both faults armed above, the counted pause and the garbling by
    // chance.
    run("faults off");
    EXPECT_EQ(g.faults().settings().pause.mode, sim::Trigger::Mode::Off);
    EXPECT_EQ(g.faults().settings().garble.mode, sim::Trigger::Mode::Off);
    run("pace on");
    EXPECT_TRUE(g.tx().pacing());
    // The doubled backslash puts the escape itself into the command line, and Control must turn it
    // into the single byte 0xE8.
    run("ident 7 2 9 Typ \\xE8");
    EXPECT_EQ(g.identification().deviceCode, 7);
    EXPECT_EQ(g.identification().deviceType, "Typ \xE8");
}

TEST_F(ControlTest, SmsTextIsConvertedToCodePage1250) {
    ASSERT_TRUE(isOk(run("sms --time 240131235959 +420777 Dobrý den,  kůň\\r\\n\\x01")));
    ASSERT_EQ(g.outbox().size(), 1u);
    const auto& p = g.outbox()[0].payload;
    // The time bytes hold each digit pair swapped, so 24 becomes 0x42 and 59 becomes 0x95. The
    // length 15 is one command byte, six time bytes, seven characters of number and the zero after
    // it; without it the string would stop before that zero.
    const std::string expect = std::string("\x23\x42\x10\x13\x32\x95\x95+420777\0", 15) +
                               "Dobr\xFD den,  k\xF9\xF2\r\n\x01" + std::string(1, '\0');
    EXPECT_EQ(std::string(p.begin(), p.end()), expect);
    // And listed back in UTF-8 with escapes, one line per report.
    EXPECT_EQ(run("outbox"),
              "report 0 0 240131235959 +420777 Dobrý den,  kůň\\x0D\\x0A\\x01\nok\n");
}

TEST_F(ControlTest, SmsWithoutTimeGetsTheLocalClock) {
    ASSERT_TRUE(isOk(run("sms 1 x")));
    const auto& p = g.outbox()[0].payload;
    // Byte 0 is the command, so the time stamp is in bytes 1 to 6. The clock's value is unknown
    // here, so only its form is checked: two decimal digits in each byte.
    for (int i = 1; i <= 6; ++i) {
        EXPECT_LE(p[i] & 15, 9); // tens in the low nibble
        EXPECT_LE(p[i] >> 4, 9); // units in the high nibble
    }
    // Comparing as text works because both sides are two digits; a month of "00" would fail.
    EXPECT_GE(sim::formatStamp(p.data() + 1).substr(2, 2), "01"); // month
}

TEST_F(ControlTest, ListsShowWhatTheGatewayGot) {
    std::vector<uint8_t> bytes;
    auto add = [&](std::vector<uint8_t> payload) {
        uint8_t buf[frame::kMaxEncoded];
        const size_t n = frame::encode(payload.data(), payload.size(), buf);
        bytes.insert(bytes.end(), buf, buf + n);
    };
    add({0x25});
    add({0x25});
    // The last byte is the end byte and the one before it the checksum, here 0xDA turned into
    // 0xDB. This must happen before the next add, while the second frame is still last in the
    // buffer.
    bytes[bytes.size() - 2] ^= 1; // 05 09 41 25 DB 0A: a bad checksum
    add({0x22, '1', ' ', '2', 0, 'h', 0});
    // All three frames arrive in one call, so they share the time 1234 and are numbered in order,
    // the garbled one included. Good frames are listed by payload, the garbled one by its bytes on
    // the line.
    g.receive(bytes.data(), bytes.size(), 1234);
    EXPECT_EQ(run("frames"), "frame 0 1234 ok 25 ; signal 20\n"
                             "frame 1 1234 bad-sum 05 09 41 25 DB 0A ; garbled, no reply\n"
                             "frame 2 1234 ok 22 31 20 32 00 68 00 ; SMS taken for 1 2\n"
                             "ok\n");
    // The blank inside the recipient is listed as \s, which keeps the recipient one word.
    EXPECT_EQ(run("taken"), "taken 0 1234 1\\s2 h\nok\n");
    run("clear");
    EXPECT_EQ(run("frames"), "ok\n");
    EXPECT_EQ(run("taken"), "ok\n");
}

TEST_F(ControlTest, ConfigBytesRoundTrip) {
    // Four bytes at 1910 fill the record exactly to its end at 1914. Hex digits are taken in
    // either case and listed in capitals.
    ASSERT_TRUE(isOk(run("config-set 1910 de ad BE EF")));
    EXPECT_EQ(run("config 1910 4"), "config 1910 DE AD BE EF\nok\n");
    run("config-reset");
    EXPECT_EQ(run("config 1910 4"), "config 1910 00 00 00 00\nok\n");
    EXPECT_EQ(run("config 626 7"), "config 626 41 6C 61 72 6D 20 31\nok\n");
}

TEST(ControlText, ConversionsRoundTripAndEscape) {
    struct Case {
        const char* in;
        std::string bytes;
    };
    const std::vector<Case> cases = {
        {"plain", "plain"},
        {"Příliš žluťoučký kůň", "P\xF8\xEDli\x9A \x9Elu\x9Do\x75\xE8k\xFD k\xF9\xF2"},
        {"€ „uvozovky“", "\x80 \x84uvozovky\x93"},
        {"a\\\\b\\sc\\td", "a\\b c\td"},
        {"\\x00\\xff", std::string("\0\xFF", 2)},
        {"日本", "??"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.in);
        std::string out;
        ASSERT_TRUE(sim::controlTextToBytes(k.in, &out));
        EXPECT_EQ(out, k.bytes);
    }
    std::string out;
    // An escape cut short is refused: a lone backslash at the end, one hex digit instead of two,
    // or a letter that is no hex digit.
    EXPECT_FALSE(sim::controlTextToBytes("bad\\", &out));
    EXPECT_FALSE(sim::controlTextToBytes("bad\\x4", &out));
    EXPECT_FALSE(sim::controlTextToBytes("bad\\xg0", &out));
    // A byte with no character in the code page, such as 0x81, is listed as an escape, and a
    // backslash is doubled so that it can't be read as the start of one.
    EXPECT_EQ(sim::bytesToControlText("P\xF8\xEDli\x9A\\\n\x81"), "Příliš\\\\\\x0A\\x81");

    std::vector<uint8_t> hexOut;
    EXPECT_TRUE(sim::parseHex("0a FF 1b", &hexOut));
    EXPECT_EQ(hexOut, (std::vector<uint8_t>{0x0A, 0xFF, 0x1B}));
    EXPECT_FALSE(sim::parseHex("0a F", &hexOut));
    EXPECT_FALSE(sim::parseHex("zz", &hexOut));
}

} // namespace
