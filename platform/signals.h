// Requests a console program gets from outside: shut down (POSIX SIGINT and
// SIGTERM; Win32 console Ctrl-C, Ctrl-Break and close) and reload its settings
// (POSIX SIGHUP; never on Win32). The handlers only set flags; the program's
// main loop reads them.
#pragma once

namespace plat {

// Installs the handlers for the whole process; call once, before the requests
// matter. False when the system refused.
bool installControlHandlers();
// True once a shut-down request has come; it stays true.
bool shutdownRequested();
// True when a reload request has come since the previous call (several
// requests in between count as one).
bool takeReloadRequest();
// A write to a closed pipe fails (EPIPE) instead of killing the process
// (POSIX SIGPIPE), so a console program can end cleanly when its reader
// goes away (`tgcfg signal PORT | head -3`). Nothing to do on Win32.
void ignoreBrokenPipe();

} // namespace plat
