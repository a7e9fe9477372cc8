#include "centre/log_text.h"

#include <cstdio>
#include <cstring>

#include "centre/notify_kinds.h"
#include "centre/texts.h"
#include "platform/system.h"

namespace {

// The address fields hold network byte order whatever the host's order is, so
// they are read byte by byte.
unsigned portOf(const plat::SockAddr16& a) {
    uint8_t b[2];
    std::memcpy(b, &a.portNet, 2);
    return (static_cast<unsigned>(b[0]) << 8) | b[1];
}

void addressText(const plat::SockAddr16& a, char out[16]) {
    uint8_t b[4];
    std::memcpy(b, &a.addrNet, 4);
    std::snprintf(out, 16, "%u.%u.%u.%u", b[0], b[1], b[2], b[3]);
}

} // namespace

bool formatLogLine(uint32_t kind, uint32_t code, const plat::SockAddr16& localAddress,
                   const plat::SockAddr16& peerAddress, char* out, size_t size) {
    if (out == nullptr || size == 0) {
        return false;
    }
    out[0] = 0;
    const char* format = logFormat(kind);
    if (format == nullptr) {
        return false;
    }
    char address[16];
    switch (kind) {
    case NOTIFY_ERROR: {
        // The number as the log has always shown it, and what it means.
        char number[32];
        std::snprintf(number, sizeof number, format, static_cast<unsigned>(code));
        std::snprintf(out, size, "%s(%s)", number, plat::socketErrorText(code).c_str());
        break;
    }
    case NOTIFY_LISTENING:
        std::snprintf(out, size, format, portOf(localAddress));
        break;
    case NOTIFY_LINE_LOST:
    case NOTIFY_ARCHIVE_FAILED:
        std::snprintf(out, size, format, plat::errorText(code).c_str());
        break;
    case NOTIFY_SMS_ARCHIVED:
        std::snprintf(out, size, format, static_cast<unsigned>(code));
        break;
    case NOTIFY_STOPPED:
    case NOTIFY_LINE_BACK:
    case NOTIFY_CLIENT_DISCONNECTED:
        std::snprintf(out, size, "%s", format);
        break;
    default: // the per-client kinds: the client's address and port
        addressText(peerAddress, address);
        std::snprintf(out, size, format, address, portOf(peerAddress));
        break;
    }
    return true;
}

void drainLogLines(const std::function<bool(const char* line)>& show) {
    MSOCKNOTIFY record;
    char line[LOG_LINE_SIZE];
    while (fetchNotify(&record)) {
        if (!formatLogLine(record, line, sizeof(line)) || !show(line))
            return;
    }
}
