// Host names of the centre as users type them ("localhost", a DNS name,
// "127.0.0.1", "::1"): the addresses the system's resolver gives.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "platform/socket.h"

namespace plat {

// Every IPv4 and IPv6 address of host, in the order the system gives them
// (the order it wants them tried in), each once, with port 0. True with at
// least one; false with *error the resolver's code (resolveErrorText tells it).
bool resolveHost(const char* host, std::vector<SockAddr16>* out, int* error);
std::string resolveErrorText(int error);

} // namespace plat
