#include "platform/signals.h"
#include "platform/signals_state.h"

#include <windows.h>

namespace plat {

namespace {

using signals::kInterrupt;
using signals::kStop;
using signals::requestStop;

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

} // namespace plat
