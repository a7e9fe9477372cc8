// Locks and events. CriticalSection is re-entrant and must be created
// explicitly; lock/unlock do nothing while it is not created, which the
// designs built on it rely on.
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

} // namespace plat
