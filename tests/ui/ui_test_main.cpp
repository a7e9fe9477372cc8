// Test entry of the window framework tests: common controls initialised, the
// framework's module set, and a crash ends the process instead of opening
// the platform's crash dialog (which would wait for a user).
#include <windows.h>

#include <commctrl.h>
#include <gtest/gtest.h>

#include "tests/support/harness.h"
#include "ui/framework.h"

int main(int argc, char** argv) {
    tgtest::installCrashGuard();
    INITCOMMONCONTROLSEX controls = {sizeof controls, ICC_WIN95_CLASSES | ICC_BAR_CLASSES};
    InitCommonControlsEx(&controls);
    ui::instance = GetModuleHandleA(nullptr);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
