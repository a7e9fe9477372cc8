#include "tests/smsadmin/win/sms_win_support.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "tests/support/win32/screenshot.h"
#include "util/cp1250.h"

std::string ansi(const char* utf8) {
    return cp1250::fromUtf8(utf8);
}

std::string windowText(HWND hwnd) {
    char buffer[2048];
    const int n = GetWindowTextA(hwnd, buffer, sizeof buffer);
    return std::string(buffer, n > 0 ? static_cast<size_t>(n) : 0);
}

std::string itemText(HWND dialog, int id) {
    return windowText(GetDlgItem(dialog, id));
}

void pumpMessages() {
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
}

bool pumpUntil(const std::function<bool()>& done, uint32_t timeoutMs) {
    const ULONGLONG end = GetTickCount64() + timeoutMs;
    for (;;) {
        pumpMessages();
        if (done()) {
            return true;
        }
        if (GetTickCount64() >= end) {
            return false;
        }
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_ALLINPUT);
    }
}

namespace {

DialogAnswer* answering = nullptr;

BOOL CALLBACK collectStatic(HWND child, LPARAM param) {
    char cls[32];
    GetClassNameA(child, cls, sizeof cls);
    const std::string text = windowText(child);
    auto* longest = reinterpret_cast<std::string*>(param);
    if (lstrcmpiA(cls, "Static") == 0 && text.size() > longest->size()) {
        *longest = text;
    }
    return TRUE;
}

} // namespace

DialogAnswer::DialogAnswer(int answer, std::function<void(HWND)> action)
    : button(answer), act(std::move(action)), previous_(answering) {
    answering = this;
    hook_ = SetWindowsHookExA(WH_CBT, &DialogAnswer::hook, nullptr, GetCurrentThreadId());
}

DialogAnswer::~DialogAnswer() {
    UnhookWindowsHookEx(hook_);
    answering = previous_;
}

void DialogAnswer::press(HWND dialog, int id) {
    PostMessageA(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED),
                 reinterpret_cast<LPARAM>(GetDlgItem(dialog, id)));
}

LRESULT CALLBACK DialogAnswer::hook(int code, WPARAM wParam, LPARAM lParam) {
    if (code == HCBT_ACTIVATE && answering != nullptr) {
        auto dialog = reinterpret_cast<HWND>(wParam);
        char cls[32];
        GetClassNameA(dialog, cls, sizeof cls);
        if (lstrcmpA(cls, "#32770") == 0 &&
            std::find(answering->handled_.begin(), answering->handled_.end(), dialog) ==
                answering->handled_.end()) {
            answering->handled_.push_back(dialog);
            SeenDialog seen;
            seen.caption = windowText(dialog);
            EnumChildWindows(dialog, &collectStatic, reinterpret_cast<LPARAM>(&seen.text));
            answering->seen.push_back(seen);
            if (answering->act) {
                answering->act(dialog);
            } else {
                press(dialog, answering->button);
            }
        }
    }
    return CallNextHookEx(nullptr, code, wParam, lParam);
}

void shoot(HWND window, const std::string& name) {
    SetWindowPos(window, HWND_TOP, 40, 40, 0, 0, SWP_NOSIZE | SWP_SHOWWINDOW);
    UpdateWindow(window);
    pumpUntil([] { return false; }, 300); // let the system draw caption and menu
    std::string path;
    EXPECT_TRUE(tgtest::saveWindowScreenshot(window, name, &path)) << path;
}
