// Test entry of a program's in-process window tests: a crash ends the process
// at once, the framework loads its resources from this executable (which
// links the program's resource script). Not part of tg_testsupport: only
// tests on the ui framework take it, as TG_WIN_TEST_MAIN.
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
