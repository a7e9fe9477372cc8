// Blocking IPv4 and IPv6 sockets behind generation-tagged handles.
//
// Why handles and not raw descriptors: one thread may copy a handle and block
// in accept/recv on it while another thread closes it. closeSocket wakes the
// blocked call at once, and the underlying descriptor is released only after
// the last call that entered with this handle has left, so its number can never
// be reused under a thread that still calls into it. A closed handle stays
// invalid for ever (its generation is never issued again).
//
// Error codes are the Windows Sockets numbers on both platforms (POSIX errno
// values are mapped: EADDRINUSE -> 10048, ECONNREFUSED -> 10061, ...), so logs
// read the same in both builds. A call that was blocked (or about to block)
// when its socket was closed fails with 10004 (interrupted) in both builds.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

namespace plat {

using SocketHandle = uint64_t;
constexpr SocketHandle kInvalidSocket = 0;

enum class SocketType { Stream = 1, Datagram = 2 };

// Address families as the Windows Sockets number them, on both platforms.
constexpr uint16_t kFamilyIpv4 = 2;
constexpr uint16_t kFamilyIpv6 = 23;

// A socket address. The first 16 bytes are the IPv4 socket address as the
// platform lays it out: family (16 bits, host order), port and address in
// network byte order, 8 zero bytes. An IPv6 address (family kFamilyIpv6) has
// its 16 bytes in addr6 and addrNet 0. A peer that reaches a dual-stack
// listener over IPv4 is given as IPv4 (never as ::ffff:a.b.c.d), so that it
// is shown and compared as the dotted address it is.
struct SockAddr16 {
    uint16_t family;
    uint16_t portNet;
    uint32_t addrNet;
    uint8_t zero[8];
    uint8_t addr6[16];
};
static_assert(sizeof(SockAddr16) == 32, "IPv4 socket address, then room for IPv6");

SockAddr16 ipv4Address(uint32_t addrNet, uint16_t portHost);
SockAddr16 ipv6Address(const uint8_t addr[16], uint16_t portHost);

// Room for the text of any address (INET6_ADDRSTRLEN), its zero included.
constexpr size_t kAddressTextSize = 46;
// Dotted IPv4, or IPv6 in its shortest form (RFC 5952: lower case, the
// longest run of two or more zero groups as "::"); "" for no family.
void addressToText(const SockAddr16& address, char out[kAddressTextSize]);
// "a.b.c.d:PORT" or "[v6]:PORT".
std::string addressWithPort(const SockAddr16& address);

bool socketsStartupRaw(); // WSAStartup(0x0101) on Win32; ignores SIGPIPE on POSIX
void socketsCleanupRaw();

// A socket of family kFamilyIpv4 or kFamilyIpv6.
SocketHandle socketCreate(SocketType type, uint16_t family = kFamilyIpv4);
bool socketClose(SocketHandle s); // wakes threads blocked on s; false if s was not valid
bool socketBind(SocketHandle s, uint32_t addrNet, uint16_t portHost);
// Binds to address (its family is the socket's).
bool socketBindTo(SocketHandle s, const SockAddr16& address);
// An IPv6 socket that also takes IPv4 connections (IPV6_V6ONLY off). Call
// before bind.
bool socketSetDualStack(SocketHandle s);
bool socketListen(SocketHandle s, int backlog);
// The largest backlog the system takes (SOMAXCONN): a burst of connecting
// clients then waits in the queue rather than for the handshake's retries.
int socketMaxBacklog();
SocketHandle socketAccept(SocketHandle s); // kInvalidSocket on failure
bool socketConnect(SocketHandle s, uint32_t addrNet, uint16_t portHost);
// Connects to address with its port (its family is the socket's).
bool socketConnectTo(SocketHandle s, const SockAddr16& address);
// connect that gives up after timeoutMs (error 10060, timed out).
bool socketConnectWithin(SocketHandle s, const SockAddr16& address, uint32_t timeoutMs);
// Waits until s has data (or its peer closed): 1; 0 when timeoutMs passed
// first; -1 on failure.
int socketWaitReadable(SocketHandle s, uint32_t timeoutMs);
// One send / recv call. send never raises SIGPIPE.
bool socketSend(SocketHandle s, const void* data, size_t length, size_t* sent);
bool socketRecv(SocketHandle s, void* buffer, size_t size, size_t* received);
bool socketPeerName(SocketHandle s, SockAddr16* out);
bool socketLocalName(SocketHandle s, SockAddr16* out);
bool socketIsValid(SocketHandle s);

// Lets a listening socket take its port again while connections of an earlier
// listener linger in TIME_WAIT, and never while another socket listens on it.
// POSIX: SO_REUSEADDR. Win32: SO_EXCLUSIVEADDRUSE (its SO_REUSEADDR would let a
// second live server share the port). Call before bind.
bool socketSetRebind(SocketHandle s);
// TCP keep-alive on a connection: the first probe after idleMs without
// traffic, then one every intervalMs; after count unanswered probes (Win32:
// the system's fixed count) the connection fails and calls on it return.
bool socketSetKeepAlive(SocketHandle s, uint32_t idleMs, uint32_t intervalMs, uint32_t count);
// A recv that waits longer than timeoutMs fails with 10060 (timed out); 0
// waits without limit. The connection is to be closed after such a failure.
bool socketSetReceiveTimeout(SocketHandle s, uint32_t timeoutMs);
// The system's own words for a Windows Sockets error code (the code itself
// when the system has none).
std::string socketErrorText(uint32_t code);
// The calling thread's last socket error, in Windows Sockets numbering.
uint32_t socketLastError();

// Byte order helpers.
uint16_t hostToNet16(uint16_t v);
uint16_t netToHost16(uint16_t v);
// Dotted "a.b.c.d" text of a network-order address.
void ipv4ToText(uint32_t addrNet, char out[16]);

} // namespace plat
