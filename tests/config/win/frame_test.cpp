// The frame in process: first start, the tree and page switching, the
// splitter's limits, the placement kept in the registry, CONNECT, the menu's
// check marks, the signal bars.
#include <windows.h>

#include <commctrl.h>
#include <gtest/gtest.h>

#include <commctrl.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "config/win/resource_ids.h"
#include "tests/config/win/cfg_win_support.h"

namespace {

// Drives the real frame window inside the test process and checks its state after each action.
// Tests act through window messages, menu commands and fixture helpers, then compare the frame's
// fields, the live controls, the shared cfg and appState records and the registry value. That
// value outlives a frame, so each test starts by removing it, and tests of the stored placement
// write their own before starting a second fixture. Modal dialogs are answered by a DialogAnswer,
// which has to exist before the command that opens the dialog.
class Frame : public CfgFixture, public testing::Test {
protected:
    void SetUp() override { removeRegistryValue(); }
};

// A client rectangle has its left edge at 0, so its right edge is also the width.
int clientWidth(HWND hwnd) {
    RECT r;
    GetClientRect(hwnd, &r);
    return r.right;
}

} // namespace

TEST_F(Frame, FirstStartHasTheNewDocumentTheTreeAndNoPage) {
    // Before the frame is shown: once the tree has the focus, the platform's
    // tree selects its first item itself.
    ASSERT_TRUE(start(nullptr, false));
    char cls[64];
    GetClassNameA(window(), cls, sizeof cls);
    EXPECT_STREQ(cls, "TGCFG_WINDOW");
    EXPECT_EQ(windowText(window()), ansi("Bezejména TG 500 - Konfigurace"));
    EXPECT_EQ(frame().tree.count(), 19);
    EXPECT_EQ(frame().tree.selected(), nullptr);
    EXPECT_EQ(page(), nullptr);
    frame().show(SW_SHOWNORMAL);
    pumpMessages();
    // A third by integer division: a client area 601 pixels wide gives a tree of 200.
    EXPECT_EQ(frame().treeWidth, clientWidth(window()) / 3);
    EXPECT_FALSE(markShown());
    EXPECT_FALSE(frame().document.modified);
    // Idle: Write and Read enabled, Stop greyed, in the menu and the toolbar.
    EXPECT_TRUE(menuEnabled(CMD_WRITE));
    EXPECT_TRUE(menuEnabled(CMD_READ));
    EXPECT_FALSE(menuEnabled(CMD_STOP));
    EXPECT_TRUE(buttonEnabled(CMD_WRITE));
    EXPECT_FALSE(buttonEnabled(CMD_STOP));
}

TEST_F(Frame, TreeSwitchingStoresTheLeftPageAndAGroupLeavesTheRightEmpty) {
    ASSERT_TRUE(start());
    ASSERT_NE(showPage(3), nullptr); // Časové hodnoty
    EXPECT_EQ(text(102), "60");
    setText(102, "45");
    // Switching away is what writes the 45 to cfg. Going back to page 3 then fills the field from
    // cfg, so the value makes the round trip.
    ASSERT_NE(showPage(4), nullptr);
    EXPECT_EQ(cfgwin::cfg.dialWaitTime, 45);
    showPage(3);
    EXPECT_EQ(text(102), "45");
    // Vytáčení čísel: a group item.
    setText(102, "50");
    HTREEITEM group =
        TreeView_GetNextSibling(frame().treeWindow, TreeView_GetRoot(frame().treeWindow));
    // No page replaces the left one here, yet it must still be stored: the 50 typed above has to
    // reach cfg although both page pointers end up null.
    frame().tree.select(group);
    pumpMessages();
    EXPECT_EQ(page(), nullptr);
    EXPECT_EQ(frame().currentPage, nullptr);
    EXPECT_EQ(cfgwin::cfg.dialWaitTime, 50);
}

TEST_F(Frame, SplitterStopsTenPixelsInsideTheClientArea) {
    ASSERT_TRUE(start());
    const int width = clientWidth(window());
    const int grip = frame().treeWidth + 1;
    struct Case {
        int moveTo;
        int want;
    } cases[] = {{width + 500, width - 10}, {-300, 10}, {150, 150}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.moveTo);
        // Read afresh in each round, because the drag before it has moved the splitter and the
        // grip with it.
        const int press = frame().treeWidth + 1;
        // The move and the release are posted before the press is sent. SendMessage returns only
        // when the press has been handled, so a drag that runs inside that handler can find its
        // mouse input only in the queue. The cast keeps the low 16 bits: -300 travels as 65236,
        // which is -300 again when read as a signed word.
        PostMessageA(window(), WM_MOUSEMOVE, 0, MAKELPARAM(static_cast<WORD>(c.moveTo), 50));
        PostMessageA(window(), WM_LBUTTONUP, 0, MAKELPARAM(static_cast<WORD>(c.moveTo), 50));
        SendMessageA(window(), WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(press, 50));
        EXPECT_EQ(frame().treeWidth, c.want);
        RECT tree;
        // The tree's real window must agree with the field, not just the number kept in the frame.
        GetWindowRect(frame().treeWindow, &tree);
        EXPECT_EQ(tree.right - tree.left, c.want);
    }
    // A press off the grip does nothing.
    const int before = frame().treeWidth;
    // No move or release is queued this time, since a press 40 pixels to the right of the splitter
    // must begin no drag.
    SendMessageA(window(), WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(before + 40, 50));
    EXPECT_EQ(frame().treeWidth, before);
    (void)grip;
}

TEST_F(Frame, PlacementIsRestoredMaximisedWithItsNormalRectangleAndTreeWidth) {
    ASSERT_TRUE(start());
    // The size is set before maximising, so that the normal rectangle differs from the maximised
    // one and the two can't be mistaken for each other.
    MoveWindow(window(), 30, 40, 600, 420, TRUE);
    frame().treeWidth = 123;
    ShowWindow(window(), SW_MAXIMIZE);
    pumpMessages();
    // The frame has to be closed before the value is read, so that the registry holds the state it
    // ended with.
    stop();
    const std::string saved = registryValue();
    // An assertion rather than an expectation, because the copy below reads 34 bytes out of this
    // string.
    ASSERT_EQ(saved.size(), 34u);
    APPSTATE state;
    std::memcpy(&state, saved.data(), 34);
    EXPECT_EQ(state.valid, 1);
    EXPECT_EQ(state.showState, static_cast<uint32_t>(SW_SHOWMAXIMIZED));
    EXPECT_EQ(state.treeWidth, 123);

    // A second fixture stands for the next run of the program: it has only the registry value to
    // take its placement from.
    CfgFixture again;
    ASSERT_TRUE(again.start());
    EXPECT_TRUE(IsZoomed(again.window()));
    EXPECT_EQ(again.frame().treeWidth, 123);
    WINDOWPLACEMENT p = {};
    // GetWindowPlacement requires the length to be filled in by the caller.
    p.length = sizeof p;
    GetWindowPlacement(again.window(), &p);
    // rcNormalPosition is the rectangle the window returns to when restored. GetWindowRect would
    // give the maximised one here.
    EXPECT_EQ(p.rcNormalPosition.left, state.normalRect[0]);
    EXPECT_EQ(p.rcNormalPosition.top, state.normalRect[1]);
    EXPECT_EQ(p.rcNormalPosition.right, state.normalRect[2]);
    EXPECT_EQ(p.rcNormalPosition.bottom, state.normalRect[3]);
}

TEST_F(Frame, AValueOf33Or35BytesOrNotBinaryIsIgnoredAndRewrittenAs34) {
    struct Case {
        size_t size;
        DWORD type;
    };
    // The first two cases have the right type and a wrong size, the next two the right size and a
    // wrong type, the last has both wrong.
    for (const Case& c : {Case{33, REG_BINARY}, Case{35, REG_BINARY}, Case{34, REG_SZ},
                          Case{34, REG_EXPAND_SZ}, Case{4, REG_DWORD}}) {
        SCOPED_TRACE(testing::Message() << c.size << " bytes of type " << c.type);
        std::string bytes(c.size, '\0');
        // The bytes imitate a usable value, so that only its size or type can be the reason for
        // ignoring it.
        bytes[0] = 1;
        // The size checks keep the writes inside the string: the 4 byte case has neither a byte 17
        // nor bytes 25 to 28.
        if (c.size > 17)
            bytes[17] = 99; // a tree width that must not be taken
        if (c.size > 29)
            std::memcpy(&bytes[25], "COM3", 4);
        setRegistryValue(bytes, c.type);
        {
            // The fixture goes out of scope before the value is read back, so the size check below
            // sees what remains once the frame is gone.
            CfgFixture f;
            ASSERT_TRUE(f.start());
            EXPECT_EQ(cfgwin::appState.valid, 0);
            EXPECT_NE(f.frame().treeWidth, 99);
        }
        EXPECT_EQ(registryValue().size(), 34u);
    }
}

// A stored value that is well formed but holds nonsense (edited by hand, or
// from another screen) must still give a frame the user can see and use.
TEST_F(Frame, ANonsensicalPlacementLeavesAFrameOnTheScreenWithAUsableSplitter) {
    struct Case {
        const char* what;
        int32_t rect[4];
        int32_t treeWidth;
    };
    // Each case spoils one thing. The inside out rectangle has its right edge 400 pixels to the
    // left of its left edge and its bottom 350 above its top; the last two have a sound rectangle
    // and a bad tree width.
    const Case cases[] = {{"far off the screen", {30000, 30000, 30600, 30400}, 150},
                          {"inside out", {500, 400, 100, 50}, 150},
                          {"tree wider than the frame", {20, 20, 620, 420}, 100000},
                          {"tree of negative width", {20, 20, 620, 420}, -5000}};
    RECT screen = {};
    // The work area is the primary screen without the taskbar, so a frame hidden behind the
    // taskbar would not count as visible.
    SystemParametersInfoA(SPI_GETWORKAREA, 0, &screen, 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        APPSTATE state = {};
        // Marked valid and written whole, so that the frame gets as far as judging the numbers
        // themselves.
        state.valid = 1;
        std::memcpy(state.normalRect, c.rect, sizeof c.rect);
        state.treeWidth = c.treeWidth;
        state.showState = SW_SHOWNORMAL;
        setRegistryValue(std::string(reinterpret_cast<const char*>(&state), sizeof state));
        CfgFixture f;
        ASSERT_TRUE(f.start());
        pumpMessages();
        RECT r = {}, shown = {};
        GetWindowRect(f.window(), &r);
        // IntersectRect returns zero when the rectangles share no area, so a frame partly on the
        // screen is enough.
        EXPECT_TRUE(IntersectRect(&shown, &r, &screen));
        EXPECT_GE(r.right - r.left, 200);
        EXPECT_GE(r.bottom - r.top, 150);
        RECT client = {};
        GetClientRect(f.window(), &client);
        // The same 10 pixel limits as for dragging: -5000 must come out as at least 10, and 100000
        // as at most the client width less 10.
        EXPECT_GE(f.frame().treeWidth, 10);
        EXPECT_LE(f.frame().treeWidth, client.right - 10);
        EXPECT_GT(f.frame().pageArea.width, 0);
    }
}

TEST_F(Frame, ConnectSetsThePortNameOfAtMostSevenCharacters) {
    ASSERT_TRUE(start());
    // The order matters: the cancelled third case expects the name the second one left.
    // "COM123456789" keeps its first seven characters, "COM1234".
    struct Case {
        const char* typed;
        int button;
        const char* want;
    } cases[] = {
        {"COM12", IDOK, "COM12"}, {"COM123456789", IDOK, "COM1234"}, {"COM9", IDCANCEL, "COM1234"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        int listed = 0;
        // Runs while the dialog is open. The entries have to be counted here, because the combo
        // box is gone once the command returns.
        DialogAnswer answer(c.button, [&](HWND dialog) {
            listed = static_cast<int>(SendDlgItemMessageA(dialog, 101, CB_GETCOUNT, 0, 0));
            SetDlgItemTextA(dialog, 101, c.typed);
            DialogAnswer::press(dialog, c.button);
        });
        command(CMD_CONNECT);
        // Stops the test if no dialog came up, as the next line reads the first one seen.
        ASSERT_EQ(answer.seen.size(), 1u);
        EXPECT_EQ(answer.seen[0].caption, ansi("Připojení TG 500"));
        EXPECT_GE(listed, 1); // the machine's ports: their own test
        EXPECT_STREQ(cfgwin::appState.portName, c.want);
    }
}

namespace {

// The prefix's SERIALCOMM list replaced for one test and put back after it.
class SerialCommList {
public:
    // Opens the key, or creates it if it doesn't exist, then moves its values into saved_ before
    // writing the given device and port pairs.
    explicit SerialCommList(const std::vector<std::pair<std::string, std::string>>& ports) {
        RegCreateKeyExA(HKEY_LOCAL_MACHINE, "HARDWARE\\DEVICEMAP\\SERIALCOMM", 0, nullptr,
                        REG_OPTION_VOLATILE, KEY_ALL_ACCESS, nullptr, &key_, nullptr);
        for (;;) {
            char name[256];
            // Both lengths are set again in each round, because RegEnumValueA overwrites them with
            // the lengths it found.
            DWORD nameLength = sizeof name;
            char data[256];
            DWORD dataLength = sizeof data;
            DWORD type = 0;
            // Index 0 each time: deleting a value moves the rest down, so a rising index would
            // skip every other one.
            if (RegEnumValueA(key_, 0, name, &nameLength, nullptr, &type,
                              reinterpret_cast<BYTE*>(data), &dataLength) != ERROR_SUCCESS)
                break;
            // The data is kept by its byte count, with whatever terminator it had, so that it goes
            // back exactly as it was.
            saved_.push_back({name, std::string(data, dataLength), type});
            RegDeleteValueA(key_, name);
        }
        // The size of a REG_SZ includes its terminating zero, hence the + 1.
        for (const auto& [name, port] : ports)
            RegSetValueExA(key_, name.c_str(), 0, REG_SZ,
                           reinterpret_cast<const BYTE*>(port.c_str()),
                           static_cast<DWORD>(port.size() + 1));
    }
    // Empties the key first, since the test's own entries would otherwise stay beside the restored
    // ones.
    ~SerialCommList() {
        for (;;) {
            char name[256];
            DWORD nameLength = sizeof name;
            if (RegEnumValueA(key_, 0, name, &nameLength, nullptr, nullptr, nullptr, nullptr) !=
                ERROR_SUCCESS)
                break;
            RegDeleteValueA(key_, name);
        }
        for (const Saved& v : saved_)
            RegSetValueExA(key_, v.name.c_str(), 0, v.type,
                           reinterpret_cast<const BYTE*>(v.data.data()),
                           static_cast<DWORD>(v.data.size()));
        RegCloseKey(key_);
    }

private:
    struct Saved {
        std::string name, data;
        DWORD type;
    };
    HKEY key_ = nullptr;
    std::vector<Saved> saved_;
};

// Runs the command, which must open the connect dialog, and returns the combo box entries in the
// order shown. The dialog is cancelled, so reading the list leaves the port name alone.
template <typename Command> std::vector<std::string> listedPorts(Command command) {
    std::vector<std::string> listed;
    DialogAnswer answer(IDCANCEL, [&](HWND dialog) {
        const int n = static_cast<int>(SendDlgItemMessageA(dialog, 101, CB_GETCOUNT, 0, 0));
        for (int i = 0; i < n; ++i) {
            char name[64] = {};
            SendDlgItemMessageA(dialog, 101, CB_GETLBTEXT, i, reinterpret_cast<LPARAM>(name));
            listed.push_back(name);
        }
        DialogAnswer::press(dialog, IDCANCEL);
    });
    command();
    return listed;
}

} // namespace

// The port list is the machine's serial ports as the system lists them (the
// list box sorts them by name); a name the field cannot hold is left out.
TEST_F(Frame, ConnectOffersTheMachinesSerialPorts) {
    ASSERT_TRUE(start());
    const auto connect = [this] { command(CMD_CONNECT); };
    {
        // The order is that of text, not of numbers: COM12 comes before COM3 because '1' sorts
        // before '3'. COM12345678 has eleven characters, over the limit of seven, and is dropped
        // whole, while a typed name is cut.
        SerialCommList ports({{"\\Device\\Serial0", "COM12"},
                              {"\\Device\\Serial1", "COM3"},
                              {"\\Device\\VCP0", "COM7"},
                              {"\\Device\\Long", "COM12345678"}});
        EXPECT_EQ(listedPorts(connect), (std::vector<std::string>{"COM12", "COM3", "COM7"}));
    }
    {
        // With no port in the key the dialog offers COM1 to COM4.
        SerialCommList none({});
        EXPECT_EQ(listedPorts(connect), (std::vector<std::string>{"COM1", "COM2", "COM3", "COM4"}));
    }
}

TEST_F(Frame, OnlineHelpTogglesItsCheckMarkAndTheTooltipTexts) {
    ASSERT_TRUE(start());
    ASSERT_NE(showPage(2), nullptr);
    // Plays the part of the tooltip control asking the page for its text. The tool is identified
    // by the control's window handle, not its number. SendMessageA returns after the page has
    // answered, so info can live on the stack; a null text counts as empty.
    auto tip = [&](int id) {
        NMTTDISPINFOA info = {};
        info.hdr.hwndFrom = frame().currentPage->tipWindow;
        info.hdr.idFrom = reinterpret_cast<UINT_PTR>(GetDlgItem(page(), id));
        info.hdr.code = TTN_GETDISPINFOA;
        SendMessageA(page(), WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&info));
        return std::string(info.lpszText != nullptr ? info.lpszText : "");
    };
    EXPECT_FALSE(menuChecked(CMD_ONLINE_HELP));
    EXPECT_EQ(tip(104), "");
    // Long texts wrap at 400 pixels.
    EXPECT_EQ(SendMessageA(frame().currentPage->tipWindow, TTM_GETMAXTIPWIDTH, 0, 0), 400);
    // Compared again after the toggling, which must neither add nor remove tools.
    EXPECT_EQ(SendMessageA(frame().currentPage->tipWindow, TTM_GETTOOLCOUNT, 0, 0), 4);
    command(CMD_ONLINE_HELP);
    EXPECT_TRUE(menuChecked(CMD_ONLINE_HELP));
    EXPECT_EQ(tip(104), ansi("Po nastavení tohoto počtu číslic při vytáčení, bude okamžitě "
                             "vytočeno číslo do GSM"));
    command(CMD_ONLINE_HELP);
    EXPECT_FALSE(menuChecked(CMD_ONLINE_HELP));
    EXPECT_EQ(tip(104), "");
    // Long texts wrap at 400 pixels.
    EXPECT_EQ(SendMessageA(frame().currentPage->tipWindow, TTM_GETMAXTIPWIDTH, 0, 0), 400);
    EXPECT_EQ(SendMessageA(frame().currentPage->tipWindow, TTM_GETTOOLCOUNT, 0, 0), 4);
}

TEST_F(Frame, SignalBarsLightTheLeadingStepsTheStrengthReaches) {
    ASSERT_TRUE(start());
    struct Case {
        int value;
        int lit;
    } cases[] = {{7, 0}, {8, 1}, {37, 5}, {38, 6}, {255, 6}, {0, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        SendMessageA(window(), WM_TRANSFER, TN_SIGNAL, c.value);
        for (int i = 0; i < strength::kBars; ++i)
            EXPECT_EQ(frame().signalBars[i].colour,
                      i < c.lit ? strength::kColours[i] : strength::kUnlit)
                << i;
    }
}

TEST_F(Frame, ProgressBarGrowsWithTheBytesToItsFullWidth) {
    ASSERT_TRUE(start());
    const int full = frame().progressWidth;
    // With a width of 0 both checks below would pass without proving anything.
    ASSERT_GT(full, 0);
    SendMessageA(window(), WM_TRANSFER, TN_PROGRESS, 128);
    // Multiplied before dividing, as 128 / 1914 alone is 0 in integers. For a full width of 100
    // this gives 12800 / 1914 = 6.
    EXPECT_EQ(frame().progressBar.width, 128 * full / 1914);
    SendMessageA(window(), WM_TRANSFER, TN_PROGRESS, 1914);
    EXPECT_EQ(frame().progressBar.width, full);
}

TEST_F(Frame, ToolbarTipsAndMenuHintsComeFromTheStringTable) {
    ASSERT_TRUE(start());
    // Unlike on the pages, a toolbar tool is identified by its command number, and the request
    // goes to the frame.
    auto tip = [&](UINT command) {
        NMTTDISPINFOA info = {};
        info.hdr.hwndFrom = frame().toolbarTips;
        info.hdr.idFrom = command;
        info.hdr.code = TTN_GETDISPINFOA;
        SendMessageA(window(), WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&info));
        return std::string(info.lpszText != nullptr ? info.lpszText : "");
    };
    EXPECT_EQ(tip(CMD_OPEN), ansi("Natčení konfigurace ze souboru"));
    EXPECT_EQ(tip(CMD_WRITE), ansi("Zápis konfigurace do TG 500"));
    EXPECT_EQ(tip(CMD_STOP), ansi("Přerušení přenosu konfigurace"));
    EXPECT_EQ(tip(CMD_NEW), "");

    auto part2 = [&] {
        char text[256] = {};
        SendMessageA(frame().statusWindow, SB_GETTEXTA, 2, reinterpret_cast<LPARAM>(text));
        return std::string(text);
    };
    // The low word carries the item's command, the high word its flags, as Windows sends them when
    // the highlight moves in a menu.
    SendMessageA(window(), WM_MENUSELECT, MAKEWPARAM(CMD_SHOW_SIGNAL, MF_STRING),
                 reinterpret_cast<LPARAM>(GetMenu(window())));
    EXPECT_EQ(part2(), ansi("Zobrazení úrovně GSM signálu v TG 500"));
    // Sent while the previous hint is still up, so an item without a hint must clear it, not
    // merely add nothing.
    SendMessageA(window(), WM_MENUSELECT, MAKEWPARAM(CMD_ONLINE_HELP, MF_STRING),
                 reinterpret_cast<LPARAM>(GetMenu(window())));
    EXPECT_EQ(part2(), ""); // no hint for this item
    SendMessageA(window(), WM_MENUSELECT, MAKEWPARAM(CMD_EXIT, MF_STRING),
                 reinterpret_cast<LPARAM>(GetMenu(window())));
    // Leaving the menu clears the hint, whichever item was highlighted last.
    SendMessageA(window(), WM_EXITMENULOOP, 0, 0);
    EXPECT_EQ(part2(), "");
}
