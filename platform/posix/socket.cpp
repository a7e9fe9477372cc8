#include "platform/socket.h"

#include <arpa/inet.h>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace plat {

namespace {

// One slot per live socket. A handle is (generation << 32) | (slot + 1); a
// slot's generation grows every time it is reused, so a stale handle never
// reaches the socket that took its slot. The descriptor is closed only when
// the socket is closed and no call that entered with it is still inside.
struct Slot {
    int fd = -1;
    uint32_t generation = 0;
    int users = 0;
    bool live = false;
    bool closing = false;
};

std::mutex tableMutex;
std::vector<Slot> table;
std::vector<uint32_t> freeSlots;
thread_local uint32_t lastError = 0;

uint32_t wsaCode(int e) {
    switch (e) {
    case EINTR: return 10004;
    case EBADF: return 10009;
    case EACCES: return 10013;
    case EFAULT: return 10014;
    case EINVAL: return 10022;
    case EMFILE: return 10024;
    case EWOULDBLOCK: return 10035;
    case EINPROGRESS: return 10036;
    case EALREADY: return 10037;
    case ENOTSOCK: return 10038;
    case EDESTADDRREQ: return 10039;
    case EMSGSIZE: return 10040;
    case EPROTOTYPE: return 10041;
    case ENOPROTOOPT: return 10042;
    case EPROTONOSUPPORT: return 10043;
    case EOPNOTSUPP: return 10045;
    case EAFNOSUPPORT: return 10047;
    case EADDRINUSE: return 10048;
    case EADDRNOTAVAIL: return 10049;
    case ENETDOWN: return 10050;
    case ENETUNREACH: return 10051;
    case ECONNABORTED: return 10053;
    case ECONNRESET: return 10054;
    case EPIPE: return 10058; // shut down
    case ENOBUFS: return 10055;
    case EISCONN: return 10056;
    case ENOTCONN: return 10057;
    case ETIMEDOUT: return 10060;
    case ECONNREFUSED: return 10061;
    case EHOSTUNREACH: return 10065;
    default: return 10000u + static_cast<uint32_t>(e);
    }
}

void setError(int e) { lastError = wsaCode(e); }

SocketHandle makeHandle(uint32_t index, uint32_t generation) {
    return (static_cast<uint64_t>(generation) << 32) | (index + 1u);
}

// Finds the live slot of a handle; caller holds tableMutex.
Slot* find(SocketHandle h, uint32_t* indexOut = nullptr) {
    if (h == kInvalidSocket)
        return nullptr;
    uint32_t low = static_cast<uint32_t>(h & 0xFFFFFFFFu);
    if (low == 0 || low > table.size())
        return nullptr;
    Slot& s = table[low - 1];
    if (!s.live || s.closing || s.generation != static_cast<uint32_t>(h >> 32))
        return nullptr;
    if (indexOut)
        *indexOut = low - 1;
    return &s;
}

void releaseSlotLocked(uint32_t index) {
    Slot& s = table[index];
    if (s.fd >= 0)
        ::close(s.fd);
    s.fd = -1;
    s.live = false;
    s.closing = false;
    freeSlots.push_back(index);
}

SocketHandle registerFd(int fd) {
    std::lock_guard<std::mutex> g(tableMutex);
    uint32_t index;
    if (!freeSlots.empty()) {
        index = freeSlots.back();
        freeSlots.pop_back();
    } else {
        index = static_cast<uint32_t>(table.size());
        table.emplace_back();
    }
    Slot& s = table[index];
    s.fd = fd;
    s.generation++;
    if (s.generation == 0)
        s.generation = 1;
    s.users = 0;
    s.live = true;
    s.closing = false;
    return makeHandle(index, s.generation);
}

// Enters a call on a socket: the descriptor stays open until leave().
class Use {
public:
    explicit Use(SocketHandle h) {
        std::lock_guard<std::mutex> g(tableMutex);
        Slot* s = find(h, &index_);
        if (s) {
            s->users++;
            fd_ = s->fd;
        }
    }
    ~Use() {
        if (fd_ < 0)
            return;
        std::lock_guard<std::mutex> g(tableMutex);
        Slot& s = table[index_];
        if (--s.users == 0 && s.closing)
            releaseSlotLocked(index_);
    }
    int fd() const { return fd_; }

private:
    int fd_ = -1;
    uint32_t index_ = 0;
};

bool invalid() {
    lastError = 10038; // WSAENOTSOCK
    return false;
}

sockaddr_in ipv4(uint32_t addrNet, uint16_t portHost) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(portHost);
    a.sin_addr.s_addr = addrNet;
    return a;
}

} // namespace

bool socketsStartupRaw() {
    // A peer that closed must give an error from send, not kill the process.
    signal(SIGPIPE, SIG_IGN);
    return true;
}

void socketsCleanupRaw() {}

SocketHandle socketCreate(SocketType type) {
    int fd = ::socket(AF_INET, (type == SocketType::Stream ? SOCK_STREAM : SOCK_DGRAM) | SOCK_CLOEXEC,
                      0);
    if (fd < 0) {
        setError(errno);
        return kInvalidSocket;
    }
    return registerFd(fd);
}

bool socketClose(SocketHandle h) {
    std::lock_guard<std::mutex> g(tableMutex);
    uint32_t index = 0;
    Slot* s = find(h, &index);
    if (!s)
        return invalid();
    s->closing = true;
    // Wakes accept/recv/send blocked on it in other threads.
    ::shutdown(s->fd, SHUT_RDWR);
    if (s->users == 0)
        releaseSlotLocked(index);
    return true;
}

bool socketIsValid(SocketHandle h) {
    std::lock_guard<std::mutex> g(tableMutex);
    return find(h) != nullptr;
}

bool socketBind(SocketHandle h, uint32_t addrNet, uint16_t portHost) {
    Use u(h);
    if (u.fd() < 0)
        return invalid();
    sockaddr_in a = ipv4(addrNet, portHost);
    if (::bind(u.fd(), reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        setError(errno);
        return false;
    }
    return true;
}

bool socketListen(SocketHandle h, int backlog) {
    Use u(h);
    if (u.fd() < 0)
        return invalid();
    if (::listen(u.fd(), backlog) != 0) {
        setError(errno);
        return false;
    }
    return true;
}

SocketHandle socketAccept(SocketHandle h) {
    int fd;
    {
        Use u(h);
        if (u.fd() < 0) {
            invalid();
            return kInvalidSocket;
        }
        do {
            fd = ::accept4(u.fd(), nullptr, nullptr, SOCK_CLOEXEC);
        } while (fd < 0 && errno == EINTR && socketIsValid(h));
        if (fd < 0) {
            // A listening socket shut down by close gives EINVAL; report it as
            // the interrupted call Windows reports.
            setError(socketIsValid(h) ? errno : EINTR);
            return kInvalidSocket;
        }
    }
    return registerFd(fd);
}

bool socketConnect(SocketHandle h, uint32_t addrNet, uint16_t portHost) {
    Use u(h);
    if (u.fd() < 0)
        return invalid();
    sockaddr_in a = ipv4(addrNet, portHost);
    int r;
    do {
        r = ::connect(u.fd(), reinterpret_cast<sockaddr*>(&a), sizeof a);
    } while (r != 0 && errno == EINTR);
    if (r != 0) {
        setError(errno);
        return false;
    }
    return true;
}

bool socketSend(SocketHandle h, const void* data, size_t length, size_t* sent) {
    *sent = 0;
    Use u(h);
    if (u.fd() < 0)
        return invalid();
    ssize_t n;
    do {
        n = ::send(u.fd(), data, length, MSG_NOSIGNAL);
    } while (n < 0 && errno == EINTR);
    if (n < 0) {
        setError(errno);
        return false;
    }
    *sent = static_cast<size_t>(n);
    return true;
}

bool socketRecv(SocketHandle h, void* buffer, size_t size, size_t* received) {
    *received = 0;
    Use u(h);
    if (u.fd() < 0)
        return invalid();
    ssize_t n;
    do {
        n = ::recv(u.fd(), buffer, size, 0);
    } while (n < 0 && errno == EINTR);
    if (n < 0) {
        setError(errno);
        return false;
    }
    *received = static_cast<size_t>(n);
    return true;
}

namespace {
bool name(SocketHandle h, SockAddr16* out, bool peer) {
    std::memset(out, 0, sizeof *out);
    Use u(h);
    if (u.fd() < 0)
        return invalid();
    sockaddr_in a{};
    socklen_t len = sizeof a;
    int r = peer ? ::getpeername(u.fd(), reinterpret_cast<sockaddr*>(&a), &len)
                 : ::getsockname(u.fd(), reinterpret_cast<sockaddr*>(&a), &len);
    if (r != 0 || a.sin_family != AF_INET) {
        setError(r != 0 ? errno : EAFNOSUPPORT);
        return false;
    }
    out->family = 2; // AF_INET as the Windows record has it
    out->portNet = a.sin_port;
    out->addrNet = a.sin_addr.s_addr;
    return true;
}
} // namespace

bool socketPeerName(SocketHandle h, SockAddr16* out) { return name(h, out, true); }
bool socketLocalName(SocketHandle h, SockAddr16* out) { return name(h, out, false); }

uint32_t socketLastError() { return lastError; }

uint16_t hostToNet16(uint16_t v) { return htons(v); }
uint16_t netToHost16(uint16_t v) { return ntohs(v); }

void ipv4ToText(uint32_t addrNet, char out[16]) {
    const auto* b = reinterpret_cast<const uint8_t*>(&addrNet);
    std::snprintf(out, 16, "%u.%u.%u.%u", b[0], b[1], b[2], b[3]);
}

} // namespace plat
