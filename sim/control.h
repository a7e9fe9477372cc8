// The simulator's control commands, one per line, for tests and people (over
// the control port or stdin). Every answer is zero or more data lines, then
// exactly one final line: "ok" or "error <reason>". Data lines start with a
// word naming what they list ("frame", "taken", "report", "config", ...), so a
// client reads until a line is "ok" or starts with "error".
#pragma once
#include "sim/gateway.h"

#include <string>
#include <vector>

namespace sim {

class Control {
public:
    explicit Control(Gateway& gateway) : gateway_(gateway) {}

    // Runs one command line; *quit becomes true for "quit".
    std::string execute(const std::string& line, uint64_t nowMs, bool* quit);

    static const char* helpText();
    // The name of every command execute knows.
    static std::vector<std::string> commandNames();

private:
    Gateway& gateway_;
};

// The six time-stamp bytes of the gateway link from "YYMMDDhhmmss" (each byte
// two decimal digits, tens in the low nibble, units in the high one).
bool parseStamp(const std::string& digits, uint8_t out[6]);
std::string formatStamp(const uint8_t stamp[6]);
void localStamp(uint8_t out[6]);

} // namespace sim
