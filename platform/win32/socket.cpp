// Windows Sockets 1.1 behind the handle table. Only closesocket wakes a thread
// blocked in recv (shutdown does not, under Wine), so a close releases the
// SOCKET at once; the value that Winsock may then hand out again is kept out
// of use (parked) until the calls that still hold it have left.
#include "platform/socket.h"
#include "platform/system.h"

#include <winsock2.h>
// After winsock2.h, which they build on.
#include <mstcpip.h>
#include <ws2tcpip.h>

#include <cstring>
#include <string>

#include "platform/socket_table.h"

namespace plat {

namespace socktab {

bool wakeNative(Native native) {
    closesocket(static_cast<SOCKET>(native));
    return true;
}

void releaseNative(Native native) {
    closesocket(static_cast<SOCKET>(native));
}

} // namespace socktab

namespace {

// How many held values socketCreate sets aside before it gives up.
constexpr int kParkTries = 16;

// Has to follow the failing Winsock call directly, because a later call may replace the code it
// reads.
void failWsa() {
    socktab::setLastError(static_cast<uint32_t>(WSAGetLastError()));
}

SOCKET sockOf(const socktab::Call& call) {
    return static_cast<SOCKET>(call.native());
}

// The system's form of an address; *length 0 for a family it has no form for.
sockaddr_storage makeAddr(const SockAddr16& address, int* length) {
    sockaddr_storage storage;
    // Clearing everything leaves the fields not set below, such as the IPv6 scope and flow
    // information, at zero.
    std::memset(&storage, 0, sizeof storage);
    *length = 0;
    if (address.family == kFamilyIpv4) {
        auto* a = reinterpret_cast<sockaddr_in*>(&storage);
        a->sin_family = AF_INET;
        // The port is already in network byte order, so it is copied without htons.
        a->sin_port = address.portNet;
        a->sin_addr.s_addr = address.addrNet;
        *length = sizeof *a;
    } else if (address.family == kFamilyIpv6) {
        auto* a = reinterpret_cast<sockaddr_in6*>(&storage);
        a->sin6_family = AF_INET6;
        a->sin6_port = address.portNet;
        std::memcpy(&a->sin6_addr, address.addr6, 16);
        *length = sizeof *a;
    }
    return storage;
}

// Recognises an IPv4 address inside an IPv6 one: ten zero bytes, two bytes 0xFF, then the four
// IPv4 bytes.
bool v4Mapped(const uint8_t* a) {
    static const uint8_t kPrefix[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF};
    return std::memcmp(a, kPrefix, sizeof kPrefix) == 0;
}

// Enters a new SOCKET into the table, unless its value is still held by
// calls on a closed socket.
SocketHandle adopt(SOCKET s, bool* parked) {
    *parked = false;
    socktab::Native n = static_cast<socktab::Native>(s);
    // The system may hand out a value again as soon as it is closed, while an older call still
    // carries that number. Entering it now would let that call act on the new socket, so it is
    // parked and the caller asks for another one.
    if (socktab::heldByClosed(n)) {
        socktab::park(n);
        *parked = true;
        return kInvalidSocket;
    }
    SocketHandle h = socktab::add(n);
    // Without a table entry nobody could ever close the socket, so it is closed here. *parked
    // stays false, which makes socketCreate return this failure and not try again.
    if (h == kInvalidSocket) {
        closesocket(s);
        socktab::setLastError(WSAENOBUFS);
    }
    return h;
}

} // namespace

namespace socktab {

// Reads the address of the other end when peer is true, else the socket's own. *out is not touched
// when the system call fails.
bool queryName(Native native, SockAddr16* out, bool peer) {
    sockaddr_storage storage;
    std::memset(&storage, 0, sizeof storage);
    int len = sizeof storage;
    auto* any = reinterpret_cast<sockaddr*>(&storage);
    int r = peer ? getpeername(static_cast<SOCKET>(native), any, &len)
                 : getsockname(static_cast<SOCKET>(native), any, &len);
    if (r != 0) {
        failWsa();
        return false;
    }
    std::memset(out, 0, sizeof *out);
    if (storage.ss_family == AF_INET6) {
        const auto* a = reinterpret_cast<const sockaddr_in6*>(&storage);
        const auto* bytes = reinterpret_cast<const uint8_t*>(&a->sin6_addr);
        // A dual-stack socket shows IPv4 peers in mapped form; they are given back as plain IPv4,
        // so that callers see one form for the same peer.
        if (v4Mapped(bytes)) {
            uint32_t v4;
            std::memcpy(&v4, bytes + 12, 4);
            *out = ipv4Address(v4, 0);
        } else {
            *out = ipv6Address(bytes, 0);
        }
        // The addresses above were built with port 0, so the port is filled in afterwards, already
        // in network byte order.
        out->portNet = a->sin6_port;
        return true;
    }
    // Any family other than IPv6 is read through the IPv4 layout.
    const auto* a = reinterpret_cast<const sockaddr_in*>(&storage);
    out->family = a->sin_family;
    out->portNet = a->sin_port;
    out->addrNet = a->sin_addr.s_addr;
    return true;
}

} // namespace socktab

bool socketsStartupRaw() {
    WSADATA data;
    // Asks for version 1.1. The error is the return value itself: WSAGetLastError cannot be relied
    // on before a startup has succeeded, so failWsa is not used.
    int r = WSAStartup(0x0101, &data);
    if (r != 0) {
        socktab::setLastError(static_cast<uint32_t>(r));
        return false;
    }
    return true;
}

void socketsCleanupRaw() {
    // Winsock counts startups, so each successful socketsStartupRaw needs one call of this.
    WSACleanup();
}

SocketHandle socketCreate(SocketType type, uint16_t family) {
    int kind = type == SocketType::Datagram ? SOCK_DGRAM : SOCK_STREAM;
    // Refused before a system socket exists, so there is nothing to close on this path.
    if (family != kFamilyIpv4 && family != kFamilyIpv6) {
        socktab::setLastError(WSAEAFNOSUPPORT);
        return kInvalidSocket;
    }
    const int domain = family == kFamilyIpv6 ? AF_INET6 : AF_INET;
    // A new socket is made each time the last one had to be parked. If the first two values are
    // still held, the third is returned; after 16 parked ones the call fails with WSAEMFILE.
    for (int i = 0; i < kParkTries; ++i) {
        SOCKET s = socket(domain, kind, 0);
        if (s == INVALID_SOCKET) {
            failWsa();
            return kInvalidSocket;
        }
        bool parked = false;
        SocketHandle h = adopt(s, &parked);
        // This covers success as well as a full table, where h is kInvalidSocket and adopt has
        // already set the error.
        if (!parked)
            return h;
    }
    socktab::setLastError(WSAEMFILE);
    return kInvalidSocket;
}

bool socketBind(SocketHandle s, uint32_t addrNet, uint16_t portHost) {
    // portHost is in host byte order, unlike the address beside it.
    return socketBindTo(s, ipv4Address(addrNet, portHost));
}

bool socketBindTo(SocketHandle s, const SockAddr16& address) {
    socktab::Call call(s);
    if (!call.entered())
        return false;
    int length = 0;
    sockaddr_storage a = makeAddr(address, &length);
    // makeAddr reports an unknown family by length 0; bind is then not tried.
    if (length == 0) {
        socktab::setLastError(WSAEAFNOSUPPORT);
        return false;
    }
    if (bind(sockOf(call), reinterpret_cast<sockaddr*>(&a), length) != 0) {
        failWsa();
        return false;
    }
    return true;
}

bool socketListen(SocketHandle s, int backlog) {
    socktab::Call call(s);
    if (!call.entered())
        return false;
    if (listen(sockOf(call), backlog) != 0) {
        failWsa();
        return false;
    }
    return true;
}

// Winsock 2's SOMAXCONN asks the provider for its largest backlog.
int socketMaxBacklog() {
    return SOMAXCONN;
}

SocketHandle socketAccept(SocketHandle s) {
    socktab::Call call(s);
    if (!call.entered())
        return kInvalidSocket;
    // Blocks until a connection arrives or the listening socket is closed by another thread.
    SOCKET got = accept(sockOf(call), nullptr, nullptr);
    // Tested before the result of accept, because a close from another thread makes accept fail
    // with a code that says nothing of the real reason.
    if (call.closedMeanwhile()) {
        // A connection may arrive just as the listener is closed. Nobody will receive a handle for
        // it, so it is closed here.
        if (got != INVALID_SOCKET)
            closesocket(got);
        socktab::failClosed();
        return kInvalidSocket;
    }
    if (got == INVALID_SOCKET) {
        failWsa();
        return kInvalidSocket;
    }
    // An accepted connection cannot be swapped for another value. Its value
    // can collide only with a socket closed while a call on it had not yet
    // reached the system, a window of a few instructions; it is taken as is.
    SocketHandle h = socktab::add(static_cast<socktab::Native>(got));
    if (h == kInvalidSocket) {
        closesocket(got);
        socktab::setLastError(WSAENOBUFS);
    }
    return h;
}

bool socketConnect(SocketHandle s, uint32_t addrNet, uint16_t portHost) {
    return socketConnectTo(s, ipv4Address(addrNet, portHost));
}

bool socketConnectTo(SocketHandle s, const SockAddr16& address) {
    socktab::Call call(s);
    if (!call.entered())
        return false;
    int length = 0;
    sockaddr_storage a = makeAddr(address, &length);
    if (length == 0) {
        socktab::setLastError(WSAEAFNOSUPPORT);
        return false;
    }
    if (connect(sockOf(call), reinterpret_cast<sockaddr*>(&a), length) != 0) {
        // If another thread closed the socket during the connect, that is the reason to report,
        // not the code connect ended with.
        if (call.closedMeanwhile())
            return socktab::failClosed();
        failWsa();
        return false;
    }
    return true;
}

// Connects with a time limit by making the socket non-blocking for the attempt and waiting in
// select. A failure leaves the handle in the table, so closing it remains the caller's task.
bool socketConnectWithin(SocketHandle s, const SockAddr16& address, uint32_t timeoutMs) {
    socktab::Call call(s);
    if (!call.entered())
        return false;
    int addressLength = 0;
    sockaddr_storage a = makeAddr(address, &addressLength);
    if (addressLength == 0) {
        socktab::setLastError(WSAEAFNOSUPPORT);
        return false;
    }
    SOCKET sock = sockOf(call);
    u_long on = 1;
    if (ioctlsocket(sock, FIONBIO, &on) != 0) {
        failWsa();
        return false;
    }
    // Zero means connected. It stays so when connect succeeds at once, which skips the wait.
    int error = 0;
    if (connect(sock, reinterpret_cast<sockaddr*>(&a), addressLength) != 0) {
        error = WSAGetLastError();
        // This code only says that the attempt is under way; any other is the final result.
        if (error == WSAEWOULDBLOCK) {
            fd_set writable, failed;
            FD_ZERO(&writable);
            FD_ZERO(&failed);
            FD_SET(sock, &writable);
            // Winsock reports a failed attempt in the exception set and not as writable, so
            // without this set a refused connection would look like a timeout.
            FD_SET(sock, &failed);
            // For example, 1500 ms is 1 s and 500000 µs.
            timeval t{static_cast<long>(timeoutMs / 1000),
                      static_cast<long>(timeoutMs % 1000) * 1000};
            int n = select(0, nullptr, &writable, &failed, &t);
            if (n == 0) {
                error = WSAETIMEDOUT;
            } else if (n < 0) {
                error = WSAGetLastError();
            } else if (FD_ISSET(sock, &failed)) {
                int length = sizeof error;
                // The option delivers the reason for the failure. If it cannot be read or is 0, a
                // code is put in its place, since 0 would count as a successful connection below.
                if (getsockopt(sock, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&error),
                               &length) != 0 ||
                    error == 0)
                    error = WSAECONNREFUSED;
            } else {
                error = 0;
            }
        }
    }
    // Every path after the switch comes through here, so the socket blocks again for later calls.
    // The connect error was saved before, so this call cannot overwrite it.
    u_long off = 0;
    ioctlsocket(sock, FIONBIO, &off);
    if (call.closedMeanwhile())
        return socktab::failClosed();
    if (error != 0) {
        socktab::setLastError(static_cast<uint32_t>(error));
        return false;
    }
    return true;
}

// Returns 1 when a read would not block, 0 when the time ran out and -1 on an error or a close by
// another thread. A stream that the peer has ended also counts as readable.
int socketWaitReadable(SocketHandle s, uint32_t timeoutMs) {
    socktab::Call call(s);
    if (!call.entered())
        return -1;
    SOCKET sock = sockOf(call);
    fd_set readable;
    FD_ZERO(&readable);
    FD_SET(sock, &readable);
    timeval t{static_cast<long>(timeoutMs / 1000), static_cast<long>(timeoutMs % 1000) * 1000};
    int n = select(0, &readable, nullptr, nullptr, &t);
    // Comes before the test of n, so that a close is reported as such whatever select returned.
    if (call.closedMeanwhile()) {
        socktab::failClosed();
        return -1;
    }
    if (n < 0) {
        failWsa();
        return -1;
    }
    return n > 0 ? 1 : 0;
}

bool socketSend(SocketHandle s, const void* data, size_t length, size_t* sent) {
    // Cleared first, so that *sent is 0 on every failing path, also when the handle cannot be
    // entered.
    if (sent != nullptr)
        *sent = 0;
    socktab::Call call(s);
    if (!call.entered())
        return false;
    // send takes an int length. A call may therefore accept only part of the data, and the caller
    // goes on from *sent.
    int ask = length > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int>(length);
    int n = send(sockOf(call), static_cast<const char*>(data), ask, 0);
    // When the socket was closed during the call the result is a failure with *sent 0, even if the
    // system had accepted some bytes.
    if (call.closedMeanwhile())
        return socktab::failClosed();
    if (n == SOCKET_ERROR) {
        failWsa();
        return false;
    }
    if (sent != nullptr)
        *sent = static_cast<size_t>(n);
    return true;
}

bool socketRecv(SocketHandle s, void* buffer, size_t size, size_t* received) {
    if (received != nullptr)
        *received = 0;
    socktab::Call call(s);
    if (!call.entered())
        return false;
    int ask = size > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int>(size);
    // Blocks until data, the end of the stream, an error, a close or the limit from
    // socketSetReceiveTimeout.
    int n = recv(sockOf(call), static_cast<char*>(buffer), ask, 0);
    if (call.closedMeanwhile())
        return socktab::failClosed();
    if (n == SOCKET_ERROR) {
        failWsa();
        return false;
    }
    // On a stream, true with 0 bytes received means that the peer has finished sending, provided
    // that size was not 0.
    if (received != nullptr)
        *received = static_cast<size_t>(n);
    return true;
}

// On Windows this claims the port for this socket alone, so no other socket can bind to it by
// means of SO_REUSEADDR. It has to be called before the bind.
bool socketSetRebind(SocketHandle s) {
    socktab::Call call(s);
    if (!call.entered())
        return false;
    BOOL on = TRUE;
    if (setsockopt(sockOf(call), SOL_SOCKET, SO_EXCLUSIVEADDRUSE,
                   reinterpret_cast<const char*>(&on), sizeof on) != 0) {
        failWsa();
        return false;
    }
    return true;
}

bool socketSetDualStack(SocketHandle s) {
    socktab::Call call(s);
    if (!call.entered())
        return false;
    // Windows makes IPv6 sockets IPv6-only by default. Turning that off before the bind lets one
    // socket serve both families; IPv4 peers then appear in the mapped form that queryName
    // converts.
    DWORD off = 0;
    if (setsockopt(sockOf(call), IPPROTO_IPV6, IPV6_V6ONLY, reinterpret_cast<const char*>(&off),
                   sizeof off) != 0) {
        failWsa();
        return false;
    }
    return true;
}

// The last argument is ignored, as the structure used here has no field for a number of probes.
bool socketSetKeepAlive(SocketHandle s, uint32_t idleMs, uint32_t intervalMs, uint32_t) {
    socktab::Call call(s);
    if (!call.entered())
        return false;
    tcp_keepalive values;
    values.onoff = 1;
    // Both times are in milliseconds, and zero is raised to 1 as the smallest time passed on.
    values.keepalivetime = idleMs == 0 ? 1 : idleMs;
    values.keepaliveinterval = intervalMs == 0 ? 1 : intervalMs;
    DWORD returned = 0;
    if (WSAIoctl(sockOf(call), SIO_KEEPALIVE_VALS, &values, sizeof values, nullptr, 0, &returned,
                 nullptr, nullptr) != 0) {
        failWsa();
        return false;
    }
    return true;
}

bool socketSetReceiveTimeout(SocketHandle s, uint32_t timeoutMs) {
    socktab::Call call(s);
    if (!call.entered())
        return false;
    // Windows takes this option as a DWORD of milliseconds, not as a timeval. Zero means no limit;
    // when the time runs out, recv fails and socketRecv returns false.
    DWORD ms = timeoutMs;
    if (setsockopt(sockOf(call), SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&ms),
                   sizeof ms) != 0) {
        failWsa();
        return false;
    }
    return true;
}

// Tries the system's own text first, then the small table, and last the bare number, so the result
// is never empty.
std::string socketErrorText(uint32_t code) {
    char buffer[256];
    // Inserts are ignored because no arguments are passed for placeholders such as %1 in a
    // message.
    DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                             code, 0, buffer, sizeof buffer, nullptr);
    // The system's texts end in a line break and often a full stop.
    while (n > 0 && (buffer[n - 1] == '\r' || buffer[n - 1] == '\n' || buffer[n - 1] == ' ' ||
                     buffer[n - 1] == '.'))
        --n;
    // Also false when trimming left nothing, so such a text falls through to the table.
    if (n != 0)
        return std::string(buffer, n);
    // Wine's system message table has no Winsock texts.
    static const struct {
        uint32_t code;
        const char* text;
    } known[] = {
        {WSAEACCES, "Permission denied"},
        {WSAEMFILE, "Too many open sockets"},
        {WSAEADDRINUSE, "Address already in use"},
        {WSAEADDRNOTAVAIL, "Cannot assign requested address"},
        {WSAENETDOWN, "Network is down"},
        {WSAECONNABORTED, "Connection aborted"},
        {WSAECONNRESET, "Connection reset by peer"},
        {WSAENOBUFS, "No buffer space available"},
        {WSAETIMEDOUT, "Connection timed out"},
        {WSAECONNREFUSED, "Connection refused"},
    };
    for (const auto& k : known) {
        if (k.code == code)
            return k.text;
    }
    // A code known to neither source still shows its number, for example "error 5000".
    return "error " + std::to_string(code);
}

} // namespace plat
