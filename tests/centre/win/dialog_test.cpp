// tgserver.exe in process: the resources (string table, main menu, the
// settings and info dialog templates), the settings dialog's OK and "Zrušit", applying the
// settings in order, the info dialog.
#include <gtest/gtest.h>

#include <winsock2.h>

#include <iterator>
#include <string>

#include "centre/texts.h"
#include "centre/win/resource_ids.h"
#include "tests/centre/win/centre_win_support.h"
#include "ui/framework.h"

namespace {

// Runs the centre program inside the test process and checks its resources and modal dialogs. The
// Resources tests read the string table and menu straight from the module, while the Dialogs tests
// write a settings file, start the program and send it menu commands. A DialogAnswer has to exist
// before the command that opens a dialog, because its callback works the controls while the dialog
// is open. What the callback sees is kept in local variables and checked after the command
// returns.
class Dialogs : public ProgramFixture, public testing::Test {};

// A loopback port nobody listens on now (the program has started the
// socket library).
uint16_t freeLoopbackPort() {
    // Binding with the zeroed sin_port lets the system choose a port, and getsockname writes the
    // choice back into the same structure. The socket is closed before returning because the
    // centre must bind that port itself; it was never connected, so no connection lingers on it.
    SOCKET s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a = {};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int length = sizeof a;
    bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
    getsockname(s, reinterpret_cast<sockaddr*>(&a), &length);
    closesocket(s);
    return ntohs(a.sin_port);
}

// The buffer starts zeroed, so a control that does not exist reads as "", just like an empty one.
// Texts longer than 255 bytes are cut.
std::string itemText(HWND dialog, int id) {
    char buffer[256] = {};
    GetDlgItemTextA(dialog, id, buffer, sizeof buffer);
    return buffer;
}

// by says whether item is a position or a command id. The result keeps the "&" of the access key,
// and a separator gives "".
std::string menuText(HMENU menu, UINT item, UINT by) {
    char buffer[128] = {};
    GetMenuStringA(menu, item, buffer, sizeof buffer, by);
    return buffer;
}

// The client size a template of width x height dialog units gets.
SIZE dialogUnits(HWND dialog, int width, int height) {
    // Dialog units scale with the dialog's font: a quarter of its average character width across,
    // an eighth of its height down. With a font of 6 by 13 pixels, 272 x 179 units become 408 x
    // 291 pixels, so a pixel size in the test would hold for one font only.
    RECT r = {0, 0, width, height};
    MapDialogRect(dialog, &r);
    return {r.right, r.bottom};
}

void expectClientSize(HWND dialog, int width, int height) {
    RECT client;
    // A client rectangle starts at 0,0, so right and bottom are its width and height.
    GetClientRect(dialog, &client);
    const SIZE want = dialogUnits(dialog, width, height);
    EXPECT_EQ(client.right, want.cx);
    EXPECT_EQ(client.bottom, want.cy);
}

} // namespace

TEST(Resources, StringTableHoldsEveryTextOfTheTextsFile) {
    struct Entry {
        unsigned id;
        const char* utf8;
    };
    // texts.def is included with TG_TEXT defined to keep the id and text of an entry and drop its
    // name, so the expected list comes from the same source as the program's texts.
    const Entry entries[] = {
#define TG_TEXT(name, id, text) {id, text},
#include "centre/texts.def"
#undef TG_TEXT
    };
    // Catches an entry added or lost in texts.def, which the loop alone would follow without
    // complaint. The number changes with the file.
    ASSERT_EQ(std::size(entries), 23u);
    for (const Entry& e : entries) {
        char buffer[256] = {};
        // LoadStringA converts the stored UTF-16 to the ANSI code page, hence ansi() on the
        // expected side. For a missing id the zeroed buffer stays empty and the comparison fails.
        LoadStringA(ui::instance, e.id, buffer, sizeof buffer);
        EXPECT_EQ(buffer, ansi(e.utf8)) << "string " << e.id;
    }
}

TEST(Resources, MenuOneHasItsCommandsInOrderAndInfoAtTheRight) {
    HMENU menu = LoadMenuA(ui::instance, MAKEINTRESOURCEA(IDM_MAIN));
    ASSERT_NE(menu, nullptr);
    ASSERT_EQ(GetMenuItemCount(menu), 2);
    EXPECT_EQ(menuText(menu, 0, MF_BYPOSITION), "&Server");
    EXPECT_EQ(menuText(menu, 1, MF_BYPOSITION), "&Info");
    // An item that opens a submenu has the id -1, so this also proves that Info is a command of
    // its own.
    EXPECT_EQ(GetMenuItemID(menu, 1), static_cast<UINT>(CMD_INFO));
    MENUITEMINFOA info = {};
    info.cbSize = sizeof info;
    // Windows fills in just the members named in fMask, and cbSize must be set before the call.
    info.fMask = MIIM_FTYPE;
    ASSERT_TRUE(GetMenuItemInfoA(menu, 1, TRUE, &info));
    EXPECT_TRUE(info.fType & MFT_RIGHTJUSTIFY);

    HMENU server = GetSubMenu(menu, 0);
    const struct {
        int id; // 0: separator
        const char* utf8;
    } items[] = {{CMD_START, "&Zapnout"},
                 {CMD_STOP, "&Vypnout"},
                 {0, ""},
                 {CMD_SETTINGS, "&Nastavení..."},
                 {0, ""},
                 {CMD_CLEAR_LOG, "&Smazat info záznamy"},
                 {0, ""},
                 {CMD_QUIT, "&Ukončit"}};
    // Has to stop the test on a mismatch, because the loop below uses the menu's count to index
    // items.
    ASSERT_EQ(GetMenuItemCount(server), static_cast<int>(std::size(items)));
    for (int i = 0; i < GetMenuItemCount(server); ++i) {
        if (items[i].id == 0) {
            EXPECT_TRUE(GetMenuState(server, i, MF_BYPOSITION) & MF_SEPARATOR) << i;
        } else {
            EXPECT_EQ(GetMenuItemID(server, i), static_cast<UINT>(items[i].id)) << i;
            EXPECT_EQ(menuText(server, i, MF_BYPOSITION), ansi(items[i].utf8)) << i;
        }
    }
    // A menu loaded but not attached to a window is not freed with one, so it is destroyed here.
    DestroyMenu(menu);
}

TEST_F(Dialogs, SettingsDialogShowsTheSettingsAndOkTakesTheFieldsWithinTheirLimits) {
    // Port 0 is accepted from the file and shown as "0", although the dialog refuses the same 0
    // when OK is pressed.
    writeFile(settingsPath, settingsBytes(0, kNoPort, "10.1.2.3"));
    ASSERT_TRUE(start());
    const std::string longCom(40, 'C');
    const std::string longReader(80, 'R');
    const std::string port = std::to_string(freeLoopbackPort());
    bool checked = false;
    // A port the centre cannot listen on is refused with a message and the
    // dialog stays open: each of these in turn, then a good one.
    const char* const wrongPorts[] = {"", "0", "65536", "99999"};
    // Index of the wrong port now in the field. The first OK sends entry 0, the empty text; the
    // refusals then put in "0", "65536" and "99999", and the fourth moves the index to 4, past the
    // end, which selects the good port.
    size_t wrong = 0;
    HWND settingsDialog = nullptr;
    // The callback runs for the settings dialog and also for the message boxes that follow, so it
    // tells them apart by caption first.
    DialogAnswer answer(IDOK, [&](HWND dialog) {
        if (windowText(dialog) != ansi("TG Centrum - Nastavení")) {
            DialogAnswer::press(dialog, IDOK); // a refused port, or IDS_ERR_COMPORT
            // A refusal is owned by the settings dialog, the COM port message is not. Without the
            // owner check that other message could use up a wrong port or press OK on the wrong
            // dialog.
            if (GetWindow(dialog, GW_OWNER) == settingsDialog && wrong < std::size(wrongPorts)) {
                SetDlgItemTextA(settingsDialog, IDC_TCP_PORT,
                                ++wrong < std::size(wrongPorts) ? wrongPorts[wrong] : port.c_str());
                DialogAnswer::press(settingsDialog, IDOK);
            }
            return;
        }
        settingsDialog = dialog;
        // Proves that this branch ran; otherwise the expectations in it could be skipped and the
        // test would still pass.
        checked = true;
        expectClientSize(dialog, 272, 179);
        EXPECT_EQ(itemText(dialog, IDC_COM_PORT), kNoPort);
        EXPECT_EQ(itemText(dialog, IDC_TCP_PORT), "0");
        EXPECT_EQ(itemText(dialog, IDC_READER), "10.1.2.3");
        HWND combo = GetDlgItem(dialog, IDC_COM_PORT);
        // ASSERT in a lambda leaves the callback, not the test, which is one more reason for the
        // checks after the command.
        ASSERT_EQ(SendMessageA(combo, CB_GETCOUNT, 0, 0), 4);
        for (int i = 0; i < 4; ++i) {
            char name[16] = {};
            SendMessageA(combo, CB_GETLBTEXT, i, reinterpret_cast<LPARAM>(name));
            EXPECT_EQ(std::string(name), "COM" + std::to_string(i + 1));
        }
        EXPECT_TRUE(GetWindowLongPtrA(GetDlgItem(dialog, IDC_TCP_PORT), GWL_STYLE) & ES_NUMBER);
        EXPECT_EQ(SendDlgItemMessageA(dialog, IDC_READER, EM_GETLIMITTEXT, 0, 0), 63);
        EXPECT_EQ(itemText(dialog, IDOK), "OK");
        EXPECT_EQ(itemText(dialog, IDCANCEL), ansi("Zrušit"));
        // Longer texts than the record holds, and an empty port.
        SetDlgItemTextA(dialog, IDC_COM_PORT, longCom.c_str());
        // The limit of 63 applies to typing, not to text set by a program, so all 80 characters
        // reach the dialog's OK handling and the cut must happen there.
        SetDlgItemTextA(dialog, IDC_READER, longReader.c_str());
        SetDlgItemTextA(dialog, IDC_TCP_PORT, wrongPorts[0]);
        DialogAnswer::press(dialog, IDOK);
    });
    command(CMD_SETTINGS);
    ASSERT_TRUE(checked);
    // The settings dialog and four refusals make five. The COM port message may follow as a sixth,
    // so the count is a lower bound, and the loop below reads entries 1 to 4.
    ASSERT_GE(answer.seen.size(), 5u) << answer.describe();
    for (size_t i = 1; i <= std::size(wrongPorts); ++i)
        EXPECT_EQ(answer.seen[i].text, ansi("TCP port musí být číslo od 1 do 65535.")) << i;
    const CENTRE_SETTINGS& s = program.app.settings();
    // 40 characters are cut to 31 here and 80 to 63 in the next line.
    EXPECT_EQ(std::string(s.comPort), longCom.substr(0, 31));
    EXPECT_EQ(std::string(s.readClient), longReader.substr(0, 63));
    EXPECT_EQ(uint32_t(s.tcpPort), uint32_t(std::stoul(port)));
    EXPECT_EQ(s.changed, 1);

    // Saved at exit: 101 bytes, changed 1.
    stop();
    const std::string saved = readFile(settingsPath);
    // The size does not depend on the texts, which lie in fields of fixed length.
    ASSERT_EQ(saved.size(), 101u);
    EXPECT_EQ(saved,
              settingsBytes(uint32_t(std::stoul(port)), longCom.c_str(), longReader.c_str(), 1));
}

TEST_F(Dialogs, CancelChangesNothingAndRestartsNothing) {
    writeQuietSettings();
    const std::string before = readFile(settingsPath);
    ASSERT_TRUE(start());
    const uint16_t port = listeningPort();
    // The fields are changed before Cancel is pressed, so a dialog that wrote them through at once
    // would be caught.
    DialogAnswer answer(IDCANCEL, [](HWND dialog) {
        SetDlgItemTextA(dialog, IDC_TCP_PORT, "4321");
        SetDlgItemTextA(dialog, IDC_READER, "0.0.0.0");
        DialogAnswer::press(dialog, IDCANCEL);
    });
    command(CMD_SETTINGS);
    // A single dialog also means no COM port message, so the SMS service was not opened again.
    ASSERT_EQ(answer.seen.size(), 1u);
    EXPECT_EQ(program.app.settings().tcpPort, 0u);
    EXPECT_STREQ(program.app.settings().readClient, "127.0.0.1");
    EXPECT_EQ(program.app.settings().changed, 0);
    EXPECT_EQ(listeningPort(), port);
    // Log lines arrive through messages. Without handling them first, the stop line could be
    // missing just because it was still waiting.
    pumpMessages();
    EXPECT_FALSE(logHas("Server zastaven"));
    stop();
    EXPECT_EQ(readFile(settingsPath), before);
}

TEST_F(Dialogs, ApplyingStopsTheServerThenOpensTheServiceThenStartsTheServer) {
    writeQuietSettings();
    ASSERT_TRUE(start());
    const uint16_t oldPort = listeningPort();
    // A new TCP port restarts the server (unchanged settings restart nothing):
    // one the system had free a moment ago.
    uint16_t newPort = 0;
    {
        // Binding to port 0 makes the system pick a port, which is read back in network order. The
        // probe is closed before the dialog opens so that the server can bind the port.
        plat::SocketHandle probe = plat::socketCreate(plat::SocketType::Stream);
        plat::SockAddr16 local = {};
        ASSERT_TRUE(plat::socketBind(probe, 0, 0) && plat::socketLocalName(probe, &local));
        newPort = plat::netToHost16(local.portNet);
        plat::socketClose(probe);
    }
    // With equal ports the wait for newPort below would be met by the old server, without any
    // restart.
    ASSERT_NE(newPort, oldPort);
    // Taken inside the message box callback, the one moment at which the order shows: the service
    // is being opened and the server must already be down. After the command returns the server
    // may be running again.
    bool serverWasStopped = false, serverSocketGone = false;
    DialogAnswer answer(IDOK, [&](HWND dialog) {
        if (windowText(dialog) == ansi("TG Centrum - Nastavení")) {
            SetDlgItemTextA(dialog, IDC_TCP_PORT, std::to_string(newPort).c_str());
            // Another port that is not there: the service is opened again
            // (an unchanged one goes on retrying by itself, told once).
            SetDlgItemTextA(dialog, IDC_COM_PORT, "tg-other-port");
            DialogAnswer::press(dialog, IDOK);
            return;
        }
        // IDS_ERR_COMPORT of the reopened SMS service: the server is down by then.
        serverWasStopped = !program.app.serverRunning();
        serverSocketGone = !program.app.server().loopActive();
        DialogAnswer::press(dialog, IDOK);
    });
    command(CMD_SETTINGS);
    // Exactly two: the settings dialog, then the COM port message of the reopened service.
    ASSERT_EQ(answer.seen.size(), 2u);
    EXPECT_EQ(answer.seen[1].text, ansi("Nelze otevřít a inicializovat komunikační port."));
    EXPECT_TRUE(serverWasStopped);
    EXPECT_TRUE(serverSocketGone);
    // Then the server runs again, on the new port.
    ASSERT_TRUE(pumpUntil([&] { return listeningPort() == newPort; }));
    EXPECT_TRUE(menuEnabled(CMD_STOP));
    const std::string listening =
        ansi("Server spuštěn na portu ") + std::to_string(listeningPort());
    ASSERT_TRUE(pumpUntil([&] { return logHas(listening); }));
    // The old server's end is logged before the new one's start.
    const std::vector<std::string> lines = logLines();
    // lines.size() stands for "not found". If the stop line were missing, stopped would keep that
    // value and the comparison below would fail; the listening line is known to be there from the
    // wait above.
    size_t stopped = lines.size(), started = lines.size();
    for (size_t i = 0; i < lines.size(); ++i) {
        // Keeps the first stop line, while the check below keeps the last matching start line.
        if (lines[i] == "Server zastaven" && stopped == lines.size())
            stopped = i;
        if (lines[i] == listening && i > 0)
            started = i;
    }
    EXPECT_LT(stopped, started);
    // The old server's start line is still there, so a restart adds to the log and does not clear
    // it.
    EXPECT_TRUE(logHas(ansi("Server spuštěn na portu ") + std::to_string(oldPort)));
}

TEST_F(Dialogs, InfoDialogShowsThePortSettingAndTheClientCount) {
    writeQuietSettings();
    ASSERT_TRUE(start());
    TestClient client(listeningPort());
    // A connect can succeed before the program has accepted the client, so messages are handled
    // until the count is 1; opening the dialog earlier could show 0.
    ASSERT_TRUE(pumpUntil([this] { return program.app.clients() == 1; }));
    std::string port, clients, product, version, closeText;
    // The texts are copied while the dialog is open, since its controls are gone once the command
    // returns.
    DialogAnswer answer(IDOK, [&](HWND dialog) {
        expectClientSize(dialog, 240, 120);
        port = itemText(dialog, IDC_INFO_PORT);
        clients = itemText(dialog, IDC_INFO_CLIENTS);
        closeText = itemText(dialog, IDOK);
        DialogAnswer::press(dialog, IDOK);
    });
    command(CMD_INFO);
    ASSERT_EQ(answer.seen.size(), 1u);
    EXPECT_EQ(answer.seen[0].caption, "TG 500 - Centrum");
    EXPECT_EQ(answer.seen[0].owner, window());
    EXPECT_EQ(port, "0"); // the setting, not the port the system chose
    EXPECT_EQ(clients, "1");
    EXPECT_EQ(closeText, ansi("Zavřít"));
}
