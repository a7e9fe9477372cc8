#include "platform/system.h"

#include <chrono>
#include <ctime>
#include <sched.h>
#include <thread>
#include <unistd.h>

namespace plat {

std::string programPath() {
    char buf[4096];
    ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0)
        return std::string();
    return std::string(buf, static_cast<size_t>(n));
}

std::string settingsPathFor(const std::string& path) {
    size_t at = path.find(".exe");
    if (at == std::string::npos)
        at = path.find(".EXE");
    if (at != std::string::npos)
        return path.substr(0, at) + ".cfg";
    // Linux programs usually have no extension: "tgserver" -> "tgserver.cfg".
    size_t slash = path.rfind('/');
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    if (!name.empty() && name.find('.') == std::string::npos)
        return path + ".cfg";
    return std::string();
}

LocalTime localTime() {
    time_t now = time(nullptr);
    struct tm tm {};
    localtime_r(&now, &tm);
    return LocalTime{tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                     tm.tm_hour,        tm.tm_min,     tm.tm_sec};
}

void sleepMs(uint32_t ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

void yieldThread() { sched_yield(); }

uint64_t monotonicMs() {
    return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                     std::chrono::steady_clock::now().time_since_epoch())
                                     .count());
}

} // namespace plat
