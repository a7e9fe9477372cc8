#include "platform/signals.h"

#include <windows.h>

#include <atomic>
#include <mutex>

namespace plat {

namespace {

std::atomic<int> gStop{0};
std::mutex gWakeLock;
WindowHandle gWakeWindow = nullptr;
uint32_t gWakeMessage = 0;

void wake() {
    std::lock_guard<std::mutex> guard(gWakeLock);
    if (gWakeWindow != nullptr)
        postMessage(gWakeWindow, gWakeMessage, 0, 0);
}

// Runs on a thread of its own that the system starts for the event.
BOOL WINAPI onConsoleControl(DWORD type) {
    switch (type) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
        gStop.store(1, std::memory_order_release);
        wake();
        return TRUE;
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
        // The process ends when this returns: give the main loop its time to
        // shut down; its exit ends this thread too.
        gStop.store(1, std::memory_order_release);
        wake();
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

// Windows has no reload request.
bool takeReloadRequest() {
    return false;
}

} // namespace plat
