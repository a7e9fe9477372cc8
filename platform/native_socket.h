// Options for a listening socket that an outside library made and hands over
// as its raw descriptor (the administrator's HTTP server).
#pragma once
#include <cstdint>

namespace plat {

// Allows binding again right after a restart (TIME_WAIT) but not sharing the
// port with another listener: a second program on the same port is an error,
// not a silent split of its connections.
bool nativeListenerOptions(intptr_t fd);
// Listens again with a larger backlog, so that a burst of connections waits
// in the kernel instead of being refused.
bool nativeListenBacklog(intptr_t fd, int backlog);

} // namespace plat
