#include "centre/log_text.h"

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

// Appends to a zero-terminated line, cutting at the end of its room; the log
// formats hold only %u, %s and %%, so this stands in for snprintf at a
// fraction of its cost on the daemon's busy log.
struct LineOut {
    char* out;
    size_t size;
    size_t used = 0;

    void put(char c) {
        if (used + 1 < size) {
            out[used++] = c;
        }
    }
    void put(const char* text) {
        while (*text != 0) {
            put(*text++);
        }
    }
    void put(unsigned value) {
        char digits[12];
        size_t n = 0;
        do {
            digits[n++] = static_cast<char>('0' + value % 10);
            value /= 10;
        } while (value != 0);
        while (n > 0) {
            put(digits[--n]);
        }
    }
    void end() { out[used] = 0; }
};

void putAddress(LineOut& line, const plat::SockAddr16& a) {
    if (a.family == plat::kFamilyIpv6) {
        char text[plat::kAddressTextSize];
        plat::addressToText(a, text);
        line.put(text);
        return;
    }
    uint8_t b[4];
    std::memcpy(b, &a.addrNet, 4);
    for (int i = 0; i < 4; ++i) {
        if (i > 0) {
            line.put('.');
        }
        line.put(static_cast<unsigned>(b[i]));
    }
}

} // namespace

namespace {

// What each %s of a kind's format stands for, in order.
enum Argument { ARG_PEER, ARG_TEXT, ARG_SYSTEM_REASON, ARG_REASON_TEXT };

Argument stringArgument(uint32_t kind, unsigned index) {
    switch (kind) {
    case NOTIFY_LINE_LOST:
    case NOTIFY_ARCHIVE_FAILED:
        return ARG_SYSTEM_REASON;
    case NOTIFY_SMS_ARCHIVED:
    case NOTIFY_SMS_SENT:
        return ARG_TEXT;
    case NOTIFY_SMS_FAILED:
    case NOTIFY_SMS_REFUSED:
        return index == 0 ? ARG_TEXT : ARG_REASON_TEXT;
    default: // the per-client kinds: the client's address, then the request's text
        return index == 0 ? ARG_PEER : ARG_TEXT;
    }
}

// The record's text as far as it is terminated within its field; "?" for none
// (a send without a number, a received SMS without a sender).
void putText(LineOut& line, const char* text, size_t size) {
    const size_t n = strnlen(text, size);
    if (n == 0) {
        line.put('?');
    }
    for (size_t i = 0; i < n; ++i) {
        line.put(text[i]);
    }
}

} // namespace

bool formatLogLine(uint32_t kind, uint32_t code, const plat::SockAddr16& localAddress,
                   const plat::SockAddr16& peerAddress, char* out, size_t size, const char* text,
                   size_t textSize) {
    if (out == nullptr || size == 0) {
        return false;
    }
    out[0] = 0;
    const char* format = logFormat(kind);
    if (format == nullptr) {
        return false;
    }
    LineOut line{out, size};
    unsigned strings = 0;
    unsigned numbers = 0;
    for (const char* f = format; *f != 0; ++f) {
        if (*f != '%') {
            line.put(*f);
            continue;
        }
        ++f;
        if (*f == 0) {
            break;
        }
        if (*f == '%') {
            line.put('%');
        } else if (*f == 's') {
            switch (stringArgument(kind, strings++)) {
            case ARG_PEER:
                putAddress(line, peerAddress);
                break;
            case ARG_TEXT:
                putText(line, text != nullptr ? text : "", text != nullptr ? textSize : 0);
                break;
            case ARG_SYSTEM_REASON:
                line.put(plat::errorText(code).c_str());
                break;
            case ARG_REASON_TEXT: {
                const char* reason = centreText(code);
                line.put(reason != nullptr ? reason : "?");
                break;
            }
            }
        } else if (*f == 'u') {
            // A summary's second number is its count of requests.
            const bool count = kind == NOTIFY_REQUESTS_SUMMARY && numbers++ > 0;
            switch (count ? NOTIFY_SMS_ARCHIVED : kind) {
            case NOTIFY_ERROR:
            case NOTIFY_SMS_ARCHIVED:
                line.put(static_cast<unsigned>(code));
                break;
            case NOTIFY_LISTENING:
                line.put(portOf(localAddress));
                break;
            default: // the per-client kinds: the client's port after its address
                line.put(portOf(peerAddress));
                break;
            }
        }
    }
    if (kind == NOTIFY_ERROR) {
        // The number as the log has always shown it, and what it means.
        line.put('(');
        line.put(plat::socketErrorText(code).c_str());
        line.put(')');
    }
    line.end();
    return true;
}

LogSeverity logSeverity(uint32_t kind) {
    switch (kind) {
    case NOTIFY_ARCHIVE_FAILED:
        return LOG_ERROR;
    case NOTIFY_ERROR:
    case NOTIFY_LINE_LOST:
    case NOTIFY_SMS_FAILED:
    case NOTIFY_SMS_REFUSED:
        return LOG_WARNING;
    default:
        return LOG_INFO;
    }
}

void drainLogLines(const std::function<bool(const char* line)>& show) {
    MSOCKNOTIFY record;
    char line[LOG_LINE_SIZE];
    while (fetchNotify(&record)) {
        if (!formatLogLine(record, line, sizeof(line)) || !show(line)) {
            renewNotify(); // the records left are taken on a message of their own
            return;
        }
    }
}
