// Requests a console program gets from outside: shut down (POSIX SIGINT and
// SIGTERM; Win32 console Ctrl-C, Ctrl-Break and close) and reload its settings
// (POSIX SIGHUP; never on Win32). They are recorded as flags that the
// program's main loop reads, and each one also posts a wake-up message, so a
// loop waiting on its queue acts at once.
//
// POSIX: the three signals are blocked in every thread (threads made after
// installControlHandlers inherit the mask) and taken by one thread of the
// platform layer with sigwait. No handler ever interrupts a system call of
// the program, and no request can be lost between the loop's checks.
#pragma once
#include <cstdint>

#include "platform/message.h"

namespace plat {

// Installs the handling for the whole process; call once, from the main thread
// before any other thread is made. False when the system refused.
bool installControlHandlers();
// Each later request also posts message (parameters 0) to window; null stops it.
void setControlWakeup(WindowHandle window, uint32_t message);
// True once a shut-down request has come; it stays true.
bool shutdownRequested();
// True when the first shut-down request was an interrupt (POSIX SIGINT, Win32
// Ctrl-C or Ctrl-Break), which a console program answers with exit status
// 130; a request to terminate (SIGTERM, a closed console) is an orderly stop.
bool interruptRequested();
// True when a reload request has come since the previous call. Requests that
// come while the program reloads make the next call true again, so a reload
// asked for during a reload runs once more after it.
bool takeReloadRequest();
// A write to a closed pipe fails (EPIPE) instead of killing the process
// (POSIX SIGPIPE), so a console program can end cleanly when its reader
// goes away (`tgcfg signal PORT | head -3`). Nothing to do on Win32.
void ignoreBrokenPipe();

} // namespace plat
