// tgserver.exe in process: start-up and shutdown, the settings file, the menu
// states, quitting with and without clients, the tray, a port in use.
#include <gtest/gtest.h>

#include <cstring>

#include "centre/texts.h"
#include "centre/win/resource_ids.h"
#include "net/msocket.h"
#include "tests/centre/win/centre_win_support.h"

namespace {

// Each test prepares the settings file, creates the windows, starts the centre, then sends menu
// commands or window messages and reads back menu states, log lines and message boxes. Tests that
// must act between the two stages call createWindows and startCentre themselves, the others go
// through start(). Results that arrive through the message loop are awaited with pumpUntil. A
// DialogAnswer has to exist before the call that opens a modal box, because that call does not
// return until the box is answered; it also records each box in seen.
class Startup : public ProgramFixture, public testing::Test {};

// The stopped or running state as the menu shows it.
void expectMenu(const ProgramFixture& f, bool running) {
    // Start and Stop are checked as opposites, so a menu with both enabled or both greyed fails in
    // either state.
    EXPECT_EQ(f.menuEnabled(CMD_START), !running);
    EXPECT_EQ(f.menuEnabled(CMD_STOP), running);
}

} // namespace

TEST_F(Startup, FirstStartCreatesAnEmptySettingsFileAndKeepsItEmpty) {
    ASSERT_FALSE(fileExists(settingsPath));
    // Creating the windows is enough to create the file; the values checked below are defaults
    // held in memory and are not written to it.
    ASSERT_TRUE(program.createWindows(settingsPath));
    EXPECT_TRUE(fileExists(settingsPath));
    EXPECT_EQ(readFile(settingsPath), "");
    const CENTRE_SETTINGS& s = program.app.settings();
    EXPECT_EQ(s.changed, 0);
    EXPECT_EQ(s.tcpPort, 5010u);
    EXPECT_STREQ(s.comPort, "COM1");
    EXPECT_STREQ(s.readClient, "127.0.0.1");

    // The window: its class, caption and menu, hidden, stopped state.
    char cls[64];
    GetClassNameA(window(), cls, sizeof cls);
    EXPECT_STREQ(cls, "TGCENTRUM_WINDOW");
    EXPECT_EQ(windowText(window()), "TG 500 - Centrum");
    EXPECT_FALSE(IsWindowVisible(window()));
    EXPECT_TRUE(GetWindowLongPtrA(window(), GWL_EXSTYLE) & WS_EX_CLIENTEDGE);
    expectMenu(*this, false);
    EXPECT_EQ(ui::mainHandle, window());

    // Neither the machine's COM1 nor the fixed port 5010: only the record in
    // memory and the server change, so the file stays as it is.
    std::strcpy(program.app.settings().comPort, kNoPort);
    // Port 0 lets the system pick a free port, so the real number has to be asked for with
    // listeningPort(). The server has a port field of its own, which is set along with the record.
    program.app.settings().tcpPort = 0;
    program.app.server().port = 0;
    {
        // The unusable COM port raises a message box inside startCentre; the block limits the
        // automatic answer to that call.
        DialogAnswer answer(IDOK);
        ASSERT_TRUE(program.startCentre());
    }
    ASSERT_TRUE(pumpUntil([this] { return listeningPort() != 0; }));
    expectMenu(*this, true);
    stop();
    EXPECT_EQ(readFile(settingsPath), "");
}

TEST_F(Startup, FiveByteSettingsFileGivesThePortOnlyAndIsNotRewritten) {
    // The length is given because the text starts with a zero byte and would otherwise end there.
    // The port is stored low byte first: 0x39 + 0x30 * 256 = 57 + 12288 = 12345.
    const std::string five("\0\x39\x30\0\0", 5); // changed 0, port 12345
    writeFile(settingsPath, five);
    ASSERT_TRUE(program.createWindows(settingsPath));
    const CENTRE_SETTINGS& s = program.app.settings();
    EXPECT_EQ(s.tcpPort, 12345u);
    // Fields that lie beyond the five bytes keep their defaults.
    EXPECT_STREQ(s.comPort, "COM1");
    EXPECT_STREQ(s.readClient, "127.0.0.1");
    EXPECT_EQ(s.changed, 0);
    stop();
    EXPECT_EQ(readFile(settingsPath), five);
}

TEST_F(Startup, MessageTenForAMissingComPortThenTheServerRuns) {
    writeQuietSettings();
    ASSERT_TRUE(program.createWindows(settingsPath));
    DialogAnswer answer(IDOK);
    // A missing COM port is reported but does not stop the start: the call still returns true and
    // the server listens. An archive that cannot be opened, in the next test, makes it return
    // false.
    ASSERT_TRUE(program.startCentre());
    ASSERT_EQ(answer.seen.size(), 1u);
    EXPECT_EQ(answer.seen[0].caption, "TG 500 - Centrum");
    EXPECT_EQ(answer.seen[0].text, ansi("Nelze otevřít a inicializovat komunikační port."));
    EXPECT_EQ(answer.seen[0].owner, window());
    ASSERT_TRUE(pumpUntil([this] { return listeningPort() != 0; }));
    expectMenu(*this, true);
    ASSERT_TRUE(pumpUntil([&] {
        return logHas(ansi("Server spuštěn na portu ") + std::to_string(listeningPort()));
    }));
}

TEST_F(Startup, ArchiveThatCannotBeOpenedShowsMessageEightWithoutOwner) {
    writeQuietSettings();
    // A directory under the archive's name makes opening it as a file fail.
    ASSERT_TRUE(CreateDirectoryA(dir.file("TGCENTR.SMS").c_str(), nullptr));
    ASSERT_TRUE(program.createWindows(settingsPath));
    DialogAnswer answer(IDOK);
    EXPECT_FALSE(program.startCentre());
    ASSERT_EQ(answer.seen.size(), 1u);
    EXPECT_EQ(answer.seen[0].text, ansi("Nelze otevřít archivní soubor pro přijaté SMS."));
    EXPECT_EQ(answer.seen[0].owner, nullptr);
    stop();
    EXPECT_EQ(window(), nullptr);
}

TEST_F(Startup, MenuStatesFollowStopAndStart) {
    writeQuietSettings();
    ASSERT_TRUE(start());
    expectMenu(*this, true);

    command(CMD_STOP);
    // The menu and the running state are checked without a wait, but the log line needs one, since
    // it is drawn from posted notifications.
    expectMenu(*this, false);
    EXPECT_FALSE(program.app.serverRunning());
    ASSERT_TRUE(pumpUntil([this] { return logHas(ansi("Server zastaven")); }));

    command(CMD_START);
    expectMenu(*this, true);
    ASSERT_TRUE(pumpUntil([this] { return listeningPort() != 0; }));
    // A second start while running changes nothing.
    const uint16_t port = listeningPort();
    command(CMD_START);
    EXPECT_EQ(listeningPort(), port);
    expectMenu(*this, true);
}

// A server that cannot listen is shown as such: a message box with the port
// and the system's reason, the menu and the info dialog in the stopped state;
// "&Zapnout" tries again once the port is free.
TEST_F(Startup, PortInUseIsShownAndTheServerStopped) {
    // Another listener holds the port (its own start of the socket library).
    ASSERT_TRUE(plat::socketsStartupRaw());
    plat::SocketHandle blocker = plat::socketCreate(plat::SocketType::Stream);
    ASSERT_NE(blocker, plat::kInvalidSocket);
    // Binding to port 0 takes any free port, so the test does not depend on a fixed number;
    // socketLocalName then tells which one it was.
    ASSERT_TRUE(plat::socketBind(blocker, 0, 0));
    ASSERT_TRUE(plat::socketListen(blocker, 1));
    plat::SockAddr16 local = {};
    ASSERT_TRUE(plat::socketLocalName(blocker, &local));
    // The address holds the port in network byte order. Port 8080 is 0x1F90, which a little-endian
    // machine would read unconverted as 0x901F, or 36895.
    const uint16_t taken = plat::netToHost16(local.portNet);
    writeFile(settingsPath, settingsBytes(taken, kNoPort, "127.0.0.1"));

    DialogAnswer answer(IDOK);
    ASSERT_TRUE(program.createWindows(settingsPath));
    ASSERT_TRUE(program.startCentre());
    const std::string failure =
        ansi("Nelze spustit síťový server na TCP portu ") + std::to_string(taken) + ": ";
    bool shown = false;
    // The missing COM port raises a box of its own, so the failure is searched for among all boxes
    // seen, by the beginning of its text.
    for (const SeenDialog& seen : answer.seen) {
        if (seen.text.rfind(failure, 0) == 0) {
            shown = true;
            // Only the length is compared, because the wording of the reason depends on the system
            // and its language.
            EXPECT_GT(seen.text.size(), failure.size()) << "the system's reason follows";
            EXPECT_EQ(seen.caption, "TG 500 - Centrum");
        }
    }
    EXPECT_TRUE(shown) << (answer.seen.empty() ? "" : answer.seen.back().text);
    EXPECT_FALSE(program.app.serverRunning());
    EXPECT_FALSE(program.app.server().loopActive());
    expectMenu(*this, false);
    std::string infoPort;
    {
        // The field is read while the dialog is still open; after OK its controls are gone. The
        // text goes to a variable outside the block so that it can be checked later.
        DialogAnswer info(IDOK, [&](HWND dialog) {
            char text[64] = {};
            GetDlgItemTextA(dialog, IDC_INFO_PORT, text, sizeof text);
            infoPort = text;
            DialogAnswer::press(dialog, IDOK);
        });
        command(CMD_INFO);
    }
    EXPECT_EQ(infoPort, "vypnut");

    // The port must be released before the second start, which would otherwise fail in the same
    // way.
    plat::socketClose(blocker);
    command(CMD_START);
    expectMenu(*this, true);
    // The log has to name the very port that was taken, so the retry used the configured number
    // and not another one.
    ASSERT_TRUE(pumpUntil(
        [&] { return logHas(ansi("Server spuštěn na portu ") + std::to_string(taken)); }));
}

TEST_F(Startup, QuittingWithoutClientsAsksNothing) {
    writeQuietSettings();
    ASSERT_TRUE(start());
    // If a question did appear, No would keep the window open and the wait below would fail.
    DialogAnswer answer(IDNO);
    command(CMD_QUIT);
    ASSERT_TRUE(pumpUntil([this] { return window() == nullptr; }));
    EXPECT_TRUE(answer.seen.empty()) << answer.describe();
    EXPECT_EQ(ui::mainHandle, nullptr);
}

TEST_F(Startup, QuittingAndStoppingWithAClientAskAndNoKeepsRunning) {
    writeQuietSettings();
    ASSERT_TRUE(start());
    TestClient client(listeningPort());
    ASSERT_TRUE(client.connected());
    ASSERT_TRUE(pumpUntil([this] { return program.app.clients() == 1; }));
    ASSERT_TRUE(pumpUntil([this] { return logHas(ansi("Klient připojen : 127.0.0.1, ")); }));

    {
        DialogAnswer no(IDNO);
        command(CMD_QUIT);
        // The result of the wait is not used: if no box comes, the count asserted next reports it.
        pumpUntil([&] { return !no.seen.empty(); });
        ASSERT_EQ(no.seen.size(), 1u);
        EXPECT_EQ(no.seen[0].caption, "TG 500 - Centrum");
        EXPECT_EQ(no.seen[0].text,
                  ansi("K serveru jsou připojeny klienti. Chcete přesto ukončit program ?"));
        EXPECT_TRUE(IsWindow(window()));

        // The same answerer serves all three commands, so seen grows by one each time and the
        // index tells which command asked.
        command(CMD_STOP);
        ASSERT_EQ(no.seen.size(), 2u);
        EXPECT_EQ(no.seen[1].text,
                  ansi("K serveru jsou připojeny klienti. Chcete přesto vypnout server ?"));
        EXPECT_TRUE(program.app.serverRunning());
        expectMenu(*this, true);

        command(CMD_SETTINGS); // the same question first; No opens no dialog
        ASSERT_EQ(no.seen.size(), 3u);
        EXPECT_EQ(no.seen[2].text, no.seen[1].text);
    }
    DialogAnswer yes(IDYES);
    // SendMessageA returns only after the window has handled the close, question included, so the
    // window can be checked at once without pumping.
    SendMessageA(window(), WM_CLOSE, 0, 0);
    ASSERT_EQ(yes.seen.size(), 1u) << yes.describe();
    EXPECT_EQ(window(), nullptr);
}

TEST_F(Startup, MinimisingHidesAndALeftClickOnTheIconShows) {
    writeQuietSettings();
    ASSERT_TRUE(start());
    // The window is created hidden, so it must be shown first for the hiding to be noticeable.
    program.mainWindow.show(SW_SHOW);
    ASSERT_TRUE(IsWindowVisible(window()));
    SendMessageA(window(), WM_SYSCOMMAND, SC_MINIMIZE, 0);
    EXPECT_FALSE(IsWindowVisible(window()));
    // Not iconic as well as not visible means the window was hidden instead of being minimised to
    // the taskbar.
    EXPECT_FALSE(IsIconic(window()));
    // The tray message carries the icon's number in wParam and the mouse message in lParam. The
    // right button must leave the window hidden; only the left one is expected to show it.
    SendMessageA(window(), WM_TRAYICON, 1, WM_RBUTTONDOWN);
    EXPECT_FALSE(IsWindowVisible(window()));
    SendMessageA(window(), WM_TRAYICON, 1, WM_LBUTTONDOWN);
    EXPECT_TRUE(IsWindowVisible(window()));
}

TEST_F(Startup, TheLogFillsTheClientArea) {
    writeQuietSettings();
    ASSERT_TRUE(start());
    MoveWindow(window(), 10, 10, 500, 300, TRUE);
    RECT client, list;
    GetClientRect(window(), &client);
    GetClientRect(program.mainWindow.logList, &list);
    RECT outer;
    GetWindowRect(program.mainWindow.logList, &outer);
    // GetWindowRect gives screen coordinates, so sizes are compared and not edges. A client
    // rectangle starts at 0,0, which makes its right and bottom the width and height.
    EXPECT_EQ(outer.right - outer.left, client.right);
    EXPECT_EQ(outer.bottom - outer.top, client.bottom);
    // Without this style a list box shrinks to a whole number of lines and would leave a strip of
    // the client area uncovered.
    EXPECT_TRUE(GetWindowLongPtrA(program.mainWindow.logList, GWL_STYLE) & LBS_NOINTEGRALHEIGHT);
}
