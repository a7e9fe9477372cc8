#include "platform/thread.h"

#include <atomic>
#include <climits>
#include <new>
#include <pthread.h>
#include <sched.h>

namespace plat {

namespace {
// Shared by the thread and its handle; whichever lets go last frees it.
struct ThreadImpl {
    pthread_t id;
    std::atomic<bool> finished{false};
    std::atomic<int> refs{2};
};

void dropRef(ThreadImpl* impl) {
    if (impl->refs.fetch_sub(1, std::memory_order_acq_rel) == 1)
        delete impl;
}

struct Start {
    ThreadFn fn;
    void* arg;
    ThreadImpl* impl; // null for a detached thread
};

void* entry(void* p) {
    Start s = *static_cast<Start*>(p);
    delete static_cast<Start*>(p);
    s.fn(s.arg);
    if (s.impl) {
        s.impl->finished.store(true, std::memory_order_release);
        dropRef(s.impl);
    }
    return nullptr;
}

size_t stackFor(size_t requested) {
    size_t bytes = requested;
    if (bytes < static_cast<size_t>(PTHREAD_STACK_MIN))
        bytes = PTHREAD_STACK_MIN;
#ifdef TG_MIN_STACK_BYTES
    if (bytes < static_cast<size_t>(TG_MIN_STACK_BYTES))
        bytes = TG_MIN_STACK_BYTES;
#endif
    return bytes;
}
} // namespace

bool startThread(ThreadFn fn, void* arg, size_t stackBytes, ThreadHandle* out) {
    auto* s = new (std::nothrow) Start{fn, arg, nullptr};
    if (!s)
        return false;
    ThreadImpl* impl = nullptr;
    if (out) {
        impl = new (std::nothrow) ThreadImpl();
        if (!impl) {
            delete s;
            return false;
        }
        s->impl = impl;
    }
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, stackFor(stackBytes));
    if (!out)
        pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
    pthread_t id;
    int rc = pthread_create(&id, &attr, entry, s);
    pthread_attr_destroy(&attr);
    if (rc != 0) {
        delete s;
        delete impl;
        return false;
    }
    if (out) {
        impl->id = id;
        out->impl = impl;
    }
    return true;
}

bool threadFinished(const ThreadHandle& thread) {
    auto* impl = static_cast<ThreadImpl*>(thread.impl);
    return !impl || impl->finished.load(std::memory_order_acquire);
}

void joinThread(ThreadHandle& thread) {
    auto* impl = static_cast<ThreadImpl*>(thread.impl);
    if (!impl)
        return;
    pthread_join(impl->id, nullptr);
    dropRef(impl);
    thread.impl = nullptr;
}

void releaseThread(ThreadHandle& thread) {
    auto* impl = static_cast<ThreadImpl*>(thread.impl);
    if (!impl)
        return;
    pthread_detach(impl->id);
    dropRef(impl);
    thread.impl = nullptr;
}

uint64_t currentThreadId() { return static_cast<uint64_t>(pthread_self()); }

} // namespace plat
