#include "platform/resolve.h"

#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

namespace plat {

bool resolveIpv4(const char* host, uint32_t* addrNet, int* error) {
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    const int r = getaddrinfo(host, nullptr, &hints, &found);
    if (r != 0 || found == nullptr) {
        *error = r != 0 ? r : EAI_NONAME;
        return false;
    }
    *addrNet = reinterpret_cast<const sockaddr_in*>(found->ai_addr)->sin_addr.s_addr;
    freeaddrinfo(found);
    return true;
}

std::string resolveErrorText(int error) {
    return gai_strerror(error);
}

} // namespace plat
