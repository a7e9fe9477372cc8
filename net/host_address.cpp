/*
 * Splits host text into a host and a port, and turns a host into socket addresses. The parsing
 * steps return an empty string on success and otherwise a finished message, which the callers pass
 * straight up. Text starting with '[' goes through takeBracketed, other text is judged by its
 * colons, and checkLength has the last word on every accepted path. Parsing looks nothing up: only
 * resolveCentreHost may reach the system's resolver, and only for text that is not a numeric
 * address.
 */
#include "net/host_address.h"

#include "net/ipv4.h"
#include "platform/resolve.h"
#include "util/digits.h"

namespace {

bool isIpv6(const std::string& text) {
    uint8_t bytes[16];
    return parseIpv6(text.c_str(), text.size(), bytes);
}

std::string quoted(const std::string& text) {
    return "'" + text + "'";
}

// Runs after the port has been split off and checked, so ":5010" gets through takePort and is
// refused here for its empty host.
std::string checkLength(const std::string& text, const std::string& host) {
    if (host.empty())
        return quoted(text) + ": no host given";
    if (host.size() > HOST_TEXT_MAX)
        return quoted(text) + ": a host of at most " + std::to_string(HOST_TEXT_MAX) +
               " characters";
    return "";
}

std::string takePort(const std::string& text, const std::string& port, HostPort* out) {
    if (!parseUnsigned(port, 65535, &out->port) || out->port == 0)
        return quoted(text) + ": '" + port + "' is not a TCP port (1 to 65535)";
    // Set only after both tests, so a refused port never counts as given, whatever out->port holds
    // by then.
    out->havePort = true;
    return "";
}

// "[ADDRESS]" at the start of text: the address, and where the rest begins.
std::string takeBracketed(const std::string& text, std::string* host, size_t* rest) {
    // For "[::1]:5010" close is 4, the host is "::1" and rest becomes 5. "[]" gives an empty host,
    // which isIpv6 refuses.
    const size_t close = text.find(']');
    if (close == std::string::npos)
        return quoted(text) + ": no ']' closes the IPv6 address";
    *host = text.substr(1, close - 1);
    if (!isIpv6(*host))
        return quoted(text) + ": '" + *host + "' in brackets is not an IPv6 address";
    *rest = close + 1;
    return "";
}

} // namespace

std::string parseHostPort(const std::string& text, HostPort* out) {
    *out = HostPort();
    if (!text.empty() && text[0] == '[') {
        size_t rest = 0;
        if (std::string wrong = takeBracketed(text, &out->host, &rest); !wrong.empty())
            return wrong;
        // When the text ends at ']' there is no port: port stays 0 and havePort false.
        if (rest < text.size()) {
            if (text[rest] != ':')
                return quoted(text) + ": only ':PORT' may follow ']'";
            if (std::string wrong = takePort(text, text.substr(rest + 1), out); !wrong.empty())
                return wrong;
        }
        return checkLength(text, out->host);
    }
    const size_t first = text.find(':');
    const size_t last = text.rfind(':');
    if (first != std::string::npos && first != last) {
        // Two colons or more: an IPv6 address without brackets, taken only
        // when it cannot also be read as ADDRESS:PORT.
        const std::string before = text.substr(0, last);
        const std::string after = text.substr(last + 1);
        uint32_t port = 0;
        // "::1:5010" splits into "::1" and "5010", so both readings hold and it is refused.
        // "fe80::1" leaves "fe80:" in front, which is no address, so it goes on and is taken
        // whole.
        if (isIpv6(before) && parseUnsigned(after, 65535, &port))
            return quoted(text) + " is ambiguous: write an IPv6 address in brackets, [" + before +
                   "]:" + after + " with port " + after + " or [" + text +
                   "] for the address alone";
        if (!isIpv6(text))
            return quoted(text) + ": not a host, and an IPv6 address with a port is "
                                  "written [ADDRESS]:PORT";
        out->host = text;
        return checkLength(text, out->host);
    }
    // Without a colon first is npos, and substr then takes the whole text.
    out->host = text.substr(0, first);
    if (first != std::string::npos) {
        if (std::string wrong = takePort(text, text.substr(first + 1), out); !wrong.empty())
            return wrong;
    }
    return checkLength(text, out->host);
}

std::string parseHostOnly(const std::string& text, std::string* host) {
    host->clear();
    if (!text.empty() && text[0] == '[') {
        size_t rest = 0;
        if (std::string wrong = takeBracketed(text, host, &rest); !wrong.empty())
            return wrong;
        if (rest < text.size())
            return quoted(text) + ": only the host is taken here (the port has its own option)";
        return checkLength(text, *host);
    }
    // No port can follow here, so "::1:5010" is not ambiguous and is taken as an address, while
    // "localhost:5010" is refused.
    if (text.find(':') != std::string::npos && !isIpv6(text))
        return quoted(text) + " is not a host or an IPv6 address (the port has its own option)";
    *host = text;
    return checkLength(text, *host);
}

std::string hostWithPort(const std::string& host, uint32_t port) {
    const std::string shown = host.find(':') != std::string::npos ? "[" + host + "]" : host;
    return shown + ":" + std::to_string(port);
}

bool resolveCentreHost(const char* host, std::vector<plat::SockAddr16>* out, int* error) {
    out->clear();
    std::string text = host;
    // The parsers below refuse brackets, so they come off first. The size test guards front and
    // back, which need a non-empty string.
    if (text.size() >= 2 && text.front() == '[' && text.back() == ']')
        text = text.substr(1, text.size() - 2);
    uint32_t v4 = 0;
    uint8_t v6[16];
    // Numeric text is answered without a lookup, and *error is then left unwritten.
    if (parseIpv4(text.c_str(), text.size(), &v4)) {
        out->push_back(plat::ipv4Address(v4, 0));
        return true;
    }
    if (parseIpv6(text.c_str(), text.size(), v6)) {
        out->push_back(plat::ipv6Address(v6, 0));
        return true;
    }
    return plat::resolveHost(text.c_str(), out, error);
}
