// MessageQueue stand-in for a window. Every queue gets a handle value that is
// never issued again, and the registry maps live handles to queues, so a post
// to a destroyed queue finds nothing and fails.
//
// Posting is the hot path (one post per socket notification, from every
// client connection): posts hold the registry lock shared, so they do not
// wait for each other there, and the messages themselves are guarded by a
// spin lock held only for one push or pop. Only a waiter that found the queue
// empty sleeps, on a mutex and condition variable that a post touches only
// when someone sleeps.
#include "platform/message.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <new>
#include <shared_mutex>
#include <thread>
#include <unordered_map>

namespace plat {

namespace {

inline void cpuRelax() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
}

// A run of equal messages posted one after another is kept as one entry with
// a count: the order is the same, and a busy poster of one message neither
// allocates nor makes discard walk a long queue.
struct Run {
    QueuedMessage message;
    size_t count;
};

bool same(const QueuedMessage& a, const QueuedMessage& b) {
    return a.message == b.message && a.wParam == b.wParam && a.lParam == b.lParam;
}

struct QueueImpl {
    // Sequentially consistent, like `sleepers`: a post that sees no sleeper
    // has pushed before any later sleeper looks (see wait).
    std::atomic_flag busy = ATOMIC_FLAG_INIT;
    std::deque<Run> messages; // under busy
    std::mutex sleepLock;
    std::condition_variable posted;
    std::atomic<int> sleepers{0};

    // Held for one push or pop: a short spin almost always gets it; yielding
    // at once would cost a system call per contended post.
    void lock() {
        while (busy.test_and_set()) {
            for (int spins = 0; busy.test(); ++spins) {
                if (spins < 100)
                    cpuRelax();
                else
                    std::this_thread::yield();
            }
        }
    }
    void unlock() { busy.clear(); }
    bool take(QueuedMessage* out) {
        lock();
        bool got = !messages.empty();
        if (got) {
            if (out != nullptr)
                *out = messages.front().message;
            if (--messages.front().count == 0)
                messages.pop_front();
        }
        unlock();
        return got;
    }
};

struct Registry {
    std::shared_mutex lock;
    std::unordered_map<uintptr_t, QueueImpl*> queues;
    uintptr_t next = 1;
};

Registry& registry() {
    static Registry* r = new Registry; // outlives queues destroyed at exit
    return *r;
}

} // namespace

MessageQueue::MessageQueue() : handle_(nullptr), impl_(new QueueImpl) {
    Registry& r = registry();
    std::lock_guard<std::shared_mutex> guard(r.lock);
    uintptr_t id = r.next++;
    r.queues.emplace(id, static_cast<QueueImpl*>(impl_));
    handle_ = reinterpret_cast<WindowHandle>(id);
}

MessageQueue::~MessageQueue() {
    {
        Registry& r = registry();
        std::lock_guard<std::shared_mutex> guard(r.lock);
        r.queues.erase(reinterpret_cast<uintptr_t>(handle_));
    }
    delete static_cast<QueueImpl*>(impl_);
}

// A sleeper counts itself, then looks once more before it sleeps: a post
// either finds it counted (and wakes it under sleepLock) or pushed before
// that last look.
bool MessageQueue::wait(QueuedMessage* out, uint32_t timeoutMs) {
    QueueImpl* q = static_cast<QueueImpl*>(impl_);
    if (q->take(out))
        return true;
    if (timeoutMs == 0)
        return false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    std::unique_lock<std::mutex> guard(q->sleepLock);
    for (;;) {
        q->sleepers.fetch_add(1);
        bool got = q->take(out);
        if (!got && q->posted.wait_until(guard, deadline) == std::cv_status::timeout) {
            q->sleepers.fetch_sub(1);
            return q->take(out);
        }
        q->sleepers.fetch_sub(1);
        if (got || q->take(out))
            return true;
    }
}

size_t MessageQueue::discard(uint32_t message) {
    QueueImpl* q = static_cast<QueueImpl*>(impl_);
    size_t removed = 0;
    q->lock();
    auto kept = std::remove_if(q->messages.begin(), q->messages.end(), [&](const Run& r) {
        if (r.message.message != message)
            return false;
        removed += r.count;
        return true;
    });
    q->messages.erase(kept, q->messages.end());
    q->unlock();
    return removed;
}

bool postMessage(WindowHandle window, uint32_t message, uintptr_t wParam, intptr_t lParam) {
    if (window == nullptr)
        return false;
    Registry& r = registry();
    // The registry lock is held until any sleeper is told, so the queue
    // cannot be destroyed in between.
    std::shared_lock<std::shared_mutex> guard(r.lock);
    auto found = r.queues.find(reinterpret_cast<uintptr_t>(window));
    if (found == r.queues.end())
        return false;
    QueueImpl* q = found->second;
    const QueuedMessage m{message, wParam, lParam};
    q->lock();
    bool queued = true;
    if (!q->messages.empty() && same(q->messages.back().message, m)) {
        ++q->messages.back().count;
    } else {
        try {
            q->messages.push_back(Run{m, 1});
        } catch (const std::bad_alloc&) {
            queued = false;
        }
    }
    q->unlock();
    if (queued && q->sleepers.load() > 0) {
        std::lock_guard<std::mutex> sleepGuard(q->sleepLock);
        q->posted.notify_all();
    }
    return queued;
}

} // namespace plat
