#include "platform/notify.h"

#include <atomic>
#include <cstdio>
#include <ctime>
#include <systemd/sd-daemon.h>

namespace plat {

namespace {

uint64_t monotonicUs() {
    timespec t{};
    ::clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<uint64_t>(t.tv_sec) * 1000000u + static_cast<uint64_t>(t.tv_nsec) / 1000u;
}

// A newline in a text would end its field and start another one.
std::string oneLine(const std::string& text) {
    std::string line = text;
    for (char& c : line) {
        if (c == '\n' || c == '\r')
            c = ' ';
    }
    return line;
}

void send(const std::string& message) {
    // The environment stays, so that later messages find the socket too.
    sd_notify(0, message.c_str());
}

std::atomic<uint64_t> lastPingUs{0};

} // namespace

void notifyReady(const std::string& status) {
    send(status.empty() ? "READY=1" : "READY=1\nSTATUS=" + oneLine(status));
}

void notifyStatus(const std::string& status) {
    send("STATUS=" + oneLine(status));
}

void notifyReloading() {
    // Newer managers match the reload by its monotonic time stamp.
    char text[64];
    std::snprintf(text, sizeof text, "RELOADING=1\nMONOTONIC_USEC=%llu",
                  static_cast<unsigned long long>(monotonicUs()));
    send(text);
}

void notifyStopping() {
    send("STOPPING=1");
}

// Read each time: cheap, and a test may change the environment between cases.
uint32_t watchdogIntervalMs() {
    uint64_t periodUs = 0;
    // Also false when WATCHDOG_PID names another process (a child inherited it).
    if (sd_watchdog_enabled(0, &periodUs) <= 0 || periodUs == 0)
        return 0;
    const uint64_t ms = periodUs / 2000u;
    return ms == 0 ? 1 : ms > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(ms);
}

void pingWatchdog() {
    const uint32_t interval = watchdogIntervalMs();
    if (interval == 0)
        return;
    const uint64_t now = monotonicUs();
    uint64_t last = lastPingUs.load(std::memory_order_acquire);
    if (last != 0 && now - last < uint64_t(interval) * 1000u)
        return;
    if (!lastPingUs.compare_exchange_strong(last, now, std::memory_order_acq_rel))
        return; // another thread pinged just now
    send("WATCHDOG=1");
}

} // namespace plat
