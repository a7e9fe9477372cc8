#include "platform/native_socket.h"

#include <sys/socket.h>

namespace plat {

bool nativeListenerOptions(intptr_t fd) {
    int on = 1;
    return ::setsockopt(static_cast<int>(fd), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) == 0;
}

bool nativeListenBacklog(intptr_t fd, int backlog) {
    return ::listen(static_cast<int>(fd), backlog) == 0;
}

} // namespace plat
