// The SMS service's frames as the tests write and expect them.
#pragma once
#include <algorithm>
#include <cstdint>
#include <vector>

namespace smsframes {

using Bytes = std::vector<uint8_t>;

inline const Bytes kTaken = {0xA0, 0x22}; // the gateway took the SMS
inline const Bytes kQuery = {0x24};       // status query
inline const Bytes kAck = {0xA0, 0x23};   // a received SMS acknowledged

// The gateway's answer to a status query.
inline Bytes status(uint8_t s) {
    return {0xA0, 0x24, s};
}

// The send command carrying body (recipient, 0, text, 0).
inline Bytes sendFrameFor(const Bytes& body) {
    Bytes f(body.size() + 1, 0x22);
    std::copy(body.begin(), body.end(), f.begin() + 1);
    return f;
}

} // namespace smsframes
