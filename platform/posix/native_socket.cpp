#include "platform/native_socket.h"

#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace plat {

namespace {

int waitFor(intptr_t fd, short events, uint32_t timeoutMs) {
    pollfd p{static_cast<int>(fd), events, 0};
    for (;;) {
        int r = ::poll(&p, 1, timeoutMs > 0x7fffffff ? -1 : static_cast<int>(timeoutMs));
        if (r < 0 && errno == EINTR)
            continue;
        return r < 0 ? -1 : r > 0 ? 1 : 0;
    }
}

} // namespace

bool nativeListenerOptions(intptr_t fd) {
    int on = 1;
    return ::setsockopt(static_cast<int>(fd), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) == 0;
}

bool nativeListenBacklog(intptr_t fd, int backlog) {
    return ::listen(static_cast<int>(fd), backlog) == 0;
}

int nativeWaitReadable(intptr_t fd, uint32_t timeoutMs) {
    return waitFor(fd, POLLIN, timeoutMs);
}

int nativeWaitWritable(intptr_t fd, uint32_t timeoutMs) {
    return waitFor(fd, POLLOUT, timeoutMs);
}

long nativeRecv(intptr_t fd, void* buffer, size_t size) {
    for (;;) {
        ssize_t n = ::recv(static_cast<int>(fd), buffer, size, 0);
        if (n < 0 && errno == EINTR)
            continue;
        return static_cast<long>(n);
    }
}

long nativeSend(intptr_t fd, const void* data, size_t size) {
    for (;;) {
        ssize_t n = ::send(static_cast<int>(fd), data, size, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        return static_cast<long>(n);
    }
}

bool nativePeerName(intptr_t fd, bool local, std::string* ip, int* port) {
    sockaddr_storage a{};
    socklen_t len = sizeof a;
    int r = local ? ::getsockname(static_cast<int>(fd), reinterpret_cast<sockaddr*>(&a), &len)
                  : ::getpeername(static_cast<int>(fd), reinterpret_cast<sockaddr*>(&a), &len);
    if (r != 0)
        return false;
    char text[INET6_ADDRSTRLEN] = {};
    if (a.ss_family == AF_INET) {
        auto* v4 = reinterpret_cast<sockaddr_in*>(&a);
        ::inet_ntop(AF_INET, &v4->sin_addr, text, sizeof text);
        *port = ntohs(v4->sin_port);
    } else if (a.ss_family == AF_INET6) {
        auto* v6 = reinterpret_cast<sockaddr_in6*>(&a);
        ::inet_ntop(AF_INET6, &v6->sin6_addr, text, sizeof text);
        *port = ntohs(v6->sin6_port);
    } else {
        return false;
    }
    *ip = text;
    return true;
}

void nativeClose(intptr_t fd) {
    ::shutdown(static_cast<int>(fd), SHUT_RDWR);
    ::close(static_cast<int>(fd));
}

} // namespace plat
