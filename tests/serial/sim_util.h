// Small helpers over the simulator's control answers, shared by the
// end-to-end tests of both SMS service forms.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "tests/serial/sim_link.h"

namespace simutil {

inline std::string hex(const std::vector<uint8_t>& bytes) {
    static const char* digits = "0123456789ABCDEF";
    std::string out;
    for (size_t i = 0; i < bytes.size(); ++i) {
        if (i)
            out += ' ';
        out += digits[bytes[i] >> 4];
        out += digits[bytes[i] & 15];
    }
    return out;
}

// Good frames the simulator received with exactly this payload.
inline int framesWithPayload(SimLink& sim, const std::vector<uint8_t>& payload) {
    std::vector<std::string> lines;
    if (!sim.command("frames", &lines))
        return -1;
    const std::string needle = " ok " + hex(payload) + " ;";
    int n = 0;
    for (const std::string& l : lines)
        if (l.find(needle) != std::string::npos)
            ++n;
    return n;
}

inline std::vector<std::string> answer(SimLink& sim, const std::string& command) {
    std::vector<std::string> lines;
    sim.command(command, &lines);
    return lines;
}

} // namespace simutil
