// Test entry of the tgsms.exe window tests: a crash ends the process at once,
// the framework loads its resources from this executable (which links the
// program's resource script) and registers classes as the administrator does.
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
    ui::classRegistration = ui::ClassRegistration::flagged;
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
