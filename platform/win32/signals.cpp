#include "platform/signals.h"

#include <windows.h>

#include <atomic>
#include <mutex>

namespace plat {

namespace {

// 0 running; else the first stop request: kStop or kInterrupt.
constexpr int kStop = 1;
constexpr int kInterrupt = 2;
std::atomic<int> gStop{0};
std::mutex gWakeLock;
WindowHandle gWakeWindow = nullptr;
uint32_t gWakeMessage = 0;

void wake() {
    std::lock_guard<std::mutex> guard(gWakeLock);
    if (gWakeWindow != nullptr)
        postMessage(gWakeWindow, gWakeMessage, 0, 0);
}

void requestStop(int kind) {
    int none = 0;
    gStop.compare_exchange_strong(none, kind, std::memory_order_acq_rel);
    wake();
}

// Runs on a thread of its own that the system starts for the event.
BOOL WINAPI onConsoleControl(DWORD type) {
    switch (type) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
        requestStop(kInterrupt);
        return TRUE;
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
        // The process ends when this returns: give the main loop its time to
        // shut down; its exit ends this thread too.
        requestStop(kStop);
        Sleep(5000);
        return TRUE;
    default:
        return FALSE;
    }
}

} // namespace

bool installControlHandlers() {
    return SetConsoleCtrlHandler(onConsoleControl, TRUE) != 0;
}

void ignoreBrokenPipe() {}

void setControlWakeup(WindowHandle window, uint32_t message) {
    std::lock_guard<std::mutex> guard(gWakeLock);
    gWakeWindow = window;
    gWakeMessage = message;
}

bool shutdownRequested() {
    return gStop.load(std::memory_order_acquire) != 0;
}

bool interruptRequested() {
    return gStop.load(std::memory_order_acquire) == kInterrupt;
}

// Windows has no reload request.
bool takeReloadRequest() {
    return false;
}

} // namespace plat
