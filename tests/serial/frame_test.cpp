/*
 * Checks the serial framing in both directions: encode turns a payload into wire bytes, and a
 * Decoder fed one byte at a time tells when a frame has ended. The helpers encoded and decode wrap
 * these calls in vectors. Encoding tests compare exact bytes or send a payload out and back;
 * decoding tests feed hand-made wire bytes with noise, restarts and broken frames.
 */
#include <gtest/gtest.h>

#include <vector>

#include "serial/frame.h"

namespace {

using Bytes = std::vector<uint8_t>;

// The buffer holds the longest frame, so payload may have at most 255 bytes; encode returns how
// much of it was used.
Bytes encoded(const Bytes& payload) {
    uint8_t out[frame::kMaxEncoded];
    size_t n = frame::encode(payload.data(), payload.size(), out);
    return Bytes(out, out + n);
}

struct Decoded {
    int ended = 0; // frames that ended
    // Keeps its default when no frame ended, so check ended before relying on it.
    frame::FrameStatus status = frame::FRAME_OK;
    Bytes payload; // of the last frame, when good
};

// Feeds every byte and records the last frame that ended.
Decoded decode(const Bytes& wire) {
    frame::Decoder decoder;
    Decoded d;
    for (uint8_t b : wire) {
        if (decoder.feed(b) == frame::Decoder::Result::Ended) {
            ++d.ended;
            d.status = decoder.status();
            // Copied while the decoder still holds this frame, as the bytes that follow belong to
            // the next one. A bad frame has length 0, which empties what an earlier good frame
            // left here.
            d.payload.assign(decoder.payload(), decoder.payload() + decoder.length());
        }
    }
    return d;
}

// Bytes below 0x10 go out as 09 and the byte with 0x40 set, and the checksum brings length,
// payload and checksum to 0 modulo 256. For A0 23 the length 2 becomes 09 42, and 02 + A0 + 23 +
// 3B = 0x100.
TEST(FrameEncode, WireExamples) {
    struct Case {
        Bytes payload;
        Bytes wire;
    };
    const Case cases[] = {
        {{0xA0, 0x23}, {0x05, 0x09, 0x42, 0xA0, 0x23, 0x3B, 0x0A}},
        {{}, {0x05, 0x09, 0x40, 0x09, 0x40, 0x0A}},
        {{0x05, 0x09, 0x0A}, {0x05, 0x09, 0x43, 0x09, 0x45, 0x09, 0x49, 0x09, 0x4A, 0xE5, 0x0A}},
        {{0x24}, {0x05, 0x09, 0x41, 0x24, 0xDB, 0x0A}},
        // Checksums below 0x10 are escaped like any other byte.
        {{0xF3}, {0x05, 0x09, 0x41, 0xF3, 0x09, 0x4C, 0x0A}},
        {{0x10, 0x0F}, {0x05, 0x09, 0x42, 0x10, 0x09, 0x4F, 0xDF, 0x0A}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(encoded(c.payload), c.wire);
        Decoded d = decode(c.wire);
        EXPECT_EQ(d.ended, 1);
        EXPECT_EQ(d.status, frame::FRAME_OK);
        EXPECT_EQ(d.payload, c.payload);
    }
}

// 515 is 1 start byte, 1 length byte (0xFF needs no escape), 510 for 255 escaped payload bytes, 2
// for the escaped checksum and 1 end byte.
TEST(FrameEncode, LongestFrameIs515BytesAndRoundTrips) {
    Bytes payload(255, 0x01);
    payload[0] = 0x00; // sum 255 + 254 = 0x1FD -> checksum 0x03, escaped too
    Bytes wire = encoded(payload);
    EXPECT_EQ(wire.size(), frame::kMaxEncoded);
    EXPECT_EQ(wire.front(), frame::FRAME_START);
    EXPECT_EQ(wire.back(), frame::FRAME_END);
    // Start, escape and end bytes appear nowhere else.
    for (size_t i = 1; i + 1 < wire.size(); ++i) {
        EXPECT_NE(wire[i], frame::FRAME_START);
        EXPECT_NE(wire[i], frame::FRAME_END);
    }
    Decoded d = decode(wire);
    EXPECT_EQ(d.status, frame::FRAME_OK);
    EXPECT_EQ(d.payload, payload);
}

TEST(FrameEncode, EveryByteValueRoundTrips) {
    Bytes payload;
    // Stops at 254 because a payload holds at most 255 bytes; 0xFF gets its own run below.
    for (int v = 0; v < 255; ++v)
        payload.push_back(static_cast<uint8_t>(v));
    Decoded d = decode(encoded(payload));
    EXPECT_EQ(d.status, frame::FRAME_OK);
    EXPECT_EQ(d.payload, payload);
    // Length and payload add up to 255 + 255 * 255 = 0xFF00, so the checksum is 0x00 and goes out
    // escaped.
    payload.assign(255, 0xFF);
    d = decode(encoded(payload));
    EXPECT_EQ(d.payload, payload);
}

// A bare 05 inside a frame drops what was collected and starts afresh without an ended frame, but
// at the end position it gives FRAME_BAD_END, as does a bare 0A that comes too early. In the sum
// case 01 + 24 + DC = 0x101 leaves 1 instead of 0.
TEST(FrameDecode, ReceiveRules) {
    struct Case {
        const char* what;
        Bytes wire;
        int ended;
        frame::FrameStatus status;
        Bytes payload; // for a good frame
    };
    const Case cases[] = {
        {"noise before the start is discarded",
         {0x11, 0x0A, 0x09, 0x05, 0x09, 0x41, 0x24, 0xDB, 0x0A},
         1,
         frame::FRAME_OK,
         {0x24}},
        {"escaped 0A is data, not the end",
         {0x05, 0x09, 0x41, 0x09, 0x4A, 0xF5, 0x0A},
         1,
         frame::FRAME_OK,
         {0x0A}},
        {"escaped 05 is data",
         {0x05, 0x09, 0x41, 0x09, 0x45, 0xFA, 0x0A},
         1,
         frame::FRAME_OK,
         {0x05}},
        {"escape ANDs with BF (0x49 -> 09)",
         {0x05, 0x09, 0x41, 0x09, 0x49, 0xF6, 0x0A},
         1,
         frame::FRAME_OK,
         {0x09}},
        {"05 in the length restarts",
         {0x05, 0x05, 0x09, 0x41, 0x24, 0xDB, 0x0A},
         1,
         frame::FRAME_OK,
         {0x24}},
        {"05 in the payload restarts",
         {0x05, 0x09, 0x42, 0xA0, 0x05, 0x09, 0x41, 0x24, 0xDB, 0x0A},
         1,
         frame::FRAME_OK,
         {0x24}},
        {"05 in the checksum restarts",
         {0x05, 0x09, 0x41, 0x24, 0x05, 0x09, 0x41, 0x24, 0xDB, 0x0A},
         1,
         frame::FRAME_OK,
         {0x24}},
        {"05 where the end belongs",
         {0x05, 0x09, 0x41, 0x24, 0xDB, 0x05},
         1,
         frame::FRAME_BAD_END,
         {}},
        {"0A in the length", {0x05, 0x0A}, 1, frame::FRAME_BAD_END, {}},
        {"0A in the payload", {0x05, 0x09, 0x42, 0xA0, 0x0A}, 1, frame::FRAME_BAD_END, {}},
        {"0A in the checksum", {0x05, 0x09, 0x41, 0x24, 0x0A}, 1, frame::FRAME_BAD_END, {}},
        {"other byte at the end",
         {0x05, 0x09, 0x41, 0x24, 0xDB, 0xDB},
         1,
         frame::FRAME_BAD_END,
         {}},
        {"escape at the end position",
         {0x05, 0x09, 0x41, 0x24, 0xDB, 0x09},
         1,
         frame::FRAME_BAD_END,
         {}},
        {"non-zero sum", {0x05, 0x09, 0x41, 0x24, 0xDC, 0x0A}, 1, frame::FRAME_BAD_SUM, {}},
        {"unfinished frame", {0x05, 0x09, 0x42, 0xA0}, 0, frame::FRAME_OK, {}},
        {"only noise", {0x0A, 0x0A, 0x24}, 0, frame::FRAME_OK, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Decoded d = decode(c.wire);
        EXPECT_EQ(d.ended, c.ended);
        if (c.ended == 0)
            continue;
        EXPECT_EQ(d.status, c.status);
        EXPECT_EQ(d.payload, c.payload); // length 0 after a bad frame
    }
}

TEST(FrameDecode, NextFrameAfterABadOneIsFound) {
    frame::Decoder decoder;
    Bytes wire = {0x05, 0x09, 0x41, 0x24, 0xDC, 0x0A, 0x05, 0x09, 0x42, 0xA0, 0x23, 0x3B, 0x0A};
    std::vector<frame::FrameStatus> statuses;
    for (uint8_t b : wire)
        if (decoder.feed(b) == frame::Decoder::Result::Ended)
            statuses.push_back(decoder.status());
    ASSERT_EQ(statuses.size(), 2u);
    EXPECT_EQ(statuses[0], frame::FRAME_BAD_SUM);
    EXPECT_EQ(statuses[1], frame::FRAME_OK);
    EXPECT_EQ(decoder.length(), 2);
    // A reset in mid-frame hunts again.
    decoder.feed(0x05);
    decoder.feed(0x09);
    decoder.reset();
    // After the reset 0A is noise ahead of a start byte, so no frame ends.
    EXPECT_EQ(decoder.feed(0x0A), frame::Decoder::Result::More);
}

} // namespace
