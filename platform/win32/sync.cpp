#include "platform/sync.h"

#include <windows.h>

#include <new>

namespace plat {

CriticalSection::~CriticalSection() {
    destroy();
}

bool CriticalSection::create() {
    if (impl_ != nullptr)
        return true;
    if (syncCreationFails())
        return false;
    CRITICAL_SECTION* cs = new (std::nothrow) CRITICAL_SECTION;
    if (cs == nullptr)
        return false;
    InitializeCriticalSection(cs);
    impl_ = cs;
    return true;
}

void CriticalSection::destroy() {
    if (impl_ == nullptr)
        return;
    CRITICAL_SECTION* cs = static_cast<CRITICAL_SECTION*>(impl_);
    impl_ = nullptr;
    DeleteCriticalSection(cs);
    delete cs;
}

// The owning thread may enter again; it must then leave as many times.
void CriticalSection::lock() {
    if (impl_ != nullptr)
        EnterCriticalSection(static_cast<CRITICAL_SECTION*>(impl_));
}

void CriticalSection::unlock() {
    if (impl_ != nullptr)
        LeaveCriticalSection(static_cast<CRITICAL_SECTION*>(impl_));
}

bool CriticalSection::try_lock() {
    return impl_ == nullptr || TryEnterCriticalSection(static_cast<CRITICAL_SECTION*>(impl_)) != 0;
}

SharedLock::~SharedLock() {
    destroy();
}

// A slim reader-writer lock: waiting exclusive lockers are served before new
// shared ones in practice, and it needs no clean-up beyond its memory.
bool SharedLock::create() {
    if (impl_ != nullptr)
        return true;
    if (syncCreationFails())
        return false;
    SRWLOCK* rw = new (std::nothrow) SRWLOCK;
    if (rw == nullptr)
        return false;
    InitializeSRWLock(rw);
    impl_ = rw;
    return true;
}

void SharedLock::destroy() {
    delete static_cast<SRWLOCK*>(impl_);
    impl_ = nullptr;
}

// Unlike CriticalSection this does not nest: a thread that already holds the lock and asks again
// blocks itself.
void SharedLock::lock() {
    if (impl_ != nullptr)
        AcquireSRWLockExclusive(static_cast<SRWLOCK*>(impl_));
}

void SharedLock::unlock() {
    if (impl_ != nullptr)
        ReleaseSRWLockExclusive(static_cast<SRWLOCK*>(impl_));
}

void SharedLock::lock_shared() {
    if (impl_ != nullptr)
        AcquireSRWLockShared(static_cast<SRWLOCK*>(impl_));
}

void SharedLock::unlock_shared() {
    if (impl_ != nullptr)
        ReleaseSRWLockShared(static_cast<SRWLOCK*>(impl_));
}

Event::~Event() {
    destroy();
}

bool Event::create(bool initiallySet) {
    if (impl_ != nullptr) {
        if (initiallySet)
            SetEvent(impl_);
        else
            ResetEvent(impl_);
        return true;
    }
    if (syncCreationFails())
        return false;
    impl_ = CreateEventA(nullptr, FALSE, initiallySet ? TRUE : FALSE, nullptr);
    return impl_ != nullptr;
}

void Event::destroy() {
    if (impl_ != nullptr)
        CloseHandle(impl_);
    impl_ = nullptr;
}

void Event::set() {
    if (impl_ != nullptr)
        SetEvent(impl_);
}

void Event::reset() {
    if (impl_ != nullptr)
        ResetEvent(impl_);
}

bool Event::wait(uint32_t timeoutMs) {
    if (impl_ == nullptr)
        return false;
    DWORD ms = timeoutMs == kInfinite ? INFINITE : static_cast<DWORD>(timeoutMs);
    return WaitForSingleObject(impl_, ms) == WAIT_OBJECT_0;
}

} // namespace plat
