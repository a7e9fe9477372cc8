/*
 * Starts threads and manages their handles. startThread passes function and argument in a
 * heap-made Start, which entry copies and frees before it calls the function. A handle given out
 * through out must be given up once, by joinThread, which waits, or by releaseThread, which lets
 * the thread run on; both clear it, so a repeated call does nothing.
 */
#include "platform/thread.h"

#include <windows.h>

#include <new>

namespace plat {

namespace {

struct Start {
    ThreadFn fn;
    void* arg;
};

DWORD WINAPI entry(void* p) {
    Start s = *static_cast<Start*>(p);
    delete static_cast<Start*>(p);
    s.fn(s.arg);
    return 0;
}

} // namespace

// The size is the stack's committed part; its reservation is the program's
// default, as for the threads the original design makes.
bool startThread(ThreadFn fn, void* arg, size_t stackBytes, ThreadHandle* out) {
    if (out != nullptr)
        out->impl = nullptr;
    if (fn == nullptr)
        return false;
    Start* s = new (std::nothrow) Start{fn, arg};
    if (s == nullptr)
        return false;
    DWORD id = 0;
    HANDLE t = CreateThread(nullptr, stackBytes, entry, s, 0, &id);
    if (t == nullptr) {
        // entry never ran, so Start is still ours to free; after a successful CreateThread it
        // belongs to the new thread.
        delete s;
        return false;
    }
    if (out == nullptr)
        CloseHandle(t);
    else
        out->impl = t;
    return true;
}

bool threadFinished(const ThreadHandle& thread) {
    if (thread.impl == nullptr)
        return true;
    return WaitForSingleObject(thread.impl, 0) == WAIT_OBJECT_0;
}

void joinThread(ThreadHandle& thread) {
    if (thread.impl == nullptr)
        return;
    WaitForSingleObject(thread.impl, INFINITE);
    CloseHandle(thread.impl);
    thread.impl = nullptr;
}

void releaseThread(ThreadHandle& thread) {
    if (thread.impl != nullptr)
        CloseHandle(thread.impl);
    thread.impl = nullptr;
}

uint64_t currentThreadId() {
    return GetCurrentThreadId();
}

} // namespace plat
