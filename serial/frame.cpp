/*
 * Packs payloads into frames and unpacks them byte by byte. A frame is a start byte, the length,
 * the payload, a checksum and an end byte; the parts in between are escaped where needed. feed
 * returns More until a frame ends, well or badly, and then hunts for the next start byte.
 */
#include "serial/frame.h"

namespace frame {

namespace {
// Values below 0x10 go out as two bytes: 0x0D becomes FRAME_ESC, 0x4D. The decoder clears bit 0x40
// again.
size_t put(uint8_t* out, size_t at, uint8_t value) {
    if (value < 0x10) {
        out[at++] = FRAME_ESC;
        out[at++] = static_cast<uint8_t>(value | 0x40);
    } else {
        out[at++] = value;
    }
    return at;
}
} // namespace

size_t encode(const uint8_t* payload, size_t length, uint8_t* out) {
    if (length > kMaxPayload)
        length = kMaxPayload;
    size_t at = 0;
    out[at++] = FRAME_START;
    uint8_t sum = static_cast<uint8_t>(length);
    at = put(out, at, static_cast<uint8_t>(length));
    for (size_t i = 0; i < length; ++i) {
        at = put(out, at, payload[i]);
        sum = static_cast<uint8_t>(sum + payload[i]);
    }
    // Makes length, payload and checksum add up to 0 modulo 256: for the payload 10 20 (hex) the
    // sum is 02 + 10 + 20 = 32, so CE is sent.
    at = put(out, at, static_cast<uint8_t>(0u - sum));
    out[at++] = FRAME_END;
    return at;
}

void Decoder::reset() {
    stage_ = Stage::Hunt;
    escaped_ = false;
    index_ = 0;
    length_ = 0;
}

Decoder::Result Decoder::end(FrameStatus status) {
    status_ = status;
    stage_ = Stage::Hunt;
    escaped_ = false;
    return Result::Ended;
}

Decoder::Result Decoder::feed(uint8_t byte) {
    if (stage_ == Stage::Hunt) {
        if (byte == FRAME_START) {
            stage_ = Stage::Length;
            escaped_ = false;
            length_ = 0;
        }
        return Result::More;
    }
    if (stage_ == Stage::End) {
        if (byte != FRAME_END)
            return end(FRAME_BAD_END);
        if (sum_ != 0)
            return end(FRAME_BAD_SUM);
        // Set only for a good frame; after a bad one it stays 0.
        length_ = expected_;
        return end(FRAME_OK);
    }
    // Length, payload or checksum byte, possibly escaped.
    uint8_t value = byte;
    if (escaped_) {
        escaped_ = false;
        value = static_cast<uint8_t>(byte & 0xBF);
    } else if (byte == FRAME_END) {
        return end(FRAME_BAD_END);
    } else if (byte == FRAME_START) {
        // An unescaped start byte inside a frame begins a new one; the broken frame is dropped
        // without an Ended.
        stage_ = Stage::Length;
        return Result::More;
    } else if (byte == FRAME_ESC) {
        escaped_ = true;
        return Result::More;
    }
    switch (stage_) {
    case Stage::Length:
        expected_ = value;
        sum_ = value;
        index_ = 0;
        // An empty payload must skip its stage, which stores a byte before it compares index_ with
        // expected_.
        stage_ = expected_ == 0 ? Stage::Checksum : Stage::Payload;
        break;
    case Stage::Payload:
        buffer_[index_++] = value;
        sum_ = static_cast<uint8_t>(sum_ + value);
        if (index_ == expected_)
            stage_ = Stage::Checksum;
        break;
    case Stage::Checksum:
        sum_ = static_cast<uint8_t>(sum_ + value);
        stage_ = Stage::End;
        break;
    default:
        break;
    }
    return Result::More;
}

} // namespace frame
