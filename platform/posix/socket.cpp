// BSD sockets behind the handle table. A close shuts the socket down, which
// wakes a thread blocked in accept or recv on it at once; the descriptor is
// closed when that thread has left, so its number cannot be reused under it.
#include "platform/socket.h"
#include "platform/system.h"

#include <arpa/inet.h>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include "platform/socket_table.h"

namespace plat {

namespace socktab {

bool wakeNative(Native native) {
    ::shutdown(static_cast<int>(native), SHUT_RDWR);
    return false;
}

void releaseNative(Native native) {
    ::close(static_cast<int>(native));
}

} // namespace socktab

namespace {

// errno values and their Windows Sockets numbers. Where two errno values share
// a number, the first is the one its text is taken from.
struct ErrnoMapping {
    int error;
    uint32_t wsa;
};
constexpr ErrnoMapping kErrnoMap[] = {
    {EINTR, 10004},        {EBADF, 10009},           {EACCES, 10013},
    {EPERM, 10013},        {EFAULT, 10014},          {EINVAL, 10022},
    {EMFILE, 10024},       {ENFILE, 10024},          {EAGAIN, 10035},
    {EINPROGRESS, 10036},  {EALREADY, 10037},        {ENOTSOCK, 10038},
    {EDESTADDRREQ, 10039}, {EMSGSIZE, 10040},        {EPROTOTYPE, 10041},
    {ENOPROTOOPT, 10042},  {EPROTONOSUPPORT, 10043}, {ESOCKTNOSUPPORT, 10044},
    {EOPNOTSUPP, 10045},   {EPFNOSUPPORT, 10046},    {EAFNOSUPPORT, 10047},
    {EADDRINUSE, 10048},   {EADDRNOTAVAIL, 10049},   {ENETDOWN, 10050},
    {ENETUNREACH, 10051},  {ENETRESET, 10052},       {ECONNABORTED, 10053},
    {EPROTO, 10053},                       // a pending connection broke before accept took it
    {ECONNRESET, 10054},   {EPIPE, 10054}, // the peer reset the connection
    {ENOBUFS, 10055},      {ENOMEM, 10055},          {EISCONN, 10056},
    {ENOTCONN, 10057},     {ESHUTDOWN, 10058},       {ETOOMANYREFS, 10059},
    {ETIMEDOUT, 10060},    {ECONNREFUSED, 10061},    {ELOOP, 10062},
    {ENAMETOOLONG, 10063}, {EHOSTDOWN, 10064},       {EHOSTUNREACH, 10065},
};

uint32_t wsaFromErrno(int e) {
    if (e == 0)
        return 0;
    for (const ErrnoMapping& m : kErrnoMap) {
        if (m.error == e)
            return m.wsa;
    }
    return 10022;
}

void failErrno() {
    socktab::setLastError(wsaFromErrno(errno));
}

int fdOf(const socktab::Call& call) {
    return static_cast<int>(call.native());
}

// The system's form of an address; *length 0 for a family it has no form for.
sockaddr_storage makeAddr(const SockAddr16& address, socklen_t* length) {
    sockaddr_storage storage{};
    *length = 0;
    if (address.family == kFamilyIpv4) {
        auto* a = reinterpret_cast<sockaddr_in*>(&storage);
        a->sin_family = AF_INET;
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

int nativeFamily(uint16_t family) {
    return family == kFamilyIpv6 ? AF_INET6 : family == kFamilyIpv4 ? AF_INET : -1;
}

} // namespace

namespace socktab {

bool queryName(Native native, SockAddr16* out, bool peer) {
    sockaddr_storage storage{};
    socklen_t len = sizeof storage;
    auto* any = reinterpret_cast<sockaddr*>(&storage);
    int r = peer ? ::getpeername(static_cast<int>(native), any, &len)
                 : ::getsockname(static_cast<int>(native), any, &len);
    if (r != 0) {
        failErrno();
        return false;
    }
    std::memset(out, 0, sizeof *out);
    if (storage.ss_family == AF_INET) {
        const auto* a = reinterpret_cast<const sockaddr_in*>(&storage);
        *out = ipv4Address(a->sin_addr.s_addr, 0);
        out->portNet = a->sin_port;
        return true;
    }
    if (storage.ss_family == AF_INET6) {
        const auto* a = reinterpret_cast<const sockaddr_in6*>(&storage);
        if (IN6_IS_ADDR_V4MAPPED(&a->sin6_addr)) {
            uint32_t v4;
            std::memcpy(&v4, a->sin6_addr.s6_addr + 12, 4);
            *out = ipv4Address(v4, 0);
        } else {
            *out = ipv6Address(a->sin6_addr.s6_addr, 0);
        }
        out->portNet = a->sin6_port;
        return true;
    }
    setLastError(10047);
    return false;
}

} // namespace socktab

bool socketsStartupRaw() {
    // A send to a vanished peer must fail, not end the process.
    std::signal(SIGPIPE, SIG_IGN);
    return true;
}

// Sockets belong to their holders, who close them; nothing to stop here.
void socketsCleanupRaw() {}

namespace {
// Puts a new descriptor into the table; without room for it the descriptor is
// closed and the call fails as Windows does when it has no buffers.
SocketHandle adopt(int fd) {
    SocketHandle h = socktab::add(fd);
    if (h == kInvalidSocket) {
        ::close(fd);
        socktab::setLastError(10055); // WSAENOBUFS
    }
    return h;
}
} // namespace

SocketHandle socketCreate(SocketType type, uint16_t family) {
    int kind = type == SocketType::Datagram ? SOCK_DGRAM : SOCK_STREAM;
    const int domain = nativeFamily(family);
    if (domain < 0) {
        socktab::setLastError(10047); // WSAEAFNOSUPPORT
        return kInvalidSocket;
    }
    int fd = ::socket(domain, kind | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        failErrno();
        return kInvalidSocket;
    }
    return adopt(fd);
}

bool socketBind(SocketHandle s, uint32_t addrNet, uint16_t portHost) {
    return socketBindTo(s, ipv4Address(addrNet, portHost));
}

bool socketBindTo(SocketHandle s, const SockAddr16& address) {
    socktab::Call call(s);
    if (!call.entered())
        return false;
    socklen_t length = 0;
    sockaddr_storage a = makeAddr(address, &length);
    if (length == 0) {
        socktab::setLastError(10047);
        return false;
    }
    if (::bind(fdOf(call), reinterpret_cast<sockaddr*>(&a), length) != 0) {
        failErrno();
        return false;
    }
    return true;
}

bool socketListen(SocketHandle s, int backlog) {
    socktab::Call call(s);
    if (!call.entered())
        return false;
    if (::listen(fdOf(call), backlog) != 0) {
        failErrno();
        return false;
    }
    return true;
}

// Linux caps it at net.core.somaxconn.
int socketMaxBacklog() {
    return SOMAXCONN;
}

SocketHandle socketAccept(SocketHandle s) {
    socktab::Call call(s);
    if (!call.entered())
        return kInvalidSocket;
    int fd;
    do {
        fd = ::accept4(fdOf(call), nullptr, nullptr, SOCK_CLOEXEC);
    } while (fd < 0 && errno == EINTR && !call.closedMeanwhile());
    if (call.closedMeanwhile()) {
        if (fd >= 0)
            ::close(fd);
        socktab::failClosed();
        return kInvalidSocket;
    }
    if (fd < 0) {
        failErrno();
        return kInvalidSocket;
    }
    return adopt(fd);
}

bool socketConnect(SocketHandle s, uint32_t addrNet, uint16_t portHost) {
    return socketConnectTo(s, ipv4Address(addrNet, portHost));
}

bool socketConnectTo(SocketHandle s, const SockAddr16& address) {
    socktab::Call call(s);
    if (!call.entered())
        return false;
    socklen_t length = 0;
    sockaddr_storage a = makeAddr(address, &length);
    if (length == 0) {
        socktab::setLastError(10047);
        return false;
    }
    if (::connect(fdOf(call), reinterpret_cast<sockaddr*>(&a), length) != 0) {
        if (call.closedMeanwhile())
            return socktab::failClosed();
        failErrno();
        return false;
    }
    return true;
}

bool socketConnectWithin(SocketHandle s, const SockAddr16& address, uint32_t timeoutMs) {
    socktab::Call call(s);
    if (!call.entered())
        return false;
    socklen_t addressLength = 0;
    sockaddr_storage a = makeAddr(address, &addressLength);
    if (addressLength == 0) {
        socktab::setLastError(10047);
        return false;
    }
    const int fd = fdOf(call);
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) != 0) {
        failErrno();
        return false;
    }
    int result = ::connect(fd, reinterpret_cast<sockaddr*>(&a), addressLength);
    int error = result == 0 ? 0 : errno;
    if (result != 0 && error == EINPROGRESS) {
        pollfd p{fd, POLLOUT, 0};
        int n;
        do {
            n = ::poll(&p, 1, static_cast<int>(timeoutMs > 0x7FFFFFFF ? 0x7FFFFFFF : timeoutMs));
        } while (n < 0 && errno == EINTR && !call.closedMeanwhile());
        if (n == 0) {
            error = ETIMEDOUT;
        } else if (n < 0) {
            error = errno;
        } else {
            socklen_t length = sizeof error;
            if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0)
                error = errno;
        }
    }
    ::fcntl(fd, F_SETFL, flags);
    if (call.closedMeanwhile())
        return socktab::failClosed();
    if (error != 0) {
        errno = error;
        failErrno();
        return false;
    }
    return true;
}

int socketWaitReadable(SocketHandle s, uint32_t timeoutMs) {
    socktab::Call call(s);
    if (!call.entered())
        return -1;
    pollfd p{fdOf(call), POLLIN, 0};
    int n;
    do {
        n = ::poll(&p, 1, static_cast<int>(timeoutMs > 0x7FFFFFFF ? 0x7FFFFFFF : timeoutMs));
    } while (n < 0 && errno == EINTR && !call.closedMeanwhile());
    if (call.closedMeanwhile()) {
        socktab::failClosed();
        return -1;
    }
    if (n < 0) {
        failErrno();
        return -1;
    }
    return n > 0 ? 1 : 0;
}

bool socketSend(SocketHandle s, const void* data, size_t length, size_t* sent) {
    if (sent != nullptr)
        *sent = 0;
    socktab::Call call(s);
    if (!call.entered())
        return false;
    ssize_t n;
    do {
        n = ::send(fdOf(call), data, length, MSG_NOSIGNAL);
    } while (n < 0 && errno == EINTR && !call.closedMeanwhile());
    if (call.closedMeanwhile())
        return socktab::failClosed();
    if (n < 0) {
        failErrno();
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
    ssize_t n;
    do {
        n = ::recv(fdOf(call), buffer, size, 0);
    } while (n < 0 && errno == EINTR && !call.closedMeanwhile());
    // After a shutdown recv reports an orderly end; it was our own close.
    if (call.closedMeanwhile())
        return socktab::failClosed();
    if (n < 0) {
        // A blocking socket gives EAGAIN only when its receive time-out ran out.
        if (errno == EAGAIN || errno == EWOULDBLOCK)
            errno = ETIMEDOUT;
        failErrno();
        return false;
    }
    if (received != nullptr)
        *received = static_cast<size_t>(n);
    return true;
}

namespace {

bool setOption(const socktab::Call& call, int level, int name, const void* value, socklen_t size) {
    if (::setsockopt(fdOf(call), level, name, value, size) != 0) {
        failErrno();
        return false;
    }
    return true;
}

bool setInt(const socktab::Call& call, int level, int name, int value) {
    return setOption(call, level, name, &value, sizeof value);
}

int secondsOf(uint32_t ms) {
    uint32_t s = (ms + 999) / 1000;
    return s == 0 ? 1 : s > 32767 ? 32767 : int(s);
}

} // namespace

bool socketSetRebind(SocketHandle s) {
    socktab::Call call(s);
    if (!call.entered())
        return false;
    // Linux refuses the bind anyway while another socket listens on the port.
    return setInt(call, SOL_SOCKET, SO_REUSEADDR, 1);
}

bool socketSetDualStack(SocketHandle s) {
    socktab::Call call(s);
    if (!call.entered())
        return false;
    return setInt(call, IPPROTO_IPV6, IPV6_V6ONLY, 0);
}

bool socketSetKeepAlive(SocketHandle s, uint32_t idleMs, uint32_t intervalMs, uint32_t count) {
    socktab::Call call(s);
    if (!call.entered())
        return false;
    const int probes = count == 0 ? 1 : count > 127 ? 127 : int(count);
    // The user time-out also ends a connection whose unacknowledged reply the
    // vanished peer never takes (keep-alive probes only run on an idle line).
    const uint64_t userMs = uint64_t(secondsOf(idleMs)) * 1000 +
                            uint64_t(secondsOf(intervalMs)) * 1000 * uint64_t(probes);
    return setInt(call, SOL_SOCKET, SO_KEEPALIVE, 1) &&
           setInt(call, IPPROTO_TCP, TCP_KEEPIDLE, secondsOf(idleMs)) &&
           setInt(call, IPPROTO_TCP, TCP_KEEPINTVL, secondsOf(intervalMs)) &&
           setInt(call, IPPROTO_TCP, TCP_KEEPCNT, probes) &&
           setInt(call, IPPROTO_TCP, TCP_USER_TIMEOUT,
                  int(userMs > 0x7FFFFFFF ? 0x7FFFFFFF : userMs));
}

bool socketSetReceiveTimeout(SocketHandle s, uint32_t timeoutMs) {
    socktab::Call call(s);
    if (!call.entered())
        return false;
    timeval tv{};
    tv.tv_sec = time_t(timeoutMs / 1000);
    tv.tv_usec = suseconds_t(timeoutMs % 1000) * 1000;
    return setOption(call, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
}

std::string socketErrorText(uint32_t code) {
    for (const ErrnoMapping& m : kErrnoMap) {
        if (m.wsa == code) {
            char buffer[128];
            // GNU strerror_r: the text may be static rather than in buffer.
            return strerror_r(m.error, buffer, sizeof buffer);
        }
    }
    return "error " + std::to_string(code);
}

} // namespace plat
