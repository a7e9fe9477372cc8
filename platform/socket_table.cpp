#include "platform/socket_table.h"

#include <atomic>
#include <mutex>
#include <new>
#include <vector>

// The table is an array of slots grown in chunks that are never freed, so a
// slot's address is stable and a call can find it without any lock. A handle
// is (generation << kSlotBits) | slot. Each slot's state word packs its
// generation, a closed bit and the number of calls in flight; enter, leave and
// isValid are one atomic operation on that word, so the per-call path takes no
// process-wide lock. The admin mutex serialises only what is rare: add, close,
// the final release of a closed socket and the Win32 parking of reused values.
//
// Close raises the closed bit and takes a reference of its own in one step,
// wakes the blocked calls, then drops its reference. Whoever drops the count
// of a closed slot to zero (close itself or the last call leaving) releases
// the native socket and frees the slot; the closed bit stops any new call
// entering first, so the release happens exactly once and never under a call
// in flight. A freed slot is issued again only with the next generation, so
// a closed handle never becomes valid again.

namespace plat::socktab {

namespace {

constexpr unsigned kSlotBits = 20;
constexpr uint64_t kSlotMask = (uint64_t{1} << kSlotBits) - 1;
constexpr unsigned kChunkBits = 10;
constexpr uint32_t kChunkSlots = 1u << kChunkBits;
constexpr uint32_t kChunks = 1u << (kSlotBits - kChunkBits);

// State word: generation in the bits above kClosed, calls in flight below it.
constexpr unsigned kGenShift = 21;
constexpr uint64_t kClosed = uint64_t{1} << 20;
constexpr uint64_t kCountMask = kClosed - 1;
constexpr uint64_t kMaxGeneration = (uint64_t{1} << (64 - kGenShift)) - 1;
constexpr uint32_t kNoSlot = 0xFFFFFFFFu;

uint64_t genOfState(uint64_t state) {
    return state >> kGenShift;
}

uint64_t genOfHandle(SocketHandle s) {
    return s >> kSlotBits;
}

// Own cache line each: sockets used by different threads do not share one.
struct alignas(64) Slot {
    // Generation 0 is never issued; a slot not yet used is closed.
    std::atomic<uint64_t> state{kClosed};
    // Written by add before the state is published, read by entered calls.
    Native native = 0;
    // Under the admin mutex.
    bool nativeReleased = false;
    uint32_t nextFree = kNoSlot;
    std::vector<Native> parked; // Win32 values kept out of use while calls leave
};

struct Chunk {
    Slot slots[kChunkSlots];
};

// Read by every call: aligned so that no other object's writes share its
// cache lines, and the admin part, written by add and close, on lines of its
// own.
struct alignas(64) Table {
    std::atomic<Chunk*> chunks[kChunks] = {};
    // Under the admin mutex.
    alignas(64) std::mutex admin;
    uint32_t used = 0; // slots handed out at least once
    uint32_t freeHead = kNoSlot;
    uint32_t releasedUnderCalls = 0; // closed slots with nativeReleased
};

Table& table() {
    static Table* t = new Table; // never destroyed: detached threads may still leave
    return *t;
}

thread_local uint32_t tLastError = 0;

Slot* slotAt(Table& t, uint32_t index) {
    Chunk* c = t.chunks[index >> kChunkBits].load(std::memory_order_acquire);
    return c != nullptr ? &c->slots[index & (kChunkSlots - 1)] : nullptr;
}

Slot* find(SocketHandle s) {
    if (genOfHandle(s) == 0)
        return nullptr;
    return slotAt(table(), static_cast<uint32_t>(s & kSlotMask));
}

// Under the admin mutex.
void releaseAll(Table& t, Slot& e) {
    if (!e.nativeReleased)
        releaseNative(e.native);
    else
        --t.releasedUnderCalls;
    e.nativeReleased = false;
    for (Native p : e.parked)
        releaseNative(p);
    e.parked.clear();
}

// The last reference of a closed slot is gone: release and free it.
void finish(SocketHandle s, Slot& e) {
    Table& t = table();
    std::lock_guard<std::mutex> guard(t.admin);
    releaseAll(t, e);
    // A slot whose generations are used up is retired rather than reused.
    if (genOfState(e.state.load(std::memory_order_relaxed)) < kMaxGeneration) {
        e.nextFree = t.freeHead;
        t.freeHead = static_cast<uint32_t>(s & kSlotMask);
    }
}

// Drops one reference; true when the slot is closed.
bool unref(SocketHandle s, Slot& e) {
    uint64_t now = e.state.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if ((now & kClosed) == 0)
        return false;
    if ((now & kCountMask) == 0)
        finish(s, e);
    return true;
}

// Under the admin mutex: a closed slot whose native value was released while
// calls on it were still in flight.
template <class Visit> bool forEachReleased(Table& t, Visit visit) {
    if (t.releasedUnderCalls == 0)
        return false;
    for (uint32_t i = 0; i < t.used; ++i) {
        Slot* e = slotAt(t, i);
        if (e != nullptr && e->nativeReleased && visit(*e))
            return true;
    }
    return false;
}

} // namespace

SocketHandle add(Native native) {
    Table& t = table();
    std::lock_guard<std::mutex> guard(t.admin);
    uint32_t index = t.freeHead;
    Slot* e = nullptr;
    if (index != kNoSlot) {
        e = slotAt(t, index);
        t.freeHead = e->nextFree;
    } else {
        if (t.used == kChunks * kChunkSlots)
            return kInvalidSocket;
        index = t.used;
        std::atomic<Chunk*>& chunk = t.chunks[index >> kChunkBits];
        if (chunk.load(std::memory_order_relaxed) == nullptr) {
            Chunk* fresh = new (std::nothrow) Chunk;
            if (fresh == nullptr)
                return kInvalidSocket;
            chunk.store(fresh, std::memory_order_release);
        }
        ++t.used;
        e = slotAt(t, index);
    }
    uint64_t generation = genOfState(e->state.load(std::memory_order_relaxed)) + 1;
    e->nextFree = kNoSlot;
    e->native = native;
    e->nativeReleased = false;
    e->state.store(generation << kGenShift, std::memory_order_release);
    return (generation << kSlotBits) | index;
}

bool heldByClosed(Native native) {
    Table& t = table();
    std::lock_guard<std::mutex> guard(t.admin);
    return forEachReleased(t, [native](Slot& e) { return e.native == native; });
}

void park(Native native) {
    Table& t = table();
    {
        std::lock_guard<std::mutex> guard(t.admin);
        bool kept = forEachReleased(t, [native](Slot& e) {
            if (e.native != native)
                return false;
            try {
                e.parked.push_back(native);
                return true;
            } catch (const std::bad_alloc&) {
                return false;
            }
        });
        if (kept)
            return;
    }
    releaseNative(native);
}

bool enter(SocketHandle s, Native* native) {
    Slot* e = find(s);
    if (e != nullptr) {
        const uint64_t generation = genOfHandle(s);
        uint64_t state = e->state.load(std::memory_order_acquire);
        while (genOfState(state) == generation && (state & kClosed) == 0 &&
               (state & kCountMask) != kCountMask) {
            if (e->state.compare_exchange_weak(state, state + 1, std::memory_order_acq_rel,
                                               std::memory_order_acquire)) {
                *native = e->native;
                return true;
            }
        }
    }
    tLastError = kWsaEnotsock;
    return false;
}

bool leave(SocketHandle s) {
    Slot* e = find(s);
    return e == nullptr || unref(s, *e);
}

bool close(SocketHandle s) {
    Slot* e = find(s);
    if (e == nullptr) {
        tLastError = kWsaEnotsock;
        return false;
    }
    Table& t = table();
    {
        std::lock_guard<std::mutex> guard(t.admin);
        const uint64_t generation = genOfHandle(s);
        uint64_t state = e->state.load(std::memory_order_acquire);
        for (;;) {
            if (genOfState(state) != generation || (state & kClosed) != 0 ||
                (state & kCountMask) == kCountMask) {
                tLastError = kWsaEnotsock;
                return false;
            }
            if (e->state.compare_exchange_weak(state, (state | kClosed) + 1,
                                               std::memory_order_acq_rel,
                                               std::memory_order_acquire))
                break;
        }
        // Calls in flight: wake them. Close's own reference keeps the native
        // socket from being released under this call.
        if ((state & kCountMask) != 0) {
            e->nativeReleased = wakeNative(e->native);
            if (e->nativeReleased)
                ++t.releasedUnderCalls;
        }
    }
    unref(s, *e);
    return true;
}

bool isValid(SocketHandle s) {
    Slot* e = find(s);
    if (e == nullptr)
        return false;
    uint64_t state = e->state.load(std::memory_order_acquire);
    return genOfState(state) == genOfHandle(s) && (state & kClosed) == 0;
}

void setLastError(uint32_t code) {
    tLastError = code;
}

uint32_t lastError() {
    return tLastError;
}

} // namespace plat::socktab
