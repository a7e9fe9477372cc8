// Whether this machine has an IPv6 loopback (::1) that a socket can bind:
// tests of IPv6 connections skip without one instead of failing.
#pragma once
#include "platform/socket.h"

namespace tgtest {

inline plat::SockAddr16 ipv6Loopback(uint16_t port) {
    static const uint8_t kLoopback[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
    return plat::ipv6Address(kLoopback, port);
}

// Call with the socket library started.
inline bool ipv6LoopbackUsable() {
    plat::SocketHandle s = plat::socketCreate(plat::SocketType::Stream, plat::kFamilyIpv6);
    if (s == plat::kInvalidSocket)
        return false;
    const bool bound = plat::socketBindTo(s, ipv6Loopback(0));
    plat::socketClose(s);
    return bound;
}

constexpr const char* kNoIpv6Loopback = "no IPv6 loopback (::1) on this machine";

} // namespace tgtest
