// Bounded waits of the tests: a condition polled until it holds, so a loaded
// machine only makes a test slower, never wrong.
#pragma once
#include <cstdint>

#include "platform/system.h"

namespace tgtest {

constexpr uint32_t kLongWaitMs = 30000; // generous: sanitizers and Wine are slow

// Polls pred every pollMs until it holds or timeoutMs passed; gives pred's
// last answer.
template <class Pred>
bool waitUntil(Pred pred, uint32_t timeoutMs = kLongWaitMs, uint32_t pollMs = 1) {
    const uint64_t start = plat::monotonicMs();
    while (!pred()) {
        if (plat::monotonicMs() - start > timeoutMs)
            return pred();
        plat::sleepMs(pollMs);
    }
    return true;
}

} // namespace tgtest
