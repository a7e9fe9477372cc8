#include "sim/faults.h"

#include "serial/frame.h"

#include <cstdio>

namespace sim {

bool Trigger::fire(std::mt19937& rng) {
    switch (mode) {
    case Mode::Off:
        return false;
    case Mode::Chance:
        // rng() is uniform over 32 bits on every standard library, unlike the
        // distributions, so a seed means the same run everywhere.
        return static_cast<double>(rng()) < chance * 4294967296.0;
    case Mode::Next:
        if (remaining == 0)
            return false;
        if (--remaining == 0)
            mode = Mode::Off;
        return true;
    }
    return false;
}

std::string Trigger::describe() const {
    char buf[48];
    switch (mode) {
    case Mode::Chance:
        std::snprintf(buf, sizeof buf, "%g", chance);
        return buf;
    case Mode::Next:
        std::snprintf(buf, sizeof buf, "next %u", remaining);
        return buf;
    default:
        return "off";
    }
}

void Faults::seed(uint32_t s) {
    seed_ = s;
    rng_.seed(s);
}

void Faults::clear() {
    const uint32_t noiseBytes = settings_.noiseBytes;
    const uint32_t pauseMs = settings_.pauseMs;
    settings_ = FaultSettings{};
    settings_.noiseBytes = noiseBytes;
    settings_.pauseMs = pauseMs;
}

WireFrame Faults::prepare(const uint8_t* payload, size_t length, bool isReply) {
    WireFrame w;
    FaultSettings& s = settings_;
    if (isReply && s.dropReply.fire(rng_)) {
        w.dropped = true;
        w.faults = "dropped";
        return w;
    }
    uint8_t buf[frame::kMaxEncoded];
    const size_t n = frame::encode(payload, length, buf);
    std::vector<uint8_t> wire(buf, buf + n);

    if (s.garble.fire(rng_)) {
        if (s.garbleKind == Garble::Sum) {
            // The checksum is the byte before the end, or the second byte of
            // its escape; flipping bit 0 keeps it a data byte either way.
            wire[n - 2] ^= 0x01;
            w.faults += " garble-sum";
        } else {
            wire[n - 1] = 0xFF; // anything but 0x0A where the end belongs
            w.faults += " garble-end";
        }
    }
    size_t frameAt = 0;
    if (s.noise.fire(rng_)) {
        std::vector<uint8_t> junk;
        for (uint32_t i = 0; i < s.noiseBytes; ++i) {
            // Never a start byte: junk ahead of a frame, discarded while hunting.
            auto b = static_cast<uint8_t>(rng_() & 0xFF);
            junk.push_back(b == frame::FRAME_START ? 0x55 : b);
        }
        wire.insert(wire.begin(), junk.begin(), junk.end());
        frameAt = junk.size();
        w.faults += " noise";
    }
    if (s.pause.fire(rng_)) {
        const size_t at = frameAt + n / 2;
        w.rest.assign(wire.begin() + static_cast<std::ptrdiff_t>(at), wire.end());
        wire.resize(at);
        w.gapMs = s.pauseMs;
        w.faults += " pause";
    }
    w.first = std::move(wire);
    if (!w.faults.empty() && w.faults[0] == ' ')
        w.faults.erase(0, 1);
    return w;
}

} // namespace sim
