/*
 * Turns a host name into a list of distinct IPv4 and IPv6 addresses with port 0, using the
 * system's blocking resolver. A failure is reported as a Winsock code, which resolveErrorText
 * turns into text.
 */
#include "platform/resolve.h"

#include <cstring>

#include <winsock2.h>
#include <ws2tcpip.h>

#include "platform/system.h"

namespace plat {

bool resolveHost(const char* host, std::vector<SockAddr16>* out, int* error) {
    out->clear();
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    // Naming one socket type keeps the resolver from listing an address once for each type.
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    const int r = getaddrinfo(host, nullptr, &hints, &found);
    if (r != 0) {
        *error = r;
        return false;
    }
    for (const addrinfo* a = found; a != nullptr; a = a->ai_next) {
        SockAddr16 address = {};
        if (a->ai_family == AF_INET && a->ai_addrlen >= sizeof(sockaddr_in)) {
            address =
                ipv4Address(reinterpret_cast<const sockaddr_in*>(a->ai_addr)->sin_addr.s_addr, 0);
        } else if (a->ai_family == AF_INET6 && a->ai_addrlen >= sizeof(sockaddr_in6)) {
            const auto* in6 = reinterpret_cast<const sockaddr_in6*>(a->ai_addr);
            address = ipv6Address(reinterpret_cast<const uint8_t*>(&in6->sin6_addr), 0);
        } else {
            // Other address families are skipped; if nothing else was found, the empty list is
            // reported below as an unknown host.
            continue;
        }
        bool seen = false;
        // The first occurrence stays in its place, so the resolver's order is kept: A, B, A yields
        // A, B.
        for (const SockAddr16& known : *out)
            seen = seen || std::memcmp(&known, &address, sizeof address) == 0;
        if (!seen)
            out->push_back(address);
    }
    freeaddrinfo(found);
    if (out->empty()) {
        *error = WSAHOST_NOT_FOUND;
        return false;
    }
    return true;
}

std::string resolveErrorText(int error) {
    // On Windows getaddrinfo returns Winsock error codes, so the general system text lookup can be
    // used.
    return errorText(static_cast<uint32_t>(error));
}

} // namespace plat
