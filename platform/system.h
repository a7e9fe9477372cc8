#pragma once
#include <cstdint>
#include <string>

namespace plat {

struct LocalTime {
    int year, month, day, hour, minute, second; // year in full, month 1..12
};

// Full path of the running program file.
std::string programPath();
// Settings file beside the program: first ".exe" (else first ".EXE") and all
// after it replaced by ".cfg"; on POSIX a file name without any dot gets ".cfg"
// appended. Empty when the path gives no settings file name.
std::string settingsPathFor(const std::string& programPath);
// The path made absolute against the working directory ("" is the working
// directory itself); the path as given when that cannot be found. For
// messages that name a folder.
std::string fullPath(const std::string& path);
// Whether both paths name one existing file (through links, other spellings
// and, on Win32, letter case): the same device and file number.
bool sameFile(const std::string& a, const std::string& b);
LocalTime localTime();
void sleepMs(uint32_t ms);
// Whether standard input (0), output (1) or error (2) is a terminal (console).
bool isTerminal(int stream);
void yieldThread();
// Monotonic milliseconds, for measuring only.
uint64_t monotonicMs();
// Whether the stream with this descriptor is connected to the systemd journal
// (JOURNAL_STREAM names it): lines then need no time stamp of their own and
// may carry a "<N>" priority prefix.
bool streamIsJournal(int fd);
// The system's text for an error code of lastError() (errno on POSIX,
// GetLastError on Win32), without a trailing newline; never empty.
std::string errorText(uint32_t code);
// How many descriptors (files and sockets) the process may hold at once; 0
// when the system sets no such limit on sockets (Win32).
uint64_t descriptorLimit();

} // namespace plat
