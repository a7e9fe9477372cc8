#include "platform/system.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <sched.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace plat {

std::string programPath() {
    char buffer[4096];
    // readlink writes no terminator, so the string is built from the returned length.
    ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (n <= 0)
        return std::string();
    return std::string(buffer, static_cast<size_t>(n));
}

std::string settingsPathFor(const std::string& path) {
    // Text from the match onward is replaced: "/opt/tool.exe" gives "/opt/tool.cfg". Only these
    // two spellings count; "tool.Exe" reaches the dot test below and gives an empty string.
    size_t at = path.find(".exe");
    if (at == std::string::npos)
        at = path.find(".EXE");
    if (at != std::string::npos)
        return path.substr(0, at) + ".cfg";
    // Native programs have no extension: their settings file is NAME.cfg.
    size_t slash = path.rfind('/');
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    if (name.empty() || name.find('.') != std::string::npos)
        return std::string();
    return path + ".cfg";
}

LocalTime localTime() {
    std::time_t now = std::time(nullptr);
    std::tm t{};
    localtime_r(&now, &t);
    return LocalTime{t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec};
}

void sleepMs(uint32_t ms) {
    if (ms == 0) {
        sched_yield();
        return;
    }
    // tv_nsec must stay below one second, hence the split: 1500 ms becomes 1 s and 500000000 ns.
    timespec left{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000L};
    // When a signal interrupts the sleep, nanosleep stores the remainder in left, so the next
    // round sleeps only what is missing.
    while (nanosleep(&left, &left) != 0 && errno == EINTR) {
    }
}

void yieldThread() {
    sched_yield();
}

uint64_t monotonicMs() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<uint64_t>(t.tv_sec) * 1000u + static_cast<uint64_t>(t.tv_nsec) / 1000000u;
}

bool isTerminal(int stream) {
    const int fd = stream == 0 ? STDIN_FILENO : stream == 1 ? STDOUT_FILENO : STDERR_FILENO;
    return ::isatty(fd) == 1;
}

bool streamIsJournal(int fd) {
    const char* journal = std::getenv("JOURNAL_STREAM");
    if (journal == nullptr || *journal == 0)
        return false;
    unsigned long long device = 0, inode = 0;
    // The variable is inherited even by processes whose output was redirected, so its device and
    // inode pair must also match the descriptor itself.
    if (std::sscanf(journal, "%llu:%llu", &device, &inode) != 2)
        return false;
    struct stat st {};
    return ::fstat(fd, &st) == 0 && static_cast<unsigned long long>(st.st_dev) == device &&
           static_cast<unsigned long long>(st.st_ino) == inode;
}

std::string fullPath(const std::string& path) {
    if (!path.empty() && path[0] == '/')
        return path;
    char buffer[4096];
    if (::getcwd(buffer, sizeof buffer) == nullptr)
        return path;
    std::string dir = buffer;
    if (path.empty())
        return dir;
    // The root directory already ends in a slash: "/" and "a" give "/a", not "//a". Parts such as
    // ".." are kept as they are.
    return dir + (dir.back() == '/' ? "" : "/") + path;
}

bool sameFile(const std::string& a, const std::string& b) {
    struct stat sa {
    }, sb{};
    // Device and inode together identify a file, so links to it match under different names. Both
    // paths must exist.
    return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
           sa.st_ino == sb.st_ino;
}

std::string errorText(uint32_t code) {
    char buffer[256];
    // GNU strerror_r may return a static text instead of filling the buffer.
    const char* text = ::strerror_r(static_cast<int>(code), buffer, sizeof buffer);
    if (text == nullptr || *text == 0)
        return "error " + std::to_string(code);
    return text;
}

uint64_t descriptorLimit() {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
        return 0;
    return static_cast<uint64_t>(limit.rlim_cur);
}

} // namespace plat
