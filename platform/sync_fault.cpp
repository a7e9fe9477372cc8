/*
 * Keeps a process-wide countdown of creations that are to fail: failSyncCreations sets it, and
 * each true answer of syncCreationFails uses up one.
 */
#include <atomic>

#include "platform/sync.h"

namespace plat {

namespace {

std::atomic<uint32_t> failing{0};

} // namespace

void failSyncCreations(uint32_t count) {
    failing.store(count, std::memory_order_release);
}

bool syncCreationFails() {
    uint32_t n = failing.load(std::memory_order_acquire);
    // A failed exchange reloads n, so two threads never use up the same count and it cannot drop
    // below zero.
    while (n != 0) {
        if (failing.compare_exchange_weak(n, n - 1, std::memory_order_acq_rel))
            return true;
    }
    return false;
}

} // namespace plat
