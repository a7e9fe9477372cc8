// Screenshots of tg500cfg.exe as a person sees it, written to the build
// tree's screenshots folder: the frame with every page, the status bar with
// the modified mark, signal bars and progress, and each dialog.
#include <windows.h>

#include <commctrl.h>
#include <gtest/gtest.h>

#include "config/win/resource_ids.h"
#include "tests/config/win/cfg_win_support.h"
#include "tests/support/win32/screenshot.h"

namespace {

// Puts the program into chosen states and saves a picture of each. The states are set directly
// through window messages and the transfer object's flags, so no device or running transfer is
// needed. A test fails when a picture cannot be saved; what the picture shows is not compared with
// anything.
class Pictures : public CfgFixture, public testing::Test {
protected:
    void SetUp() override {
        removeRegistryValue();
        ASSERT_TRUE(start());
        // A fixed position and size keep the pictures comparable between runs.
        MoveWindow(window(), 20, 20, 720, 460, TRUE);
        for (HTREEITEM i = TreeView_GetRoot(frame().treeWindow); i != nullptr;
             i = TreeView_GetNextSibling(frame().treeWindow, i))
            frame().tree.expand(i, true);
    }
    void shoot(HWND w, const std::string& name) {
        SetWindowPos(w, HWND_TOP, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOMOVE | SWP_SHOWWINDOW);
        RedrawWindow(w, nullptr, nullptr, RDW_INVALIDATE | RDW_ALLCHILDREN | RDW_UPDATENOW);
        // The condition is never true, so messages are pumped for the full 300 ms and late
        // painting can finish.
        pumpUntil([] { return false; }, 300);
        std::string path;
        EXPECT_TRUE(tgtest::saveWindowScreenshot(w, name, &path)) << path;
    }
};

} // namespace

TEST_F(Pictures, FrameWithEveryPage) {
    // The index in this list is the page number.
    const char* names[16] = {"ident",  "directions", "dial",   "times",  "common", "sms",
                             "alarm1", "alarm2",     "alarm3", "alarm4", "alarm5", "alarm6",
                             "alarm7", "alarm8",     "sim1",   "sim2"};
    for (int i = 0; i < 16; ++i) {
        showPage(i);
        shoot(window(), std::string("tg500cfg-page-") + names[i]);
    }
}

TEST_F(Pictures, StatusBarWithMarkSignalAndProgress) {
    showPage(3);
    setText(100, "12");
    // Set before the strength is sent, so that the frame is in signal mode when the value arrives.
    frame().tran->signalMode.store(1);
    SendMessageA(window(), WM_TRANSFER, TN_SIGNAL, 27);
    shoot(window(), "tg500cfg-status-signal");
    // The toolbar and pointer as a running transfer has them.
    frame().tran->busy.store(1);
    frame().transferStateChanged(true);
    SendMessageA(window(), WM_TRANSFER, TN_PROGRESS, 1024);
    shoot(window(), "tg500cfg-status-progress");
    // The flags are cleared again before the frame is told that the transfer has ended, so it does
    // not close as if one were still running.
    frame().tran->busy.store(0);
    frame().tran->signalMode.store(0);
    frame().transferStateChanged(false);
}

TEST_F(Pictures, Dialogs) {
    // The three dialogs have different types, and a braced list needs a single one, hence the
    // casts to their base.
    for (MDIALOG* d :
         {static_cast<MDIALOG*>(&frame().about), static_cast<MDIALOG*>(&frame().connect),
          static_cast<MDIALOG*>(&frame().direct)}) {
        // Created without a modal loop, so the test goes on and can take the picture itself.
        ASSERT_TRUE(d->createWindow(window()));
        shoot(d->hwnd, "tg500cfg-dialog-" + std::to_string(d->templateId));
        d->destroy();
    }
}
