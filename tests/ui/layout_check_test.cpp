// The picture tests' layout check (tests/support/win32/layout.h) finds what
// it is there to find: a cut label, a cut check box and a control partly
// outside its parent; whole controls give no problem.
#include <windows.h>

#include <gtest/gtest.h>

#include "tests/support/win32/layout.h"
#include "ui/framework.h"

namespace {

HWND child(HWND parent, const char* cls, const char* text, DWORD style, int x, int width) {
    HWND w = CreateWindowExA(0, cls, text, WS_CHILD | WS_VISIBLE | style, x, 10, width, 20, parent,
                             nullptr, ui::instance, nullptr);
    SendMessageA(w, WM_SETFONT, reinterpret_cast<WPARAM>(GetStockObject(DEFAULT_GUI_FONT)), 0);
    return w;
}

} // namespace

TEST(LayoutCheck, FindsCutTextsAndControlsOutsideTheirParent) {
    HWND parent = CreateWindowExA(0, "STATIC", "", WS_POPUP | WS_VISIBLE, 0, 0, 300, 100, nullptr,
                                  nullptr, ui::instance, nullptr);
    ASSERT_NE(parent, nullptr);
    child(parent, "STATIC", "&OK", SS_LEFT, 0, 100);
    child(parent, "BUTTON", "Yes", BS_AUTOCHECKBOX, 100, 80);
    EXPECT_TRUE(tgtest::layoutProblems(parent).empty());

    HWND label =
        child(parent, "STATIC", "A label far longer than its place", SS_LEFTNOWORDWRAP, 0, 30);
    EXPECT_EQ(tgtest::layoutProblems(parent).size(), 1u);
    DestroyWindow(label);
    HWND box = child(parent, "BUTTON", "A check box with a long text", BS_AUTOCHECKBOX, 0, 40);
    EXPECT_EQ(tgtest::layoutProblems(parent).size(), 1u);
    DestroyWindow(box);
    child(parent, "BUTTON", "Go", BS_PUSHBUTTON, 280, 60);
    const std::vector<std::string> problems = tgtest::layoutProblems(parent);
    ASSERT_EQ(problems.size(), 1u);
    EXPECT_NE(problems[0].find("outside"), std::string::npos) << problems[0];
    DestroyWindow(parent);
}
