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
#include <poll.h>
#include <sys/socket.h>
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

uint32_t wsaFromErrno(int e) {
    switch (e) {
    case EINTR:
        return 10004;
    case EBADF:
        return 10009;
    case EACCES:
        return 10013;
    case EPERM:
        return 10013;
    case EFAULT:
        return 10014;
    case EINVAL:
        return 10022;
    case EMFILE:
        return 10024;
    case ENFILE:
        return 10024;
    case EAGAIN:
        return 10035;
    case EINPROGRESS:
        return 10036;
    case EALREADY:
        return 10037;
    case ENOTSOCK:
        return 10038;
    case EDESTADDRREQ:
        return 10039;
    case EMSGSIZE:
        return 10040;
    case EPROTOTYPE:
        return 10041;
    case ENOPROTOOPT:
        return 10042;
    case EPROTONOSUPPORT:
        return 10043;
    case ESOCKTNOSUPPORT:
        return 10044;
    case EOPNOTSUPP:
        return 10045;
    case EPFNOSUPPORT:
        return 10046;
    case EAFNOSUPPORT:
        return 10047;
    case EADDRINUSE:
        return 10048;
    case EADDRNOTAVAIL:
        return 10049;
    case ENETDOWN:
        return 10050;
    case ENETUNREACH:
        return 10051;
    case ENETRESET:
        return 10052;
    case ECONNABORTED:
        return 10053;
    case ECONNRESET:
        return 10054;
    case EPIPE:
        return 10054; // the peer reset the connection
    case ENOBUFS:
        return 10055;
    case ENOMEM:
        return 10055;
    case EISCONN:
        return 10056;
    case ENOTCONN:
        return 10057;
    case ESHUTDOWN:
        return 10058;
    case ETOOMANYREFS:
        return 10059;
    case ETIMEDOUT:
        return 10060;
    case ECONNREFUSED:
        return 10061;
    case ELOOP:
        return 10062;
    case ENAMETOOLONG:
        return 10063;
    case EHOSTDOWN:
        return 10064;
    case EHOSTUNREACH:
        return 10065;
    default:
        return e == 0 ? 0 : 10022;
    }
}

} // namespace

std::string socketErrorText(uint32_t code) {
    // The numbers are Winsock's; the text is the errno that maps to it.
    static const int kErrnos[] = {
        EINTR,        EBADF,       EACCES,          EFAULT,          EINVAL,       EMFILE,
        EAGAIN,       EINPROGRESS, EALREADY,        ENOTSOCK,        EDESTADDRREQ, EMSGSIZE,
        EPROTOTYPE,   ENOPROTOOPT, EPROTONOSUPPORT, ESOCKTNOSUPPORT, EOPNOTSUPP,   EPFNOSUPPORT,
        EAFNOSUPPORT, EADDRINUSE,  EADDRNOTAVAIL,   ENETDOWN,        ENETUNREACH,  ENETRESET,
        ECONNABORTED, ECONNRESET,  ENOBUFS,         EISCONN,         ENOTCONN,     ESHUTDOWN,
        ETOOMANYREFS, ETIMEDOUT,   ECONNREFUSED,    ELOOP,           ENAMETOOLONG, EHOSTDOWN,
        EHOSTUNREACH};
    for (int e : kErrnos) {
        if (wsaFromErrno(e) == code)
            return errorText(static_cast<uint32_t>(e));
    }
    return "error " + std::to_string(code);
}

namespace {

void failErrno() {
    socktab::setLastError(wsaFromErrno(errno));
}

int fdOf(const socktab::Call& call) {
    return static_cast<int>(call.native());
}

sockaddr_in makeAddr(uint32_t addrNet, uint16_t portHost) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(portHost);
    a.sin_addr.s_addr = addrNet;
    return a;
}

} // namespace

namespace socktab {

bool queryName(Native native, SockAddr16* out, bool peer) {
    sockaddr_in a{};
    socklen_t len = sizeof a;
    int r = peer ? ::getpeername(static_cast<int>(native), reinterpret_cast<sockaddr*>(&a), &len)
                 : ::getsockname(static_cast<int>(native), reinterpret_cast<sockaddr*>(&a), &len);
    if (r != 0) {
        failErrno();
        return false;
    }
    if (a.sin_family != AF_INET) {
        setLastError(10047);
        return false;
    }
    std::memset(out, 0, sizeof *out);
    out->family = AF_INET;
    out->portNet = a.sin_port;
    out->addrNet = a.sin_addr.s_addr;
    return true;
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

SocketHandle socketCreate(SocketType type) {
    int kind = type == SocketType::Datagram ? SOCK_DGRAM : SOCK_STREAM;
    int fd = ::socket(AF_INET, kind | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        failErrno();
        return kInvalidSocket;
    }
    return adopt(fd);
}

bool socketBind(SocketHandle s, uint32_t addrNet, uint16_t portHost) {
    socktab::Call call(s);
    if (!call.entered())
        return false;
    sockaddr_in a = makeAddr(addrNet, portHost);
    if (::bind(fdOf(call), reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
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
    socktab::Call call(s);
    if (!call.entered())
        return false;
    sockaddr_in a = makeAddr(addrNet, portHost);
    if (::connect(fdOf(call), reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        if (call.closedMeanwhile())
            return socktab::failClosed();
        failErrno();
        return false;
    }
    return true;
}

bool socketConnectWithin(SocketHandle s, uint32_t addrNet, uint16_t portHost, uint32_t timeoutMs) {
    socktab::Call call(s);
    if (!call.entered())
        return false;
    const int fd = fdOf(call);
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) != 0) {
        failErrno();
        return false;
    }
    sockaddr_in a = makeAddr(addrNet, portHost);
    int result = ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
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
        failErrno();
        return false;
    }
    if (received != nullptr)
        *received = static_cast<size_t>(n);
    return true;
}

} // namespace plat
