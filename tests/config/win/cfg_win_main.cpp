// Test entry of the tg500cfg.exe window tests: a crash ends the process at
// once, the framework loads its resources from this executable (which links
// the program's resource script).
#include <windows.h>

#include <commctrl.h>
#include <gtest/gtest.h>

#include "tests/support/harness.h"
#include "ui/framework.h"

int main(int argc, char** argv) {
    tgtest::installCrashGuard();
    INITCOMMONCONTROLSEX controls = {sizeof controls, ICC_WIN95_CLASSES};
    InitCommonControlsEx(&controls);
    ui::instance = GetModuleHandleA(nullptr);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
