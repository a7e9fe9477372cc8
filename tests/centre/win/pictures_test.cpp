// Screenshots of tgserver.exe's windows as a person sees them, written to
// the build tree's screenshots folder: the main window with log lines, the
// settings dialog and the info dialog. Run alone (nothing else on screen).
#include <gtest/gtest.h>

#include "centre/win/resource_ids.h"
#include "net/msocket.h"
#include "tests/centre/win/centre_win_support.h"
#include "tests/support/win32/screenshot.h"

namespace {

class Pictures : public ProgramFixture, public testing::Test {
protected:
    void SetUp() override {
        writeQuietSettings();
        ASSERT_TRUE(start());
    }

    void shoot(HWND window, const std::string& name) {
        SetWindowPos(window, HWND_TOP, 40, 40, 0, 0, SWP_NOSIZE | SWP_SHOWWINDOW);
        UpdateWindow(window);
        pumpUntil([] { return false; }, 300); // let the system draw caption and menu
        std::string path;
        EXPECT_TRUE(tgtest::saveWindowScreenshot(window, name, &path)) << path;
        RecordProperty(name, path);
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
    shoot(window(), "tgserver-main");
}

TEST_F(Pictures, SettingsDialog) {
    ASSERT_TRUE(program.setupDialog.createWindow(window()));
    shoot(program.setupDialog.hwnd, "tgserver-settings");
    program.setupDialog.destroy();
}

TEST_F(Pictures, InfoDialog) {
    ASSERT_TRUE(program.infoDialog.createWindow(window()));
    shoot(program.infoDialog.hwnd, "tgserver-info");
    program.infoDialog.destroy();
}
