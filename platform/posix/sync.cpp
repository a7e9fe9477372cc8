#include "platform/sync.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <new>

namespace plat {

CriticalSection::~CriticalSection() { destroy(); }

bool CriticalSection::create() {
    if (impl_)
        return true;
    impl_ = new (std::nothrow) std::recursive_mutex();
    return impl_ != nullptr;
}

void CriticalSection::destroy() {
    delete static_cast<std::recursive_mutex*>(impl_);
    impl_ = nullptr;
}

void CriticalSection::lock() {
    if (impl_)
        static_cast<std::recursive_mutex*>(impl_)->lock();
}

void CriticalSection::unlock() {
    if (impl_)
        static_cast<std::recursive_mutex*>(impl_)->unlock();
}

namespace {
struct EventImpl {
    std::mutex mutex;
    std::condition_variable cv;
    bool signalled = false;
};
} // namespace

Event::~Event() { destroy(); }

bool Event::create(bool initiallySet) {
    if (impl_)
        return true;
    auto* e = new (std::nothrow) EventImpl();
    if (!e)
        return false;
    e->signalled = initiallySet;
    impl_ = e;
    return true;
}

void Event::destroy() {
    delete static_cast<EventImpl*>(impl_);
    impl_ = nullptr;
}

void Event::set() {
    auto* e = static_cast<EventImpl*>(impl_);
    if (!e)
        return;
    {
        std::lock_guard<std::mutex> g(e->mutex);
        e->signalled = true;
    }
    e->cv.notify_one();
}

void Event::reset() {
    auto* e = static_cast<EventImpl*>(impl_);
    if (!e)
        return;
    std::lock_guard<std::mutex> g(e->mutex);
    e->signalled = false;
}

bool Event::wait(uint32_t timeoutMs) {
    auto* e = static_cast<EventImpl*>(impl_);
    if (!e)
        return false;
    std::unique_lock<std::mutex> g(e->mutex);
    auto ready = [e] { return e->signalled; };
    if (timeoutMs == kInfinite)
        e->cv.wait(g, ready);
    else if (!e->cv.wait_for(g, std::chrono::milliseconds(timeoutMs), ready))
        return false;
    e->signalled = false; // auto-reset
    return true;
}

} // namespace plat
