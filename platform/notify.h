// Telling the service manager how a daemon is doing: on POSIX systemd's notify
// protocol (the socket NOTIFY_SOCKET names), on Win32 nothing (no service
// manager watches a console program there). Outside a service manager, with
// no NOTIFY_SOCKET, every call does nothing.
//
// Texts are UTF-8 and one line each (a newline would start another field).
// Call from the daemon's main loop: the manager takes the main process's
// messages only, and the watchdog is to show that this loop still turns.
#pragma once
#include <cstdint>
#include <string>

namespace plat {

// The daemon serves: its settings and files are open and its server listens.
// Also the end of a reload. status (when not empty) goes with it.
void notifyReady(const std::string& status);
// What the daemon is doing now, shown by the manager beside its state.
void notifyStatus(const std::string& status);
// A reload of the settings begins; notifyReady ends it.
void notifyReloading();
// The orderly shutdown begins.
void notifyStopping();
// How often the loop should call pingWatchdog, in milliseconds: half the
// period the manager allows between pings (at least 1); 0 when it watches none.
uint32_t watchdogIntervalMs();
// Tells the manager the loop still turns, at most once per watchdogIntervalMs
// (calls in between return at once), so a loop may call it on every pass.
void pingWatchdog();

} // namespace plat
