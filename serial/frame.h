// Gateway frame codec, shared by the PC side (COMTP) and the simulator.
//
// Wire form: 05, L, payload[L], C, 0A where L, payload and C are escaped
// (a byte below 0x10 goes out as 09, value|0x40) and L + payload + C == 0 mod 256.
// The decoder is fed one byte at a time and follows the receive rules exactly:
// hunt for 05; a 05 inside length/payload/checksum restarts at the length;
// 0A there, or anything but 0A at the end, is a framing error.
#pragma once
#include <cstddef>
#include <cstdint>

namespace frame {

constexpr uint8_t FRAME_START = 0x05;
constexpr uint8_t FRAME_END = 0x0A;
constexpr uint8_t FRAME_ESC = 0x09;
constexpr size_t kMaxPayload = 255;
constexpr size_t kMaxEncoded = 515; // 1 + 2 * (1 + 255 + 1) + 1

enum FrameStatus : uint8_t { FRAME_OK = 0, FRAME_BAD_END = 1, FRAME_BAD_SUM = 2 };

// Command codes of the gateway link.
constexpr uint8_t ACK = 0xA0;
constexpr uint8_t CMD_READ_CONFIG = 0x20;
constexpr uint8_t CMD_WRITE_CONFIG = 0x21;
constexpr uint8_t CMD_SEND_SMS = 0x22;
constexpr uint8_t CMD_SMS_RECEIVED = 0x23;
constexpr uint8_t CMD_SEND_STATUS = 0x24;
constexpr uint8_t CMD_SIGNAL = 0x25;
constexpr uint8_t CMD_IDENTIFY = 0x30;

// Encodes length bytes of payload (length <= 255) into out, which must hold
// kMaxEncoded bytes; returns the number of bytes of the frame.
size_t encode(const uint8_t* payload, size_t length, uint8_t* out);

class Decoder {
public:
    enum class Result { More, Ended };

    // Feeds one byte. On Ended, status() and (for FRAME_OK) length()/payload()
    // describe the frame, and the decoder is hunting for the next start.
    Result feed(uint8_t byte);
    void reset();

    FrameStatus status() const { return status_; }
    // Payload length of the last good frame; 0 after a bad one.
    uint8_t length() const { return length_; }
    // Bytes collected for the last frame; for a bad frame only what arrived.
    const uint8_t* payload() const { return buffer_; }

private:
    enum class Stage { Hunt, Length, Payload, Checksum, End };
    Result end(FrameStatus status);

    Stage stage_ = Stage::Hunt;
    bool escaped_ = false;
    uint8_t expected_ = 0;
    uint16_t index_ = 0;
    uint8_t sum_ = 0;
    uint8_t length_ = 0;
    FrameStatus status_ = FRAME_OK;
    uint8_t buffer_[256] = {};
};

} // namespace frame
