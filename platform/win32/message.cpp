// MessageQueue as a message-only window: its HWND is a WindowHandle like any
// other, PostMessageA reaches it, and a post after DestroyWindow fails.
// The queue belongs to the thread that made it: wait and destruction run there.
#include "platform/message.h"

#include <windows.h>

namespace plat {

namespace {

const char kClass[] = "TgMessageQueue";

bool registerClass() {
    static const bool registered = [] {
        WNDCLASSA wc = {};
        wc.lpfnWndProc = DefWindowProcA;
        wc.hInstance = GetModuleHandleA(nullptr);
        wc.lpszClassName = kClass;
        return RegisterClassA(&wc) != 0 || GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
    }();
    return registered;
}

} // namespace

MessageQueue::MessageQueue() : handle_(nullptr), impl_(nullptr) {
    if (registerClass())
        handle_ = CreateWindowExA(0, kClass, "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                  GetModuleHandleA(nullptr), nullptr);
}

MessageQueue::~MessageQueue() {
    if (handle_ != nullptr)
        DestroyWindow(static_cast<HWND>(handle_));
}

bool MessageQueue::wait(QueuedMessage* out, uint32_t timeoutMs) {
    HWND window = static_cast<HWND>(handle_);
    if (window == nullptr)
        return false;
    ULONGLONG deadline = GetTickCount64() + timeoutMs;
    for (;;) {
        MSG msg;
        if (PeekMessageA(&msg, window, 0, 0, PM_REMOVE)) {
            if (out != nullptr)
                *out = QueuedMessage{msg.message, static_cast<uintptr_t>(msg.wParam),
                                     static_cast<intptr_t>(msg.lParam)};
            return true;
        }
        ULONGLONG now = GetTickCount64();
        if (now >= deadline)
            return false;
        // Wakes on messages posted after the peek above.
        MsgWaitForMultipleObjects(0, nullptr, FALSE, static_cast<DWORD>(deadline - now),
                                  QS_POSTMESSAGE | QS_ALLPOSTMESSAGE);
    }
}

size_t MessageQueue::discard(uint32_t message) {
    HWND window = static_cast<HWND>(handle_);
    size_t removed = 0;
    MSG msg;
    while (window != nullptr && PeekMessageA(&msg, window, message, message, PM_REMOVE))
        ++removed;
    return removed;
}

bool postMessage(WindowHandle window, uint32_t message, uintptr_t wParam, intptr_t lParam) {
    if (window == nullptr)
        return false;
    return PostMessageA(static_cast<HWND>(window), message, static_cast<WPARAM>(wParam),
                        static_cast<LPARAM>(lParam)) != 0;
}

} // namespace plat
