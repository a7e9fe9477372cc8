// The gateway's side of the line: a queue of byte chunks that go out in order,
// optionally paced at the line rate (9600 baud, 8N1 = 960 bytes/s), each chunk
// no earlier than a given delay after the line became free. A pause inside a
// frame is a frame split into two chunks, the second one delayed.
//
// Time is passed in by the caller (milliseconds of a monotonic clock), so the
// same code runs under the real clock and pass by pass in tests.
#pragma once
#include <cstddef>
#include <cstdint>
#include <deque>
#include <vector>

namespace sim {

constexpr uint32_t kLineBytesPerSecond = 960;
constexpr uint64_t kNever = UINT64_MAX;

class Transmitter {
public:
    void setPacing(bool on) { pacing_ = on; }
    bool pacing() const { return pacing_; }

    // Queues bytes to go out at least delayMs after the line is free (the end
    // of everything queued before, or now).
    void send(std::vector<uint8_t> bytes, uint32_t delayMs, uint64_t nowMs);
    // Appends to out every byte whose time has come.
    void take(uint64_t nowMs, std::vector<uint8_t>& out);
    // When the next byte is due (kNever when nothing is queued).
    uint64_t nextDueMs() const;
    bool idle() const { return queue_.empty(); }
    void clear();

private:
    struct Chunk {
        std::vector<uint8_t> bytes;
        uint32_t delayMs;
        uint64_t queuedUs;
    };
    // Start time of the front chunk; fixed once it reaches the front.
    void settleFront();
    uint64_t dueUs(size_t index) const;

    std::deque<Chunk> queue_;
    bool pacing_ = false;
    bool frontSettled_ = false;
    uint64_t frontStartUs_ = 0;
    size_t frontSent_ = 0;
    uint64_t lineFreeUs_ = 0; // when the last byte handed out has left the line
};

} // namespace sim
