// Calls on a socket that an outside library made and hands over as its raw
// descriptor (the administrator's HTTP server serves its connections through
// these, so that it can bound what each request may read and how long).
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

namespace plat {

// Allows binding again right after a restart (TIME_WAIT) but not sharing the
// port with another listener: a second program on the same port is an error,
// not a silent split of its connections.
bool nativeListenerOptions(intptr_t fd);
// Listens again with a larger backlog, so that a burst of connections waits
// in the kernel instead of being refused.
bool nativeListenBacklog(intptr_t fd, int backlog);
// 1 when the socket can be read (or has ended), 0 after timeoutMs, -1 on error.
int nativeWaitReadable(intptr_t fd, uint32_t timeoutMs);
int nativeWaitWritable(intptr_t fd, uint32_t timeoutMs);
// One receive: bytes read, 0 at the end, -1 on error (interrupted calls are
// repeated).
long nativeRecv(intptr_t fd, void* buffer, size_t size);
// One send, never raising SIGPIPE: bytes sent or -1.
long nativeSend(intptr_t fd, const void* data, size_t size);
// The peer's or the local address as text and port; false when unknown.
bool nativePeerName(intptr_t fd, bool local, std::string* ip, int* port);
// Shuts both directions down and closes.
void nativeClose(intptr_t fd);

} // namespace plat
