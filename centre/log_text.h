// The log line of one socket notification, as the centre's log shows it, and
// the rules of the log window that keeps them. Portable: the native daemon
// prints the lines (converted to UTF-8), the Windows program appends them to
// its log list as they are.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>

#include "net/msocket.h"
#include "platform/socket.h"

// Room for the longest line with any address, port and code.
constexpr size_t LOG_LINE_SIZE = 128;

// Formats the line for kind into out (cp1250, zero-terminated, cut to size).
// text (textSize bytes, read up to its first 0) is the record's text, for the
// kinds whose line names a number. Returns false, leaving out empty, for a
// kind that has no log text: draining stops there.
bool formatLogLine(uint32_t kind, uint32_t code, const plat::SockAddr16& localAddress,
                   const plat::SockAddr16& peerAddress, char* out, size_t size,
                   const char* text = nullptr, size_t textSize = 0);

inline bool formatLogLine(const MSOCKNOTIFY& record, char* out, size_t size) {
    return formatLogLine(record.kind, record.code, record.localAddress, record.peerAddress, out,
                         size, record.text, sizeof record.text);
}

// How much a kind's line matters: errors and warnings are what an
// administrator must see (the daemon puts them on stderr as well, with the
// journal's priorities 3 and 4); the rest is information (6).
enum LogSeverity { LOG_INFO, LOG_WARNING, LOG_ERROR };
LogSeverity logSeverity(uint32_t kind);

// The centre's log window keeps this many lines, the newest at the end.
constexpr uint32_t LOG_LINE_LIMIT = 512;

// The number of lines in the log window. added() after each appended line
// says when the oldest line must go, so the window keeps the last
// LOG_LINE_LIMIT; cleared() when the window was emptied.
class LogLineCount {
public:
    bool added() {
        if (++lines_ <= LOG_LINE_LIMIT)
            return false;
        --lines_;
        return true;
    }
    void cleared() { lines_ = 0; }
    uint32_t lines() const { return lines_; }

private:
    uint32_t lines_ = 0;
};

// Takes queued notifications and gives each one's line to show, oldest first,
// until the queue is empty, a kind without text ends the round (the records
// after it get a message of their own and are taken then), or show refuses a
// line (the log cannot take more). The record given to a refusing show is
// lost, as it was taken from the queue.
void drainLogLines(const std::function<bool(const char* line)>& show);
