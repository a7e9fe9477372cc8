#include "platform/thread.h"

#include <atomic>
#include <climits>
#include <new>
#include <pthread.h>
#include <unistd.h>

namespace plat {

namespace {

// The Win32 build asks for 8192 bytes as the committed part of a stack whose
// reservation is the program's default (1 MiB), so a small request there never
// means a small stack. Here the request is the whole stack: keep a floor that
// ordinary library calls (formatting, allocation) fit in.
constexpr size_t kStackFloor = 64 * 1024;

struct ThreadImpl {
    pthread_t thread{};
    ThreadFn fn = nullptr;
    void* arg = nullptr;
    std::atomic<bool> finished{false};
    // The thread and a joinable handle each hold a reference.
    std::atomic<int> refs{1};
};

void drop(ThreadImpl* t) {
    if (t->refs.fetch_sub(1, std::memory_order_acq_rel) == 1)
        delete t;
}

void* entry(void* p) {
    ThreadImpl* t = static_cast<ThreadImpl*>(p);
    t->fn(t->arg);
    t->finished.store(true, std::memory_order_release);
    drop(t);
    return nullptr;
}

size_t stackSizeFor(size_t requested) {
    size_t size = requested;
    if (size < kStackFloor)
        size = kStackFloor;
    long minimum = sysconf(_SC_THREAD_STACK_MIN);
    if (minimum > 0 && size < static_cast<size_t>(minimum))
        size = static_cast<size_t>(minimum);
    if (size < static_cast<size_t>(PTHREAD_STACK_MIN))
        size = static_cast<size_t>(PTHREAD_STACK_MIN);
#ifdef TG_MIN_STACK_BYTES
    if (size < static_cast<size_t>(TG_MIN_STACK_BYTES))
        size = static_cast<size_t>(TG_MIN_STACK_BYTES);
#endif
    long page = sysconf(_SC_PAGESIZE);
    if (page > 0)
        size = (size + static_cast<size_t>(page) - 1) / static_cast<size_t>(page) *
               static_cast<size_t>(page);
    return size;
}

} // namespace

bool startThread(ThreadFn fn, void* arg, size_t stackBytes, ThreadHandle* out) {
    if (out != nullptr)
        out->impl = nullptr;
    if (fn == nullptr)
        return false;
    ThreadImpl* t = new (std::nothrow) ThreadImpl;
    if (t == nullptr)
        return false;
    t->fn = fn;
    t->arg = arg;
    if (out != nullptr)
        t->refs.store(2, std::memory_order_relaxed);
    pthread_attr_t attr;
    if (pthread_attr_init(&attr) != 0) {
        delete t;
        return false;
    }
    const bool joinable = out != nullptr;
    bool ok = pthread_attr_setstacksize(&attr, stackSizeFor(stackBytes)) == 0 &&
              pthread_attr_setdetachstate(&attr, joinable ? PTHREAD_CREATE_JOINABLE
                                                          : PTHREAD_CREATE_DETACHED) == 0;
    // A detached thread may run to its end and free t before pthread_create
    // returns: its id goes to a local, and t is not touched again.
    pthread_t id{};
    ok = ok && pthread_create(&id, &attr, entry, t) == 0;
    pthread_attr_destroy(&attr);
    if (!ok) {
        delete t;
        return false;
    }
    if (joinable) {
        t->thread = id; // the handle's reference keeps t alive
        out->impl = t;
    }
    return true;
}

bool threadFinished(const ThreadHandle& thread) {
    if (thread.impl == nullptr)
        return true;
    return static_cast<ThreadImpl*>(thread.impl)->finished.load(std::memory_order_acquire);
}

void joinThread(ThreadHandle& thread) {
    ThreadImpl* t = static_cast<ThreadImpl*>(thread.impl);
    if (t == nullptr)
        return;
    pthread_join(t->thread, nullptr);
    thread.impl = nullptr;
    drop(t);
}

void releaseThread(ThreadHandle& thread) {
    ThreadImpl* t = static_cast<ThreadImpl*>(thread.impl);
    if (t == nullptr)
        return;
    pthread_detach(t->thread);
    thread.impl = nullptr;
    drop(t);
}

uint64_t currentThreadId() {
    static std::atomic<uint64_t> next{1};
    thread_local uint64_t id = next.fetch_add(1, std::memory_order_relaxed);
    return id;
}

} // namespace plat
