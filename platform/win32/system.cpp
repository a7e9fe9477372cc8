#include "platform/system.h"

#include <windows.h>

#include <cstdio>
#include <io.h>

#include <vector>

namespace plat {

std::string programPath() {
    std::vector<char> buffer(MAX_PATH);
    for (;;) {
        // A result equal to the buffer size means that the path was cut off, so the buffer doubles
        // from 260 up to 33280 bytes, the first size past the 32768 limit, before giving up.
        DWORD n = GetModuleFileNameA(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (n == 0)
            return std::string();
        if (n < buffer.size())
            return std::string(buffer.data(), n);
        if (buffer.size() >= 32768)
            return std::string();
        buffer.resize(buffer.size() * 2);
    }
}

std::string settingsPathFor(const std::string& path) {
    size_t at = path.find(".exe");
    if (at == std::string::npos)
        at = path.find(".EXE");
    if (at == std::string::npos)
        return std::string();
    return path.substr(0, at) + ".cfg";
}

LocalTime localTime() {
    SYSTEMTIME t;
    GetLocalTime(&t);
    return LocalTime{t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute, t.wSecond};
}

void sleepMs(uint32_t ms) {
    Sleep(ms);
}

void yieldThread() {
    Sleep(0);
}

// The performance counter: the tick count moves in steps of 10-16 ms.
uint64_t monotonicMs() {
    static const LONGLONG frequency = [] {
        LARGE_INTEGER f;
        return QueryPerformanceFrequency(&f) && f.QuadPart > 0 ? f.QuadPart : 0;
    }();
    if (frequency == 0)
        return GetTickCount64();
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    // Whole seconds and the rest are scaled apart, so that now * 1000 cannot overflow. With a
    // frequency of 10000000 and a count of 25000000: 2 * 1000 + 5000000 * 1000 / 10000000 = 2500
    // ms.
    return static_cast<uint64_t>(now.QuadPart / frequency * 1000 +
                                 now.QuadPart % frequency * 1000 / frequency);
}

bool isTerminal(int stream) {
    return _isatty(_fileno(stream == 0 ? stdin : stream == 1 ? stdout : stderr)) != 0;
}

bool streamIsJournal(int) {
    return false;
}

std::string fullPath(const std::string& path) {
    char buffer[MAX_PATH * 2];
    DWORD n = GetFullPathNameA(path.empty() ? "." : path.c_str(), sizeof buffer, buffer, nullptr);
    // When the buffer is too small, n is the size needed and the buffer holds no usable path.
    if (n == 0 || n >= sizeof buffer)
        return path;
    return std::string(buffer, n);
}

namespace {

// Volume and file index of an existing file or folder; false when it cannot
// be opened (no rights are asked for, so a file in use still answers).
bool fileIdentity(const std::string& path, BY_HANDLE_FILE_INFORMATION* info) {
    // Without FILE_FLAG_BACKUP_SEMANTICS a folder could not be opened.
    HANDLE h = CreateFileA(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                           nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return false;
    const bool ok = GetFileInformationByHandle(h, info) != 0;
    CloseHandle(h);
    return ok;
}

} // namespace

// Compares the files, not their names: two spellings or hard links of one file match. If either
// cannot be opened the answer is false, even for equal names.
bool sameFile(const std::string& a, const std::string& b) {
    BY_HANDLE_FILE_INFORMATION ia{}, ib{};
    return fileIdentity(a, &ia) && fileIdentity(b, &ib) &&
           ia.dwVolumeSerialNumber == ib.dwVolumeSerialNumber &&
           ia.nFileIndexHigh == ib.nFileIndexHigh && ia.nFileIndexLow == ib.nFileIndexLow;
}

std::string errorText(uint32_t code) {
    char buffer[512];
    DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                             code, 0, buffer, sizeof buffer, nullptr);
    while (n > 0 && (buffer[n - 1] == '\n' || buffer[n - 1] == '\r' || buffer[n - 1] == ' ' ||
                     buffer[n - 1] == '.'))
        --n;
    if (n == 0)
        return "error " + std::to_string(code);
    return std::string(buffer, n);
}

// Sockets are not counted against the C runtime's file limit.
uint64_t descriptorLimit() {
    return 0;
}

} // namespace plat
