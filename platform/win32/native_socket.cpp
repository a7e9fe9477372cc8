#include "platform/native_socket.h"

#include <winsock2.h>

namespace plat {

// On Windows SO_REUSEADDR would let another program take the port: the
// default (exclusive enough for one user's programs) stays.
bool nativeListenerOptions(intptr_t) {
    return true;
}

bool nativeListenBacklog(intptr_t fd, int backlog) {
    return ::listen(static_cast<SOCKET>(fd), backlog) == 0;
}

} // namespace plat
