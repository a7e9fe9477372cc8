// tgserver.exe in process: the log window's lines for every notification
// kind, the 512-line cap with the newest line selected, clearing the log.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "centre/notify_kinds.h"
#include "centre/texts.h"
#include "centre/win/resource_ids.h"
#include "net/msocket.h"
#include "platform/socket.h"
#include "tests/centre/win/centre_win_support.h"

namespace {

// The error line: the number and the system's text for it.
std::string errorLine(uint32_t code) {
    return ansi("Kód : ") + std::to_string(code) + " (" + plat::socketErrorText(code) + ")";
}

class Log : public ProgramFixture, public testing::Test {
protected:
    void SetUp() override {
        writeQuietSettings();
        ASSERT_TRUE(start());
        // The start-up lines are not what these tests look at. The port's line
        // is logged at once, the listening one comes later from the server
        // thread: cleared before it came, it would be a test's first line.
        ASSERT_TRUE(pumpUntil([this] { return logHas(ansi("Server spuštěn na portu ")); }));
        command(CMD_CLEAR_LOG);
    }

    // A record with error code `code` and no addresses.
    static void postError(uint32_t code) {
        MSOCKET s;
        s.lastError = code;
        postNotify(&s, NOTIFY_ERROR);
    }
};

} // namespace

TEST_F(Log, EveryKindHasItsLine) {
    TestClient client(listeningPort());
    ASSERT_TRUE(client.connected());
    ASSERT_TRUE(pumpUntil([this] { return program.app.clients() == 1; }));
    ASSERT_TRUE(pumpUntil([this] { return !logLines().empty(); }));
    ASSERT_EQ(logLines().size(), 1u);
    const std::string connected = logLines()[0];
    EXPECT_EQ(connected.rfind(ansi("Klient připojen : 127.0.0.1, "), 0), 0u) << connected;
    command(CMD_CLEAR_LOG);

    // A connected socket of our own: its peer is the server, 127.0.0.1:port.
    MSOCKET own;
    ASSERT_TRUE(own.createStream());
    const uint8_t loopback[4] = {127, 0, 0, 1};
    uint32_t addrNet = 0;
    std::memcpy(&addrNet, loopback, 4);
    const uint16_t port = listeningPort();
    ASSERT_TRUE(plat::socketConnect(own.currentHandle(), addrNet, port));
    ASSERT_TRUE(pumpUntil([this] { return !logLines().empty(); })); // its own connect line
    ASSERT_EQ(logLines().size(), 1u);
    command(CMD_CLEAR_LOG);

    const std::string p = std::to_string(port);
    const struct {
        uint32_t kind;
        std::string line;
    } cases[] = {
        {NOTIFY_READ_SMS, ansi("Čtení SMS : 127.0.0.1, ") + p},
        {NOTIFY_SEND_SMS, ansi("Odeslání SMS : 127.0.0.1, ") + p + " : na ?"},
        {NOTIFY_DELETE_SMS, ansi("Mazání SMS : 127.0.0.1, ") + p},
        {NOTIFY_READ_COUNT, ansi("Čtení počtu SMS : 127.0.0.1, ") + p},
        {NOTIFY_UNMARK_SMS, ansi("Odznačení SMS : 127.0.0.1, ") + p},
        {NOTIFY_CLIENT_DISCONNECTED, "Klient odpojen"},
        {NOTIFY_STOPPED, "Server zastaven"},
        {NOTIFY_CLIENT_CONNECTED, ansi("Klient připojen : 127.0.0.1, ") + p},
    };
    for (const auto& c : cases) {
        postNotify(&own, c.kind);
    }
    postError(10054);
    ASSERT_TRUE(pumpUntil([this] { return logLines().size() >= 9; }));
    const std::vector<std::string> lines = logLines();
    ASSERT_EQ(lines.size(), 9u);
    for (size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(lines[i], cases[i].line) << "kind " << cases[i].kind;
    }
    EXPECT_EQ(lines[8], errorLine(10054));
    command(CMD_CLEAR_LOG);

    // Sends and received SMS with their numbers, and why a send did not go out.
    const struct {
        uint32_t kind, code;
        const char* number;
        std::string line;
    } numbered[] = {
        {NOTIFY_SEND_SMS, 0, "+420603123456",
         ansi("Odeslání SMS : 127.0.0.1, ") + p + " : na +420603123456"},
        {NOTIFY_SMS_SENT, 0, "+420603123456", ansi("SMS odeslána na +420603123456")},
        {NOTIFY_SMS_FAILED, IDS_SEND_NOT_TAKEN, "603",
         ansi("SMS na 603 nebyla odeslána : TG 500 ji nepřevzala ani po 3 pokusech")},
        {NOTIFY_SMS_REFUSED, IDS_SEND_BAD_NUMBER, "60a",
         ansi("SMS na 60a odmítnuta centrem : chybné číslo (1 až 15 znaků 0-9 + * #)")},
        {NOTIFY_SMS_ARCHIVED, 3, "777",
         ansi("Přijata SMS od 777, uložena do archivu (SMS v archivu : 3)")},
    };
    plat::SockAddr16 local = {}, peer = {};
    own.names(&local, &peer);
    for (const auto& c : numbered) {
        postNotifyText(c.kind, local, peer, c.code, reinterpret_cast<const uint8_t*>(c.number),
                       std::strlen(c.number));
    }
    ASSERT_TRUE(pumpUntil([&] { return logLines().size() >= std::size(numbered); }));
    ASSERT_EQ(logLines().size(), std::size(numbered));
    for (size_t i = 0; i < std::size(numbered); ++i) {
        EXPECT_EQ(logLines()[i], numbered[i].line) << "kind " << numbered[i].kind;
    }

    // Kind 2: the listening socket's own port (after a restart without clients).
    own.close();
    client.close();
    ASSERT_TRUE(pumpUntil([this] { return program.app.clients() == 0; }));
    command(CMD_STOP);
    command(CMD_START);
    ASSERT_TRUE(pumpUntil([this] { return listeningPort() != 0; }));
    const std::string listening =
        ansi("Server spuštěn na portu ") + std::to_string(listeningPort());
    ASSERT_TRUE(pumpUntil([&] { return logHas(listening); }));
}

TEST_F(Log, AKindWithoutTextEndsTheDrainingAndTheRestWaits) {
    pumpMessages();
    program.mainWindow.clearLog(); // what the start-up logged (the missing COM port)
    postNotify(nullptr, 99);
    postNotify(nullptr, NOTIFY_STOPPED);
    program.mainWindow.drainLog();
    EXPECT_TRUE(logLines().empty());
    program.mainWindow.drainLog();
    ASSERT_EQ(logLines().size(), 1u);
    EXPECT_EQ(logLines()[0], "Server zastaven");
    pumpMessages(); // the two posted messages find nothing more
    EXPECT_EQ(logLines().size(), 1u);
}

TEST_F(Log, KeepsTheLast512LinesWithTheNewestSelectedInView) {
    for (uint32_t i = 0; i < 600; ++i) {
        postError(i);
    }
    ASSERT_TRUE(pumpUntil([this] { return logHas(errorLine(599)); }));
    const std::vector<std::string> lines = logLines();
    ASSERT_EQ(lines.size(), 512u);
    EXPECT_EQ(program.mainWindow.logCount.lines(), 512u);
    EXPECT_EQ(lines.front(), errorLine(88));
    EXPECT_EQ(lines.back(), errorLine(599));
    EXPECT_EQ(selectedLine(), 511);
    HWND list = program.mainWindow.logList;
    EXPECT_EQ(SendMessageA(list, LB_GETCARETINDEX, 0, 0), 511);
    // Scrolled to the end: the last line is on screen.
    RECT item, client;
    ASSERT_NE(SendMessageA(list, LB_GETITEMRECT, 511, reinterpret_cast<LPARAM>(&item)), LB_ERR);
    GetClientRect(list, &client);
    EXPECT_GT(SendMessageA(list, LB_GETTOPINDEX, 0, 0), 0);
    EXPECT_LE(item.bottom, client.bottom + (item.bottom - item.top));

    command(CMD_CLEAR_LOG);
    EXPECT_TRUE(logLines().empty());
    EXPECT_EQ(program.mainWindow.logCount.lines(), 0u);
    postError(1);
    ASSERT_TRUE(pumpUntil([this] { return logLines().size() == 1; }));
    EXPECT_EQ(program.mainWindow.logCount.lines(), 1u);
    EXPECT_EQ(selectedLine(), 0);
}
