#include "tests/smsadmin/win/sms_win_support.h"

#include <gtest/gtest.h>

#include "tests/support/win32/screenshot.h"
#include "ui/framework.h"
#include "util/cp1250.h"

namespace {

// The windows register their classes by the administrator's rule, as
// tgsms.exe sets it before it makes any window.
class AdministratorClasses : public testing::Environment {
public:
    void SetUp() override { ui::classRegistration = ui::ClassRegistration::flagged; }
};

testing::Environment* const administratorClasses =
    testing::AddGlobalTestEnvironment(new AdministratorClasses);

} // namespace

std::string ansi(const char* utf8) {
    return cp1250::fromUtf8(utf8);
}

void shoot(HWND window, const std::string& name) {
    SetWindowPos(window, HWND_TOP, 40, 40, 0, 0, SWP_NOSIZE | SWP_SHOWWINDOW);
    UpdateWindow(window);
    pumpUntil([] { return false; }, 300); // let the system draw caption and menu
    std::string path;
    EXPECT_TRUE(tgtest::saveWindowScreenshot(window, name, &path)) << path;
}
