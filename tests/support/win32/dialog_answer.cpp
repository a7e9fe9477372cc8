/*
 * Answers modal dialogs from inside the thread that shows them. While a DialogAnswer lives, its
 * thread hook records each new dialog's caption, longest static text and owner, then runs the
 * caller's action or posts a button click. The hook procedure gets no user data, so it finds its
 * object through one shared pointer, which the constructor saves and the destructor restores.
 * Nested answerers must therefore end in reverse order of creation.
 */
#include "tests/support/win32/dialog_answer.h"

#include <algorithm>

namespace tgtest {

// Room for the longest texts the programs show (whole messages in edit boxes).
std::string windowText(HWND hwnd) {
    char buffer[2048];
    int n = GetWindowTextA(hwnd, buffer, sizeof buffer);
    // The returned length bounds the string, so a failed call gives an empty one.
    return std::string(buffer, n > 0 ? static_cast<size_t>(n) : 0);
}

std::string itemText(HWND dialog, int id) {
    char buffer[2048] = {};
    GetDlgItemTextA(dialog, id, buffer, sizeof buffer);
    return buffer;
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
        // Tested after pumping and before the deadline, so even a timeout of 0 handles the pending
        // messages and asks once.
        if (done())
            return true;
        if (GetTickCount64() >= end)
            return false;
        // Sleeps until a message arrives, but at most 20 ms, so that done() also notices changes
        // that come without a message.
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_ALLINPUT);
    }
}

namespace {

DialogAnswer* answering = nullptr;

BOOL CALLBACK collectStatic(HWND child, LPARAM param) {
    char cls[32];
    GetClassNameA(child, cls, sizeof cls);
    std::string text = windowText(child);
    auto* longest = reinterpret_cast<std::string*>(param);
    // A message box's icon is a Static too, so the class alone does not identify the message.
    if (lstrcmpiA(cls, "Static") == 0 && text.size() > longest->size())
        *longest = text;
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
    // Posted, not sent: the hook calls this during activation, and the click waits in the queue
    // until the dialog handles messages.
    PostMessageA(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED),
                 reinterpret_cast<LPARAM>(GetDlgItem(dialog, id)));
}

void DialogAnswer::chooseFile(HWND dialog, const std::string& path) {
    // The explorer-style dialog's file name box (cmb13, or edt1 in older ones).
    if (GetDlgItem(dialog, 0x47c) != nullptr)
        SetDlgItemTextA(dialog, 0x47c, path.c_str());
    else
        SetDlgItemTextA(dialog, 0x480, path.c_str());
    press(dialog, IDOK);
}

std::string DialogAnswer::describe() const {
    if (seen.empty())
        return "no dialog";
    std::string out;
    for (const SeenDialog& d : seen)
        out += (out.empty() ? "" : "; ") + d.caption + " / " + d.text;
    return out;
}

LRESULT CALLBACK DialogAnswer::hook(int code, WPARAM wParam, LPARAM lParam) {
    if (code == HCBT_ACTIVATE && answering != nullptr) {
        auto dialog = reinterpret_cast<HWND>(wParam);
        char cls[32];
        GetClassNameA(dialog, cls, sizeof cls);
        // A dialog can be activated again while it is open (another program's
        // window took the focus meanwhile): it is answered once.
        if (lstrcmpA(cls, "#32770") == 0 &&
            std::find(answering->handled_.begin(), answering->handled_.end(), dialog) ==
                answering->handled_.end()) {
            // Marked before act runs, since act may pump messages and activate the dialog again.
            answering->handled_.push_back(dialog);
            SeenDialog seen;
            seen.caption = windowText(dialog);
            EnumChildWindows(dialog, &collectStatic, reinterpret_cast<LPARAM>(&seen.text));
            seen.owner = GetWindow(dialog, GW_OWNER);
            answering->seen.push_back(seen);
            if (answering->act)
                answering->act(dialog);
            else
                press(dialog, answering->button);
        }
    }
    // A nonzero result would prevent the activation, so the next hook's answer is passed on.
    return CallNextHookEx(nullptr, code, wParam, lParam);
}

} // namespace tgtest
