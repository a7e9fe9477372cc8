// tgserver.exe's windows as a person sees them, drawn on the screen: the main
// window with log lines, the settings dialog and the info dialog. Each is
// checked (every control whole inside its parent, every label's text fitting
// its control, the log lines drawn in the list) and written to the build
// tree's screenshots folder for a look by eye. Run alone (nothing else on
// screen).
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "centre/win/resource_ids.h"
#include "net/msocket.h"
#include "tests/centre/win/centre_win_support.h"
#include "tests/support/win32/layout.h"
#include "tests/support/win32/screenshot.h"

using testing::IsEmpty;

namespace {

class Pictures : public ProgramFixture, public testing::Test {
protected:
    void SetUp() override {
        writeQuietSettings();
        ASSERT_TRUE(start());
    }

    tgtest::Picture shoot(HWND window, const std::string& name) {
        SetWindowPos(window, HWND_TOP, 40, 40, 0, 0, SWP_NOSIZE | SWP_SHOWWINDOW);
        UpdateWindow(window);
        pumpUntil([] { return false; }, 300); // let the system draw caption and menu
        tgtest::Picture picture;
        EXPECT_TRUE(tgtest::captureWindow(window, &picture));
        std::string path;
        EXPECT_TRUE(tgtest::savePicture(picture, name, &path)) << path;
        RecordProperty(name, path);
        return picture;
    }
};

} // namespace

TEST_F(Pictures, MainWindowWithLogLines) {
    TestClient first(listeningPort());
    TestClient second(listeningPort());
    ASSERT_TRUE(pumpUntil([this] { return program.app.clients() == 2; }));
    MSOCKET s;
    s.lastError = 10048;
    postNotify(&s, NOTIFY_ERROR);
    first.close();
    ASSERT_TRUE(pumpUntil([this] { return program.app.clients() == 1; }));
    ASSERT_TRUE(pumpUntil([this] { return logLines().size() >= 5; }));
    MoveWindow(window(), 40, 40, 520, 300, TRUE);
    const tgtest::Picture picture = shoot(window(), "tgserver-main");
    EXPECT_THAT(tgtest::layoutProblems(window()), IsEmpty());

    // Each of the first lines has its text drawn: its row holds pixels of a
    // colour other than the list's background.
    HWND list = program.mainWindow.logList;
    ASSERT_TRUE(IsWindowVisible(list));
    const LRESULT lines = SendMessageA(list, LB_GETCOUNT, 0, 0);
    ASSERT_GE(lines, 5);
    RECT inside;
    GetClientRect(list, &inside);
    POINT corner = {inside.right - 2, inside.bottom - 2}; // below the last line: background
    ClientToScreen(list, &corner);
    const COLORREF background = picture.atScreen(corner);
    for (int line = 0; line < 5; ++line) {
        SCOPED_TRACE(line);
        RECT row;
        ASSERT_NE(SendMessageA(list, LB_GETITEMRECT, line, reinterpret_cast<LPARAM>(&row)), LB_ERR);
        ASSERT_LE(row.bottom, inside.bottom) << "the line is in sight";
        int inked = 0;
        for (int y = row.top; y < row.bottom; ++y)
            for (int x = row.left; x < row.right; ++x) {
                POINT p = {x, y};
                ClientToScreen(list, &p);
                inked += picture.atScreen(p) != background ? 1 : 0;
            }
        EXPECT_GT(inked, 20);
    }
}

TEST_F(Pictures, SettingsDialog) {
    ASSERT_TRUE(program.setupDialog.createWindow(window()));
    shoot(program.setupDialog.hwnd, "tgserver-settings");
    EXPECT_THAT(tgtest::layoutProblems(program.setupDialog.hwnd), IsEmpty());
    program.setupDialog.destroy();
}

TEST_F(Pictures, InfoDialog) {
    ASSERT_TRUE(program.infoDialog.createWindow(window()));
    shoot(program.infoDialog.hwnd, "tgserver-info");
    EXPECT_THAT(tgtest::layoutProblems(program.infoDialog.hwnd), IsEmpty());
    program.infoDialog.destroy();
}
