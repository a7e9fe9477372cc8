/*
 * Wraps Winsock calls on raw descriptors carried as intptr_t, with results of the kind a POSIX
 * caller expects: -1 for an error, otherwise a count or a flag. Nothing here keeps state or
 * records errors; after a failure the reason is still in WSAGetLastError. Both waits go through
 * one select helper.
 */
#include "platform/native_socket.h"

#include <winsock2.h>
#include <ws2tcpip.h>

namespace plat {

namespace {

// Returns 1 when the socket is ready, 0 when the time ran out and -1 on an error.
int waitFor(intptr_t fd, bool read, uint32_t timeoutMs) {
    fd_set set;
    FD_ZERO(&set);
    FD_SET(static_cast<SOCKET>(fd), &set);
    // The microseconds hold only the part below a second: 2500 ms becomes 2 s and 500000 µs.
    timeval tv{static_cast<long>(timeoutMs / 1000), static_cast<long>(timeoutMs % 1000) * 1000};
    // Winsock ignores the first argument, so 0 will do.
    int r = ::select(0, read ? &set : nullptr, read ? nullptr : &set, nullptr, &tv);
    return r == SOCKET_ERROR ? -1 : r > 0 ? 1 : 0;
}

} // namespace

// On Windows SO_REUSEADDR would let another program take the port: the
// default stays.
bool nativeListenerOptions(intptr_t) {
    return true;
}

bool nativeListenBacklog(intptr_t fd, int backlog) {
    return ::listen(static_cast<SOCKET>(fd), backlog) == 0;
}

int nativeWaitReadable(intptr_t fd, uint32_t timeoutMs) {
    return waitFor(fd, true, timeoutMs);
}

int nativeWaitWritable(intptr_t fd, uint32_t timeoutMs) {
    return waitFor(fd, false, timeoutMs);
}

long nativeRecv(intptr_t fd, void* buffer, size_t size) {
    // The system takes an int length, so larger buffers are clamped and one call may handle less
    // than size. A result of 0 on a stream means that the peer has finished sending.
    int n = ::recv(static_cast<SOCKET>(fd), static_cast<char*>(buffer),
                   size > 0x7fffffff ? 0x7fffffff : static_cast<int>(size), 0);
    return n == SOCKET_ERROR ? -1 : n;
}

long nativeSend(intptr_t fd, const void* data, size_t size) {
    int n = ::send(static_cast<SOCKET>(fd), static_cast<const char*>(data),
                   size > 0x7fffffff ? 0x7fffffff : static_cast<int>(size), 0);
    return n == SOCKET_ERROR ? -1 : n;
}

// Gives the own end when local is true, else the other end. Only IPv4 is handled; on false neither
// *ip nor *port is touched.
bool nativePeerName(intptr_t fd, bool local, std::string* ip, int* port) {
    sockaddr_in a{};
    int len = sizeof a;
    int r = local ? ::getsockname(static_cast<SOCKET>(fd), reinterpret_cast<sockaddr*>(&a), &len)
                  : ::getpeername(static_cast<SOCKET>(fd), reinterpret_cast<sockaddr*>(&a), &len);
    if (r != 0 || a.sin_family != AF_INET)
        return false;
    // The address lies in network byte order, so its bytes in memory are already in the order in
    // which they are printed.
    const unsigned char* b = reinterpret_cast<const unsigned char*>(&a.sin_addr);
    *ip = std::to_string(b[0]) + "." + std::to_string(b[1]) + "." + std::to_string(b[2]) + "." +
          std::to_string(b[3]);
    *port = ntohs(a.sin_port);
    return true;
}

void nativeClose(intptr_t fd) {
    ::shutdown(static_cast<SOCKET>(fd), SD_BOTH);
    ::closesocket(static_cast<SOCKET>(fd));
}

} // namespace plat
