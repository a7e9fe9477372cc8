// The settings dialog over the running program: what it shows, which
// controls each choice enables, and what OK and Cancel leave behind.
#include <gtest/gtest.h>

#include <string>

#include "smsadmin/win/resource_ids.h"
#include "tests/smsadmin/win/app_fixture.h"

namespace {

// Tests the modal connection settings dialog of a started program. Each test hands run() a
// callback that reads or fills the controls and ends by pressing OK or Cancel, which lets the
// modal call return 1 or 2. After that, the tests compare the window's stored settings, its
// connection mode and the app's change counter with what was entered. The OK test also waits for
// another thread to take the new values over.
class Settings : public AppFixture, public testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(start()); }

    // Runs the dialog; act sees it open (after its posted click ran).
    INT_PTR run(const std::function<void(HWND)>& act) {
        // Must exist before runModal, which does not return until the dialog closes, so act has to
        // press a button itself. act is captured by copy.
        DialogAnswer answer(0, [act](HWND dialog) {
            // Radio buttons uncheck only the visible ones of their group, as
            // a person clicking sees them.
            ShowWindow(dialog, SW_SHOW);
            pumpMessages();
            act(dialog);
        });
        return window().setupDialog.runModal(hwnd());
    }

    static bool enabled(HWND dialog, int id) { return IsWindowEnabled(GetDlgItem(dialog, id)); }
    static void click(HWND dialog, int id) { SendMessageA(GetDlgItem(dialog, id), BM_CLICK, 0, 0); }
};

} // namespace

TEST_F(Settings, OpensWithTheCurrentValuesAndTheirEnabledStates) {
    std::vector<std::string> items;
    EXPECT_EQ(2, run([&](HWND dialog) {
                  EXPECT_EQ(ansi("Připojení ke TG 500"), windowText(dialog));
                  EXPECT_EQ(ansi("Připojit přímo  na &port :"), itemText(dialog, IDC_DIRECT));
                  EXPECT_EQ(BST_CHECKED, IsDlgButtonChecked(dialog, IDC_NONE));
                  EXPECT_EQ("COM1", itemText(dialog, IDC_COM));
                  EXPECT_EQ("127.0.0.1", itemText(dialog, IDC_ADDRESS));
                  EXPECT_EQ("5010", itemText(dialog, IDC_PORT));
                  // CB_ERR is -1, so a failed query skips the loop and the empty list fails the
                  // comparison after the dialog closes.
                  const int count =
                      static_cast<int>(SendDlgItemMessageA(dialog, IDC_COM, CB_GETCOUNT, 0, 0));
                  for (int i = 0; i < count; ++i) {
                      // CB_GETLBTEXT takes no buffer size, so an entry may have at most 15
                      // characters plus the terminator.
                      char name[16] = {};
                      SendDlgItemMessageA(dialog, IDC_COM, CB_GETLBTEXT, i,
                                          reinterpret_cast<LPARAM>(name));
                      items.push_back(name);
                  }
                  // With IDC_NONE checked, all three fields show their values but cannot be
                  // edited.
                  EXPECT_FALSE(enabled(dialog, IDC_ADDRESS));
                  EXPECT_FALSE(enabled(dialog, IDC_PORT));
                  EXPECT_FALSE(enabled(dialog, IDC_COM));
                  DialogAnswer::press(dialog, IDCANCEL);
              }));
    EXPECT_EQ((std::vector<std::string>{"COM1", "COM2", "COM3", "COM4"}), items);
}

// IDC_NONE comes last so that its click has to disable the port list that IDC_DIRECT has just
// enabled.
TEST_F(Settings, EachChoiceEnablesItsOwnControls) {
    const struct {
        int radio;
        bool address, port, com;
    } cases[] = {{IDC_NETWORK, true, true, false},
                 {IDC_DIRECT, false, false, true},
                 {IDC_NONE, false, false, false}};
    run([&](HWND dialog) {
        for (const auto& c : cases) {
            SCOPED_TRACE(c.radio);
            click(dialog, c.radio);
            EXPECT_EQ(c.address, enabled(dialog, IDC_ADDRESS) != FALSE);
            EXPECT_EQ(c.port, enabled(dialog, IDC_PORT) != FALSE);
            EXPECT_EQ(c.com, enabled(dialog, IDC_COM) != FALSE);
        }
        // The loop ended on IDC_NONE; going back to the network choice puts enabled address and
        // port fields in the screenshot.
        click(dialog, IDC_NETWORK);
        shoot(dialog, "tgsms-settings");
        DialogAnswer::press(dialog, IDCANCEL);
    });
}

TEST_F(Settings, OkStoresTheValuesAndAsksForANewConnection) {
    // Links that start only reach nothing: a port name no device has, and
    // the centre on loopback port 0.
    const struct {
        const char* com;
        const char* address;
        const char* port;
        int radio;
        // At most eight characters are kept: "COM123456789" is stored as "COM12345", while
        // "TGNOPORT" fits exactly.
        const char* storedCom;
        // Text that is not a number is stored as 0, as "abc" shows.
        uint32_t storedPort;
        uint8_t mode;
    } cases[] = {
        {"COM10", "10.1.2.3", "5011", IDC_NONE, "COM10", 5011, LINK_NONE},
        {"COM123456789", "10.1.2.3", "abc", IDC_NONE, "COM12345", 0, LINK_NONE},
        {"TGNOPORT", "10.1.2.3", "7", IDC_DIRECT, "TGNOPORT", 7, LINK_DIRECT},
        {"COM2", "127.0.0.1", "0", IDC_NETWORK, "COM2", 0, LINK_NETWORK},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.com);
        // Reset in each round, so the count of 1 below belongs to this OK alone.
        app.settingsChanged = 0;
        EXPECT_EQ(1, run([&](HWND dialog) {
                      click(dialog, c.radio);
                      // Setting text by code also works on disabled controls, so the IDC_NONE rows
                      // can fill in all three fields. The name need not be in the list.
                      SetDlgItemTextA(dialog, IDC_COM, c.com);
                      SetDlgItemTextA(dialog, IDC_ADDRESS, c.address);
                      SetDlgItemTextA(dialog, IDC_PORT, c.port);
                      DialogAnswer::press(dialog, IDOK);
                  }));
        const LINK_SETTINGS& link = window().linkSettings();
        EXPECT_STREQ(c.storedCom, link.comPortName);
        EXPECT_STREQ(c.address, link.hostAddress);
        EXPECT_EQ(c.storedPort, link.port);
        EXPECT_EQ(c.mode, window().connectionMode.load());
        EXPECT_EQ(1, app.settingsChanged);
    }
    // The transfer thread takes the values when it starts the next connection.
    EXPECT_TRUE(pumpUntil([this] {
        return std::string(window().activePortName) == "COM2" && app.centreClient.port == 0;
    }));
    EXPECT_STREQ("127.0.0.1", app.centreClient.hostAddress);
    EXPECT_TRUE(pumpUntil([this] { return statusText(1) == "Rozpojeno"; }));
}

TEST_F(Settings, CancelAfterChangesLeavesEverything) {
    // A copy taken before the dialog opens, so a change to the stored settings cannot alter the
    // expected values.
    const LINK_SETTINGS before = window().linkSettings();
    app.settingsChanged = 0;
    EXPECT_EQ(2, run([&](HWND dialog) {
                  click(dialog, IDC_DIRECT);
                  SetDlgItemTextA(dialog, IDC_COM, "COM7");
                  SetDlgItemTextA(dialog, IDC_PORT, "99");
                  DialogAnswer::press(dialog, IDCANCEL);
              }));
    EXPECT_STREQ(before.comPortName, window().linkSettings().comPortName);
    EXPECT_EQ(before.port, window().linkSettings().port);
    // The click on IDC_DIRECT must not take effect before OK.
    EXPECT_EQ(LINK_NONE, window().connectionMode.load());
    EXPECT_EQ(0, app.settingsChanged);
    // Cancel must also leave the running connection alone, so no restart may be pending.
    EXPECT_EQ(0, window().restartRequested.load());
}
