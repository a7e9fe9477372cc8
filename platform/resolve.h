// Host names of the centre as users type them ("localhost", a DNS name,
// "127.0.0.1"): the first IPv4 address the system's resolver gives.
#pragma once
#include <cstdint>
#include <string>

namespace plat {

// True with *addrNet (network order); false with *error the resolver's code
// (resolveErrorText tells it).
bool resolveIpv4(const char* host, uint32_t* addrNet, int* error);
std::string resolveErrorText(int error);

} // namespace plat
