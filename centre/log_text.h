// The log line of one socket notification, as the centre's log shows it.
// Portable: the native daemon prints it (converted to UTF-8), the Windows
// program appends it to its log list as it is.
#pragma once
#include <cstddef>
#include <cstdint>

#include "net/msocket.h"
#include "platform/socket.h"

// Room for the longest line with any address, port and code.
constexpr size_t LOG_LINE_SIZE = 128;

// Formats the line for kind into out (cp1250, zero-terminated, cut to size).
// Returns false, leaving out empty, for a kind that has no log text: draining
// stops there.
bool formatLogLine(uint32_t kind, uint32_t code, const plat::SockAddr16& localAddress,
                   const plat::SockAddr16& peerAddress, char* out, size_t size);

inline bool formatLogLine(const MSOCKNOTIFY& record, char* out, size_t size) {
    return formatLogLine(record.kind, record.code, record.localAddress, record.peerAddress, out,
                         size);
}
