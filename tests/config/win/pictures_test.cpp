// tg500cfg.exe as a person sees it: every page, the status bar and the
// dialogs, drawn on the screen. Each picture is checked (every control whole
// inside its parent, every label's text fitting its control, the signal and
// progress bars in their colours) and written to the build tree's screenshots
// folder for a look by eye.
#include <windows.h>

#include <commctrl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "config/win/resource_ids.h"
#include "tests/config/win/cfg_win_support.h"
#include "tests/support/win32/layout.h"
#include "tests/support/win32/screenshot.h"

using testing::IsEmpty;

namespace {

class Pictures : public CfgFixture, public testing::Test {
protected:
    void SetUp() override {
        removeRegistryValue();
        ASSERT_TRUE(start());
        MoveWindow(window(), 20, 20, 720, 460, TRUE);
        for (HTREEITEM i = TreeView_GetRoot(frame().treeWindow); i != nullptr;
             i = TreeView_GetNextSibling(frame().treeWindow, i))
            frame().tree.expand(i, true);
    }
    tgtest::Picture shoot(HWND w, const std::string& name) {
        SetWindowPos(w, HWND_TOP, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOMOVE | SWP_SHOWWINDOW);
        RedrawWindow(w, nullptr, nullptr, RDW_INVALIDATE | RDW_ALLCHILDREN | RDW_UPDATENOW);
        pumpUntil([] { return false; }, 300);
        tgtest::Picture picture;
        EXPECT_TRUE(tgtest::captureWindow(w, &picture));
        std::string path;
        EXPECT_TRUE(tgtest::savePicture(picture, name, &path)) << path;
        return picture;
    }
    // The colour in the middle of a graphic the status bar draws.
    COLORREF colourOf(const tgtest::Picture& picture, const GRAPHIC& g) {
        POINT middle = {g.x + g.width / 2, g.y + g.height / 2};
        ClientToScreen(frame().status.hwnd, &middle);
        return picture.atScreen(middle);
    }
};

} // namespace

TEST_F(Pictures, EveryPageShowsItsControlsWholeBesideTheTree) {
    const char* names[16] = {"ident",  "directions", "dial",   "times",  "common", "sms",
                             "alarm1", "alarm2",     "alarm3", "alarm4", "alarm5", "alarm6",
                             "alarm7", "alarm8",     "sim1",   "sim2"};
    RECT tree;
    GetWindowRect(frame().treeWindow, &tree);
    for (int i = 0; i < 16; ++i) {
        SCOPED_TRACE(names[i]);
        HWND shown = showPage(i);
        ASSERT_NE(shown, nullptr);
        shoot(window(), std::string("tg500cfg-page-") + names[i]);
        ASSERT_TRUE(IsWindowVisible(page()));
        RECT pane;
        GetWindowRect(page(), &pane);
        EXPECT_GE(pane.left, tree.right) << "the page lies right of the tree";
        int controls = 0;
        for (HWND c = GetWindow(page(), GW_CHILD); c != nullptr; c = GetWindow(c, GW_HWNDNEXT))
            controls += IsWindowVisible(c) ? 1 : 0;
        EXPECT_GE(controls, 2);
        EXPECT_THAT(tgtest::layoutProblems(window()), IsEmpty());
    }
}

TEST_F(Pictures, StatusBarShowsTheSignalBarsAndTheProgressInTheirColours) {
    showPage(3);
    setText(100, "12");
    frame().tran->signalMode.store(1);
    // 27 reaches the first four steps (8, 14, 20, 26).
    SendMessageA(window(), WM_TRANSFER, TN_SIGNAL, 27);
    const tgtest::Picture signal = shoot(window(), "tg500cfg-status-signal");
    for (int i = 0; i < strength::kBars; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(colourOf(signal, frame().signalBars[i]),
                  i < 4 ? strength::kColours[i] : strength::kUnlit);
    }
    EXPECT_THAT(tgtest::layoutProblems(window()), IsEmpty());

    // The toolbar and pointer as a running transfer has them; the progress
    // bar replaces the signal bars.
    frame().tran->busy.store(1);
    frame().transferStateChanged(true);
    SendMessageA(window(), WM_TRANSFER, TN_PROGRESS, 1024);
    const tgtest::Picture progress = shoot(window(), "tg500cfg-status-progress");
    ASSERT_GT(frame().progressBar.width, 2);
    EXPECT_EQ(colourOf(progress, frame().progressBar), RGB(128, 0, 0));
    EXPECT_NE(colourOf(progress, frame().signalBars[0]), strength::kColours[0])
        << "no signal bars while a transfer runs";
    frame().tran->busy.store(0);
    frame().tran->signalMode.store(0);
    frame().transferStateChanged(false);
}

TEST_F(Pictures, DialogsShowTheirControlsWhole) {
    for (MDIALOG* d :
         {static_cast<MDIALOG*>(&frame().about), static_cast<MDIALOG*>(&frame().connect),
          static_cast<MDIALOG*>(&frame().direct)}) {
        SCOPED_TRACE(d->templateId);
        ASSERT_TRUE(d->createWindow(window()));
        shoot(d->hwnd, "tg500cfg-dialog-" + std::to_string(d->templateId));
        EXPECT_THAT(tgtest::layoutProblems(d->hwnd), IsEmpty());
        d->destroy();
    }
}
