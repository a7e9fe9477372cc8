#include "platform/sync.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <new>
#include <pthread.h>

namespace plat {

namespace {

struct EventImpl {
    std::mutex lock;
    std::condition_variable signalled;
    bool set = false;
};

EventImpl* ev(void* p) {
    return static_cast<EventImpl*>(p);
}

} // namespace

CriticalSection::~CriticalSection() {
    destroy();
}

bool CriticalSection::create() {
    if (impl_ == nullptr && !syncCreationFails())
        impl_ = new (std::nothrow) std::recursive_mutex;
    return impl_ != nullptr;
}

void CriticalSection::destroy() {
    delete static_cast<std::recursive_mutex*>(impl_);
    impl_ = nullptr;
}

void CriticalSection::lock() {
    if (impl_ != nullptr)
        static_cast<std::recursive_mutex*>(impl_)->lock();
}

void CriticalSection::unlock() {
    if (impl_ != nullptr)
        static_cast<std::recursive_mutex*>(impl_)->unlock();
}

bool CriticalSection::try_lock() {
    return impl_ == nullptr || static_cast<std::recursive_mutex*>(impl_)->try_lock();
}

SharedLock::~SharedLock() {
    destroy();
}

bool SharedLock::create() {
    if (impl_ != nullptr)
        return true;
    if (syncCreationFails())
        return false;
    auto* rw = new (std::nothrow) pthread_rwlock_t;
    if (rw == nullptr)
        return false;
    pthread_rwlockattr_t attr;
    bool ok = pthread_rwlockattr_init(&attr) == 0;
    // glibc prefers readers by default, which lets readers starve a writer.
    ok = ok &&
         pthread_rwlockattr_setkind_np(&attr, PTHREAD_RWLOCK_PREFER_WRITER_NONRECURSIVE_NP) == 0;
    ok = ok && pthread_rwlock_init(rw, &attr) == 0;
    pthread_rwlockattr_destroy(&attr);
    if (!ok) {
        delete rw;
        return false;
    }
    impl_ = rw;
    return true;
}

void SharedLock::destroy() {
    if (impl_ == nullptr)
        return;
    auto* rw = static_cast<pthread_rwlock_t*>(impl_);
    impl_ = nullptr;
    pthread_rwlock_destroy(rw);
    delete rw;
}

void SharedLock::lock() {
    if (impl_ != nullptr)
        pthread_rwlock_wrlock(static_cast<pthread_rwlock_t*>(impl_));
}

void SharedLock::unlock() {
    if (impl_ != nullptr)
        pthread_rwlock_unlock(static_cast<pthread_rwlock_t*>(impl_));
}

void SharedLock::lock_shared() {
    if (impl_ != nullptr)
        pthread_rwlock_rdlock(static_cast<pthread_rwlock_t*>(impl_));
}

void SharedLock::unlock_shared() {
    if (impl_ != nullptr)
        pthread_rwlock_unlock(static_cast<pthread_rwlock_t*>(impl_));
}

Event::~Event() {
    destroy();
}

bool Event::create(bool initiallySet) {
    if (impl_ == nullptr) {
        if (syncCreationFails())
            return false;
        impl_ = new (std::nothrow) EventImpl;
        if (impl_ == nullptr)
            return false;
    }
    ev(impl_)->set = initiallySet;
    return true;
}

void Event::destroy() {
    delete ev(impl_);
    impl_ = nullptr;
}

void Event::set() {
    if (impl_ == nullptr)
        return;
    // Notified under the lock: a waiter that wakes may destroy the event at
    // once, so nothing of it may be touched after the lock is released.
    // Auto-reset: one waiter takes the signal.
    std::lock_guard<std::mutex> guard(ev(impl_)->lock);
    // The flag outlives the notification, so a set with nobody waiting is kept for the next wait.
    // Two sets before that wait count as one.
    ev(impl_)->set = true;
    ev(impl_)->signalled.notify_one();
}

void Event::reset() {
    if (impl_ == nullptr)
        return;
    std::lock_guard<std::mutex> guard(ev(impl_)->lock);
    ev(impl_)->set = false;
}

bool Event::wait(uint32_t timeoutMs) {
    if (impl_ == nullptr)
        return false;
    EventImpl* e = ev(impl_);
    std::unique_lock<std::mutex> guard(e->lock);
    if (timeoutMs == kInfinite) {
        // The predicate is tested before sleeping and after each wake-up, so an earlier set
        // returns at once and a spurious wake-up goes back to waiting.
        e->signalled.wait(guard, [e] { return e->set; });
    } else if (!e->signalled.wait_for(guard, std::chrono::milliseconds(timeoutMs),
                                      [e] { return e->set; })) {
        return false;
    }
    // Consumed while the lock is still held, so no second waiter can return on the same signal.
    e->set = false;
    return true;
}

} // namespace plat
