#include "tests/ui/ui_support.h"

#include <algorithm>

#include "util/cp1250.h"

std::string ansi(const char* utf8) {
    return cp1250::fromUtf8(utf8);
}

std::string windowText(HWND hwnd) {
    char buffer[512];
    int n = GetWindowTextA(hwnd, buffer, sizeof buffer);
    return std::string(buffer, n > 0 ? static_cast<size_t>(n) : 0);
}

LRESULT RecordingWindow::handleMessage(const MMSG& msg) {
    if (!gotFirst) {
        gotFirst = true;
        firstMessage = msg.message;
        hwndAtFirstMessage = hwnd;
    }
    return MWINDOW::handleMessage(msg);
}

LRESULT RecordingWindow::defaultMessage(const MMSG& msg) {
    defaults.push_back(msg.message);
    return MWINDOW::defaultMessage(msg);
}

void RecordingWindow::fillClass(WNDCLASSEXA& record) {
    ++fillClassCalls;
    if (spoilClass)
        record.cbSize = 0;
}

void RecordingWindow::onPaint(HDC dc) {
    calls.push_back("onPaint");
    paintDc = dc;
}

void RecordingWindow::onCommand(HWND control, unsigned id, unsigned code) {
    calls.push_back("onCommand");
    commandControl = control;
    commandId = id;
    commandCode = code;
}

bool RecordingWindow::sawDefault(UINT message) const {
    return std::find(defaults.begin(), defaults.end(), message) != defaults.end();
}

namespace {

BoxAnswer* answering = nullptr;

BOOL CALLBACK collectStatic(HWND child, LPARAM param) {
    char cls[32];
    GetClassNameA(child, cls, sizeof cls);
    std::string text = windowText(child);
    auto* longest = reinterpret_cast<std::string*>(param);
    if (lstrcmpiA(cls, "Static") == 0 && text.size() > longest->size())
        *longest = text;
    return TRUE;
}

} // namespace

BoxAnswer::BoxAnswer(int button) : button_(button) {
    answering = this;
    hook_ = SetWindowsHookExA(WH_CBT, &BoxAnswer::hook, nullptr, GetCurrentThreadId());
}

BoxAnswer::~BoxAnswer() {
    UnhookWindowsHookEx(hook_);
    answering = nullptr;
}

LRESULT CALLBACK BoxAnswer::hook(int code, WPARAM wParam, LPARAM lParam) {
    if (code == HCBT_ACTIVATE && answering != nullptr) {
        auto box = reinterpret_cast<HWND>(wParam);
        char cls[32];
        GetClassNameA(box, cls, sizeof cls);
        if (lstrcmpA(cls, "#32770") == 0) {
            ++answering->boxes;
            answering->caption = windowText(box);
            answering->text.clear();
            EnumChildWindows(box, &collectStatic, reinterpret_cast<LPARAM>(&answering->text));
            answering->owner = GetWindow(box, GW_OWNER);
            PostMessageA(box, WM_COMMAND, MAKEWPARAM(answering->button_, BN_CLICKED), 0);
        }
    }
    return CallNextHookEx(nullptr, code, wParam, lParam);
}

void pumpMessages() {
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
}
