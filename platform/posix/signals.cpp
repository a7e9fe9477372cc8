#include "platform/signals.h"

#include <atomic>
#include <csignal>
#include <cstring>

namespace plat {

namespace {

// Lock-free atomics are safe to touch from a signal handler.
std::atomic<int> gStop{0};
std::atomic<int> gReload{0};
static_assert(std::atomic<int>::is_always_lock_free);

extern "C" void onControlSignal(int sig) {
    if (sig == SIGHUP) {
        gReload.store(1, std::memory_order_release);
    } else {
        gStop.store(1, std::memory_order_release);
    }
}

} // namespace

bool installControlHandlers() {
    struct sigaction sa;
    std::memset(&sa, 0, sizeof(sa));
    sa.sa_handler = onControlSignal;
    sigemptyset(&sa.sa_mask);
    bool ok = sigaction(SIGINT, &sa, nullptr) == 0;
    ok = sigaction(SIGTERM, &sa, nullptr) == 0 && ok;
    ok = sigaction(SIGHUP, &sa, nullptr) == 0 && ok;
    return ok;
}

void ignoreBrokenPipe() {
    std::signal(SIGPIPE, SIG_IGN);
}

bool shutdownRequested() {
    return gStop.load(std::memory_order_acquire) != 0;
}

bool takeReloadRequest() {
    return gReload.exchange(0, std::memory_order_acq_rel) != 0;
}

} // namespace plat
