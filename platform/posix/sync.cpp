#include "platform/sync.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <new>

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
    if (impl_ == nullptr)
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

Event::~Event() {
    destroy();
}

bool Event::create(bool initiallySet) {
    if (impl_ == nullptr) {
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
        e->signalled.wait(guard, [e] { return e->set; });
    } else if (!e->signalled.wait_for(guard, std::chrono::milliseconds(timeoutMs),
                                      [e] { return e->set; })) {
        return false;
    }
    e->set = false;
    return true;
}

} // namespace plat
