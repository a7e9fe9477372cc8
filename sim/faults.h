// Fault injection on the gateway's transmissions. Every decision comes from one
// std::mt19937 seeded by `seed`, drawn in a fixed order per frame, so a run is
// repeatable given the seed and the same traffic.
#pragma once
#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace sim {

// When a fault strikes: never, with a probability per frame, or on each of the
// next N frames it applies to.
struct Trigger {
    enum class Mode { Off, Chance, Next };
    Mode mode = Mode::Off;
    double chance = 0;
    uint32_t remaining = 0;

    static Trigger off() { return {}; }
    static Trigger withChance(double p) { return {Mode::Chance, p, 0}; }
    static Trigger next(uint32_t n) { return {n ? Mode::Next : Mode::Off, 0, n}; }
    // Consumes a draw only in Chance mode.
    bool fire(std::mt19937& rng);
    std::string describe() const;
};

enum class Garble { Sum, End };

struct FaultSettings {
    Trigger dropReply; // replies to commands vanish (reports are repeated anyway)
    Trigger garble;    // applies to replies and reports alike
    Garble garbleKind = Garble::Sum;
    Trigger noise; // junk bytes before a frame
    uint32_t noiseBytes = 4;
    Trigger pause; // a gap in the middle of a frame
    uint32_t pauseMs = 1500;
    uint32_t replyDelayMs = 0; // time the gateway takes before answering
};

// One frame ready for the line: what goes first, and what follows after gapMs.
struct WireFrame {
    bool dropped = false;
    std::vector<uint8_t> first;
    uint32_t gapMs = 0;
    std::vector<uint8_t> rest;
    std::string faults; // what was done, for the log ("" = clean)
};

class Faults {
public:
    Faults() { seed(1); }
    void seed(uint32_t s);
    uint32_t currentSeed() const { return seed_; }
    FaultSettings& settings() { return settings_; }
    const FaultSettings& settings() const { return settings_; }
    void clear(); // all faults off; the seed and its stream stay

    // Encodes a payload and applies the faults that strike. isReply: an answer
    // to a command (only those can be dropped).
    WireFrame prepare(const uint8_t* payload, size_t length, bool isReply);

private:
    std::mt19937 rng_;
    uint32_t seed_ = 1;
    FaultSettings settings_;
};

} // namespace sim
