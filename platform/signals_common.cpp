// The parts of signals.h that are the same on every platform.
#include <atomic>
#include <mutex>

#include "platform/signals.h"
#include "platform/signals_state.h"

namespace plat {

namespace {

// 0 running; else the first stop request: kStop or kInterrupt.
std::atomic<int> gStop{0};
std::atomic<int> gReload{0};
std::mutex gWakeLock;
WindowHandle gWakeWindow = nullptr;
uint32_t gWakeMessage = 0;

void wake() {
    std::lock_guard<std::mutex> guard(gWakeLock);
    if (gWakeWindow != nullptr)
        postMessage(gWakeWindow, gWakeMessage, 0, 0);
}

} // namespace

namespace signals {

void requestStop(int kind) {
    int none = 0;
    gStop.compare_exchange_strong(none, kind, std::memory_order_acq_rel);
    wake();
}

void requestReload() {
    gReload.store(1, std::memory_order_release);
    wake();
}

} // namespace signals

void setControlWakeup(WindowHandle window, uint32_t message) {
    std::lock_guard<std::mutex> guard(gWakeLock);
    gWakeWindow = window;
    gWakeMessage = message;
}

bool shutdownRequested() {
    return gStop.load(std::memory_order_acquire) != 0;
}

bool interruptRequested() {
    return gStop.load(std::memory_order_acquire) == signals::kInterrupt;
}

// Win32 never records one.
bool takeReloadRequest() {
    return gReload.exchange(0, std::memory_order_acq_rel) != 0;
}

} // namespace plat
