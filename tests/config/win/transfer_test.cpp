// Transfer control in the frame, with a COM port of the harness whose far end
// never answers (a transfer stays busy) and with a port that does not exist.
#include <windows.h>

#include <commctrl.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "config/win/resource_ids.h"
#include "tests/config/win/cfg_win_support.h"

using cfgwin::cfg;

namespace {

// Checks what Write, Read, Stop and the signal display do to the menu, buttons, status bar and
// cfg. Since no transfer finishes by itself, the tests play the worker's part: they fill
// transferImage where a result is needed, clear busy, then send WM_TRANSFER with TN_DONE.
// SendMessageA returns only once the window has handled the message, so the outcome can be checked
// on the next line.
class Transfer : public CfgFixture, public testing::Test {
protected:
    void SetUp() override {
        removeRegistryValue();
        ASSERT_TRUE(start());
        ASSERT_FALSE(tgtest::comPortA().empty()) << "needs TG_WANT_COM=1";
        std::strncpy(cfgwin::appState.portName, tgtest::comPortA().c_str(), 7);
    }
    // Status bar parts count from 0, so 2 is the third part. The text comes back in the ANSI code
    // page, which is why Czech texts are compared through ansi().
    std::string partTwo() {
        char text[256] = {};
        SendMessageA(frame().status.hwnd, SB_GETTEXTA, 2, reinterpret_cast<LPARAM>(text));
        return text;
    }
    // Write and Read are enabled together and Stop is their opposite, in the menu and on the
    // buttons alike.
    void expectBusy(bool busy) {
        EXPECT_EQ(menuEnabled(CMD_WRITE), !busy);
        EXPECT_EQ(menuEnabled(CMD_READ), !busy);
        EXPECT_EQ(menuEnabled(CMD_STOP), busy);
        EXPECT_EQ(buttonEnabled(CMD_WRITE), !busy);
        EXPECT_EQ(buttonEnabled(CMD_READ), !busy);
        EXPECT_EQ(buttonEnabled(CMD_STOP), busy);
    }
};

} // namespace

TEST_F(Transfer, WriteIsBusyUntilStopAndACompletedWriteKeepsTheEditsMadeMeanwhile) {
    command(CMD_WRITE);
    EXPECT_TRUE(frame().busy());
    expectBusy(true);
    EXPECT_EQ(frame().progressBar.width, 1);
    EXPECT_FALSE(frame().document.modified); // Write does not mark
    // Edited while the write runs; then the write completes.
    showPage(3);
    setText(102, "33");
    showPage(0);
    EXPECT_EQ(partTwo(), "");
    frame().tran->busy.store(0);
    SendMessageA(window(), WM_TRANSFER, TN_DONE, 0);
    // Completing a write must not copy the transfer's image back over cfg, or the 33 typed
    // meanwhile would be lost.
    EXPECT_EQ(cfg.dialWaitTime, 33);
    expectBusy(false);
    // The gateway has taken the whole configuration: said, until the next transfer.
    EXPECT_EQ(partTwo(), ansi("Konfigurace je celá zapsána v TG 500"));
    command(CMD_WRITE);
    EXPECT_EQ(partTwo(), "");
    // Ends the second write, which would otherwise still be busy when the test finishes.
    command(CMD_STOP);
}

TEST_F(Transfer, ReadMarksModifiedStopChangesNothingACompletedReadReplacesTheRecord) {
    command(CMD_READ);
    expectBusy(true);
    EXPECT_TRUE(frame().document.modified);
    EXPECT_TRUE(markShown());
    command(CMD_STOP);
    expectBusy(false);
    // 60 is the value from before the read; the modified mark was set at the start of the read,
    // but the record itself is untouched.
    EXPECT_EQ(cfg.dialWaitTime, 60);
    // A late completion after Stop applies nothing.
    frame().tran->transferImage.dialWaitTime = 44;
    SendMessageA(window(), WM_TRANSFER, TN_DONE, 0);
    EXPECT_EQ(cfg.dialWaitTime, 60);

    // Page 3 holds field 102, so it has to be showing for the reload check below.
    showPage(3);
    command(CMD_READ);
    frame().tran->transferImage.dialWaitTime = 44;
    frame().tran->identReceived.swMinor = 9;
    frame().tran->busy.store(0);
    SendMessageA(window(), WM_TRANSFER, TN_DONE, 0);
    EXPECT_EQ(cfg.dialWaitTime, 44);
    EXPECT_EQ(text(102), "44"); // the shown page reloaded
    EXPECT_EQ(cfgwin::identification.swMinor, 9);
}

TEST_F(Transfer, SignalDisplayTogglesItsCheckMarkAndKeepsAThreadOnlyWhileOn) {
    command(CMD_SHOW_SIGNAL);
    EXPECT_TRUE(menuChecked(CMD_SHOW_SIGNAL));
    EXPECT_TRUE(frame().signalOn());
    // A transfer may start while the signal display is on; stopping it must leave the display on.
    command(CMD_WRITE);
    expectBusy(true);
    command(CMD_STOP);
    expectBusy(false);
    EXPECT_TRUE(frame().signalOn()); // back to polling
    command(CMD_SHOW_SIGNAL);
    EXPECT_FALSE(menuChecked(CMD_SHOW_SIGNAL));
    EXPECT_FALSE(frame().signalOn());
}

TEST_F(Transfer, APortThatCannotBeOpenedIsReportedAndEverythingGoesIdle) {
    // Seven characters, as many as SetUp copies at most. The signal display is switched on first
    // so that the failure has to turn it off too.
    std::strcpy(cfgwin::appState.portName, "TGNOPRT");
    command(CMD_SHOW_SIGNAL);
    // Created before the command so that it is in place to answer the error box with OK and record
    // its text and caption.
    DialogAnswer answer(IDOK);
    command(CMD_WRITE);
    ASSERT_TRUE(pumpUntil([&] { return !answer.seen.empty() && !frame().busy(); }));
    // Which port, and why.
    const std::string head = ansi("Komunikační port nelze otevřít") + "\n\nTGNOPRT: ";
    const std::string shown = answer.seen[0].text;
    EXPECT_EQ(shown.substr(0, head.size()), head) << shown;
    // The reason follows the port's name; its wording is left open, but it must be longer than
    // three characters.
    EXPECT_GT(shown.size(), head.size() + 3) << shown;
    EXPECT_EQ(answer.seen[0].caption, ansi("TG 500 - Konfigurace"));
    // The condition is never true, so this pumps messages for the whole interval and lets late
    // ones arrive before the idle state is checked.
    pumpUntil([] { return false; }, 200);
    expectBusy(false);
    EXPECT_FALSE(frame().signalOn());
    EXPECT_FALSE(menuChecked(CMD_SHOW_SIGNAL));
}
