// The parts of socket.h that are the same on every platform.
#include <bit>

#include "platform/socket.h"
#include "platform/socket_table.h"

namespace plat {

uint16_t hostToNet16(uint16_t v) {
    if constexpr (std::endian::native == std::endian::big)
        return v;
    // The shift happens in int, and the cast drops the surplus top byte: 0x1234 becomes 0x123412,
    // then 0x3412.
    return static_cast<uint16_t>((v << 8) | (v >> 8));
}

uint16_t netToHost16(uint16_t v) {
    // Swapping two bytes is its own inverse, so one function serves both directions.
    return hostToNet16(v);
}

void ipv4ToText(uint32_t addrNet, char out[16]) {
    // Network order: the first byte in memory is the first part.
    const unsigned char* b = reinterpret_cast<const unsigned char*>(&addrNet);
    char* p = out;
    for (int i = 0; i < 4; ++i) {
        unsigned v = b[i];
        if (v >= 100)
            *p++ = static_cast<char>('0' + v / 100);
        // Testing v rather than the digit keeps inner zeros: 105 writes 1, 0, 5, while 7 writes
        // one digit.
        if (v >= 10)
            *p++ = static_cast<char>('0' + v / 10 % 10);
        *p++ = static_cast<char>('0' + v % 10);
        if (i < 3)
            *p++ = '.';
    }
    *p = 0;
}

namespace {

bool nameQuery(SocketHandle s, SockAddr16* out, bool peer) {
    // Tested before the handle, so a null out reports this error even when the handle is invalid
    // too.
    if (out == nullptr) {
        socktab::setLastError(socktab::kWsaEfault);
        return false;
    }
    // Stays in scope until the query returns, so the native value is used only while this call is
    // entered on the handle.
    socktab::Call call(s);
    if (!call.entered())
        return false;
    return socktab::queryName(call.native(), out, peer);
}

} // namespace

bool socketClose(SocketHandle s) {
    return socktab::close(s);
}

bool socketPeerName(SocketHandle s, SockAddr16* out) {
    return nameQuery(s, out, true);
}

bool socketLocalName(SocketHandle s, SockAddr16* out) {
    return nameQuery(s, out, false);
}

bool socketIsValid(SocketHandle s) {
    return socktab::isValid(s);
}

uint32_t socketLastError() {
    return socktab::lastError();
}

} // namespace plat
