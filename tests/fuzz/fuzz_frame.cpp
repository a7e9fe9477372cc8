// Frame decoder on arbitrary line bytes: it never reads or writes past its
// buffer, a good frame never claims more than 255 bytes, and every payload it
// accepts encodes back to a frame that decodes to the same payload. The input
// is also taken as a payload: encode then decode must be the identity.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "serial/frame.h"

namespace {

void check(bool condition) {
    if (!condition)
        std::abort();
}

// Decodes one encoded payload and checks it comes back unchanged.
void roundTrip(const uint8_t* payload, size_t length) {
    uint8_t wire[frame::kMaxEncoded];
    size_t n = frame::encode(payload, length, wire);
    check(n >= 6 && n <= frame::kMaxEncoded);
    frame::Decoder decoder;
    size_t ends = 0;
    for (size_t i = 0; i < n; ++i) {
        if (decoder.feed(wire[i]) == frame::Decoder::Result::Ended) {
            check(i == n - 1);
            ++ends;
        }
    }
    check(ends == 1);
    check(decoder.status() == frame::FRAME_OK);
    check(decoder.length() == length);
    check(std::memcmp(decoder.payload(), payload, length) == 0);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    frame::Decoder decoder;
    for (size_t i = 0; i < size; ++i) {
        if (decoder.feed(data[i]) != frame::Decoder::Result::Ended)
            continue;
        check(decoder.status() <= frame::FRAME_BAD_SUM);
        if (decoder.status() == frame::FRAME_OK) {
            uint8_t copy[frame::kMaxPayload];
            size_t length = decoder.length();
            std::memcpy(copy, decoder.payload(), length);
            roundTrip(copy, length);
        } else {
            check(decoder.length() == 0);
        }
    }
    roundTrip(data, size < frame::kMaxPayload ? size : frame::kMaxPayload);
    return 0;
}
