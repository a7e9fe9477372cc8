// How users write the centre's address on a command line: a host name, a
// dotted IPv4 address or an IPv6 address, with or without a port.
//
//   HOST[:PORT]   localhost, 192.0.2.1:5010, [::1], [::1]:5010
//   HOST          the same without a port; a bare IPv6 address (::1) too
//
// An IPv6 address followed by a port needs its brackets: "::1:5010" is itself
// an address, so it is refused as ambiguous rather than guessed at.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/socket.h"

// Longest host text the network client keeps (its field has 64 bytes).
constexpr size_t HOST_TEXT_MAX = 63;

struct HostPort {
    std::string host; // without brackets
    uint32_t port = 0;
    bool havePort = false;
};

// HOST[:PORT]. "" when taken, else what is wrong, naming the text.
std::string parseHostPort(const std::string& text, HostPort* out);
// HOST alone (a port has an option of its own). "" when taken, else what is
// wrong, naming the text.
std::string parseHostOnly(const std::string& text, std::string* host);
// "HOST:PORT" as messages name a centre: an IPv6 address in brackets.
std::string hostWithPort(const std::string& host, uint32_t port);

// The addresses to try for host, in order: a dotted IPv4 or an IPv6 address
// (brackets allowed) as it is, a name through the system's resolver (IPv4 and
// IPv6, in the order the system gives). Port 0. False with *error the
// resolver's code (plat::resolveErrorText).
bool resolveCentreHost(const char* host, std::vector<plat::SockAddr16>* out, int* error);
