// Locks and events. CriticalSection is re-entrant and must be created
// explicitly; lock/unlock do nothing while it is not created, which the
// designs built on it rely on: an owner checks what create() returned and
// does not start what would run unguarded. The locks have the standard
// library's names (lock, unlock, try_lock, lock_shared) so that
// std::lock_guard, std::unique_lock and std::shared_lock hold them for a scope.
#pragma once
#include <cstdint>

namespace plat {

class CriticalSection {
public:
    CriticalSection() = default;
    ~CriticalSection();
    CriticalSection(const CriticalSection&) = delete;
    CriticalSection& operator=(const CriticalSection&) = delete;

    bool create();  // false on allocation failure; a second create is a no-op returning true
    void destroy(); // must not be held by anyone
    bool created() const { return impl_ != nullptr; }
    void lock();
    void unlock();
    // True when the lock is now held (also while not created: there is
    // nothing to wait for then).
    bool try_lock();

private:
    void* impl_ = nullptr;
};

// Reader-writer lock, not re-entrant: any number of shared holders or one
// exclusive holder. A waiting exclusive locker holds back new shared ones, so
// a stream of readers cannot starve a writer. Like CriticalSection it must be
// created explicitly and does nothing while not created.
class SharedLock {
public:
    SharedLock() = default;
    ~SharedLock();
    SharedLock(const SharedLock&) = delete;
    SharedLock& operator=(const SharedLock&) = delete;

    bool create();  // false on failure; a second create is a no-op returning true
    void destroy(); // must not be held by anyone
    bool created() const { return impl_ != nullptr; }
    void lock();
    void unlock();
    void lock_shared();
    void unlock_shared();

private:
    void* impl_ = nullptr;
};

// Auto-reset event: a successful wait consumes the signal.
class Event {
public:
    Event() = default;
    ~Event();
    Event(const Event&) = delete;
    Event& operator=(const Event&) = delete;

    bool create(bool initiallySet = false);
    void destroy();
    bool created() const { return impl_ != nullptr; }
    void set();
    void reset();
    // Waits at most timeoutMs (kInfinite for no limit); true when signalled.
    bool wait(uint32_t timeoutMs);

    static constexpr uint32_t kInfinite = 0xFFFFFFFFu;

private:
    void* impl_ = nullptr;
};

// Test seam: the next count creations of locks and events (create() of any
// of the three) fail as an allocation would. 0 ends it.
void failSyncCreations(uint32_t count);
// Whether a creation is to fail now (used by the implementations).
bool syncCreationFails();

} // namespace plat
