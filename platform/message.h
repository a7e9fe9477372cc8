// Posting a message to a window of the user-interface thread.
// On Win32 a WindowHandle is an HWND and postMessage is PostMessageA.
// MessageQueue is a stand-in window for native programs and tests: it owns a
// handle that postMessage accepts on every platform, and a posted message to a
// destroyed queue fails instead of touching freed memory.
#pragma once
#include <cstddef>
#include <cstdint>

namespace plat {

using WindowHandle = void*;

bool postMessage(WindowHandle window, uint32_t message, uintptr_t wParam, intptr_t lParam);

struct QueuedMessage {
    uint32_t message;
    uintptr_t wParam;
    intptr_t lParam;
};

class MessageQueue {
public:
    MessageQueue();
    ~MessageQueue();
    MessageQueue(const MessageQueue&) = delete;
    MessageQueue& operator=(const MessageQueue&) = delete;

    WindowHandle handle() const { return handle_; }
    // Takes the oldest message, waiting at most timeoutMs; false on time-out.
    bool wait(QueuedMessage* out, uint32_t timeoutMs);
    // Removes every queued message numbered `message` at once, for a reader
    // that has already done what they announce; returns how many.
    size_t discard(uint32_t message);

private:
    WindowHandle handle_;
    void* impl_;
};

} // namespace plat
