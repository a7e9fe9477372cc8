// What the centre's windows compute, natively: the settings dialog's fields
// and the log window's rules.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "centre/log_text.h"
#include "centre/notify_kinds.h"
#include "centre/settings.h"
#include "centre/setup_fields.h"
#include "net/msocket.h"
#include "platform/message.h"

namespace {

// Exercises the rules behind the settings dialog and the log window without creating either. The
// settings functions are called directly on texts and a CENTRE_SETTINGS record, and LogLineCount
// is driven alone as a plain counter. For draining, the LogDrain fixture makes a message queue the
// target of notifications, and a callback takes the place of the list that would show the lines.
TEST(SetupFields, PortListIsCom1ToCom4) {
    std::vector<std::string> names;
    // Four characters and the terminating zero.
    char name[5];
    for (int i = 0; i < SETUP_PORT_NAME_COUNT; ++i) {
        setupPortName(i, name);
        names.push_back(name);
    }
    EXPECT_EQ(names, (std::vector<std::string>{"COM1", "COM2", "COM3", "COM4"}));
}

TEST(SetupFields, TcpPortIsReadAsAnUnsignedNumber) {
    struct Case {
        const char* text;
        uint32_t port;
    } cases[] = {
        {"5010", 5010},
        {"0", 0},
        {"", 0},
        {"  80", 80},     // leading spaces are skipped
        {"65536", 65536}, // not checked against the TCP range
        {"4294967295", 4294967295u},
        {"4294967296", 0}, // beyond 32 bits
        {"99999999999", 0},
        {"12ab", 12}, // digits up to the first other character
        {"ab12", 0},
        {"-5", 0},
        {"+5", 0},
    };
    // A number that does not fit gives 0 and is not clamped: 4294967295 is the largest 32-bit
    // value and is kept, one more already gives 0.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(translateTcpPort(c.text), c.port);
    }
    EXPECT_EQ(translateTcpPort(nullptr), 0u);
}

TEST(SetupFields, OkCutsTheTextsToTheirFieldsAndMarksTheRecordChanged) {
    CENTRE_SETTINGS s;
    defaultSettings(&s);
    // Cleared by hand, so that the 1 checked below can only come from storeSetupFields.
    s.changed = 0;
    const std::string longPort(40, 'P'), longReader(80, 'R');
    storeSetupFields(longPort.c_str(), longReader.c_str(), "6000", &s);
    EXPECT_EQ(std::string(s.comPort), longPort.substr(0, SETUP_COM_PORT_CHARS));
    EXPECT_EQ(std::string(s.readClient), longReader.substr(0, SETUP_READER_CHARS));
    EXPECT_EQ(SETUP_COM_PORT_CHARS, 31u);
    EXPECT_EQ(SETUP_READER_CHARS, 63u);
    EXPECT_EQ(uint32_t(s.tcpPort), 6000u); // a copy: the record is packed
    EXPECT_EQ(s.changed, 1);

    // A shorter text leaves nothing of the longer one behind it.
    storeSetupFields("COM2", "10.0.0.7", "", &s);
    EXPECT_STREQ(s.comPort, "COM2");
    // Everything after the four letters must be zero, not just the terminator, or the rest of the
    // 31 P characters would remain in the record.
    EXPECT_EQ(std::memcmp(s.comPort + 4, std::string(sizeof s.comPort - 4, '\0').data(),
                          sizeof s.comPort - 4),
              0);
    EXPECT_STREQ(s.readClient, "10.0.0.7");
    EXPECT_EQ(uint32_t(s.tcpPort), 0u);
}

TEST(LogWindow, KeepsTheLast512Lines) {
    LogLineCount count;
    int dropped = 0;
    for (int i = 0; i < 600; ++i)
        dropped += count.added() ? 1 : 0;
    EXPECT_EQ(count.lines(), LOG_LINE_LIMIT);
    // added() returns true when the oldest line has to go: the first 512 calls return false, the
    // other 88 true, and the count stays at 512.
    EXPECT_EQ(dropped, 600 - 512);
    count.cleared();
    EXPECT_EQ(count.lines(), 0u);
    EXPECT_FALSE(count.added());
    EXPECT_EQ(count.lines(), 1u);
}

class LogDrain : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(socketsStartup());
        setNotifyWindow(window.handle());
    }
    void TearDown() override {
        // Records that a test left undrained are discarded so they do not show up in the next one.
        dropNotifies();
        socketsCleanup();
    }
    // With -1 each line is accepted. Otherwise the callback takes that many lines and refuses the
    // next, so drain(1) shows one line and turns down the second.
    std::vector<std::string> drain(int refuseAfter = -1) {
        std::vector<std::string> shown;
        drainLogLines([&](const char* line) {
            if (refuseAfter >= 0 && int(shown.size()) == refuseAfter)
                return false;
            shown.push_back(line);
            return true;
        });
        return shown;
    }
    plat::MessageQueue window;
};

TEST_F(LogDrain, LinesInOrderUntilAKindWithoutText) {
    postNotify(nullptr, NOTIFY_STOPPED);
    postNotify(nullptr, NOTIFY_CLIENT_DISCONNECTED);
    postNotify(nullptr, 77); // no text: ends the round
    postNotify(nullptr, NOTIFY_STOPPED);
    // The record of kind 77 is used up by this round although it shows nothing, so the next round
    // starts with the one behind it.
    EXPECT_EQ(drain(), (std::vector<std::string>{"Server zastaven", "Klient odpojen"}));
    // The record after it waits for its own message.
    EXPECT_EQ(drain(), std::vector<std::string>{"Server zastaven"});
    EXPECT_TRUE(drain().empty());
}

TEST_F(LogDrain, ALogThatRefusesEndsTheRound) {
    for (int i = 0; i < 3; ++i)
        postNotify(nullptr, NOTIFY_STOPPED);
    EXPECT_EQ(drain(1).size(), 1u); // the second record was taken and refused
    // Of three records the first was shown and the second lost to the refusal, which leaves one.
    EXPECT_EQ(drain().size(), 1u);
}

} // namespace
