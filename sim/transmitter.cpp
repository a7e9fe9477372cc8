/*
 * Releases queued chunks byte by byte as the caller's clock advances. Only the front chunk has a
 * start time, set from its queueing time, its delay and the moment the line came free; finishing
 * it sets that moment for the next one. Callers alternate between taking due bytes and asking when
 * to come back.
 */
#include "sim/transmitter.h"

#include <algorithm>

namespace sim {

namespace {
// Computed from the whole count so that rounding does not add up: one byte gives 1041 us, yet 960
// bytes give exactly 1000000.
uint64_t byteTimeUs(size_t count) {
    return count * 1000000ull / kLineBytesPerSecond;
}
} // namespace

void Transmitter::send(std::vector<uint8_t> bytes, uint32_t delayMs, uint64_t nowMs) {
    // No bytes but a delay is still queued, as a pure pause.
    if (bytes.empty() && delayMs == 0)
        return;
    queue_.push_back(Chunk{std::move(bytes), delayMs, nowMs * 1000});
    settleFront();
}

void Transmitter::settleFront() {
    if (frontSettled_ || queue_.empty())
        return;
    const Chunk& c = queue_.front();
    frontStartUs_ = std::max(c.queuedUs, lineFreeUs_) + uint64_t{c.delayMs} * 1000;
    frontSent_ = 0;
    frontSettled_ = true;
}

uint64_t Transmitter::dueUs(size_t index) const {
    return frontStartUs_ + (pacing_ ? byteTimeUs(index) : 0);
}

void Transmitter::take(uint64_t nowMs, std::vector<uint8_t>& out) {
    const uint64_t nowUs = nowMs * 1000;
    while (!queue_.empty()) {
        settleFront();
        const Chunk& c = queue_.front();
        while (frontSent_ < c.bytes.size() && dueUs(frontSent_) <= nowUs)
            out.push_back(c.bytes[frontSent_++]);
        // The second test holds an empty chunk until its pause is over.
        if (frontSent_ < c.bytes.size() || frontStartUs_ > nowUs)
            return;
        // The chunk is out; the line is busy until its last byte has left.
        lineFreeUs_ = pacing_ ? dueUs(c.bytes.size()) : std::max(frontStartUs_, nowUs);
        queue_.pop_front();
        frontSettled_ = false;
    }
}

uint64_t Transmitter::nextDueMs() const {
    if (queue_.empty())
        return kNever;
    uint64_t us;
    if (!frontSettled_)
        us = queue_.front().queuedUs;
    else if (frontSent_ < queue_.front().bytes.size())
        us = dueUs(frontSent_);
    else
        us = frontStartUs_;
    // Rounded up: for a byte due at 1041 us, waking at 1 ms would find nothing to take.
    return (us + 999) / 1000;
}

// lineFreeUs_ stays, so new chunks still wait for bytes already handed out.
void Transmitter::clear() {
    queue_.clear();
    frontSettled_ = false;
    frontSent_ = 0;
}

} // namespace sim
