// Threads with a requested stack size. Sanitizer builds raise the floor
// (TG_MIN_STACK_BYTES) because instrumented frames are much larger.
#pragma once
#include <cstddef>
#include <cstdint>

namespace plat {

using ThreadFn = void (*)(void* arg);

struct ThreadHandle {
    void* impl = nullptr;
    explicit operator bool() const { return impl != nullptr; }
};

// Starts fn(arg) on a new thread. With out == nullptr the thread is detached;
// otherwise *out must later go to joinThread (or releaseThread to detach).
bool startThread(ThreadFn fn, void* arg, size_t stackBytes, ThreadHandle* out);
bool threadFinished(const ThreadHandle& thread);
void joinThread(ThreadHandle& thread);
void releaseThread(ThreadHandle& thread);
// Stable id of the calling thread (for tests and assertions).
uint64_t currentThreadId();

} // namespace plat
