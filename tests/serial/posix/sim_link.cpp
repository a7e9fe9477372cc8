/*
 * Passes each SimLink call on to a SimProcess, held as void* so that the shared header needs no
 * platform type.
 */
#include "tests/serial/sim_link.h"

#include "tests/support/posix/sim_process.h"

SimLink::SimLink() : impl_(new tgtest::SimProcess) {}

SimLink::~SimLink() {
    delete static_cast<tgtest::SimProcess*>(impl_);
}

bool SimLink::start() {
    tgtest::SimProcess* sim = static_cast<tgtest::SimProcess*>(impl_);
    if (!sim->start()) {
        error_ = sim->error();
        return false;
    }
    // Set only after a successful start; until then portName() is empty.
    portName_ = sim->slavePath();
    return true;
}

bool SimLink::command(const std::string& line, std::vector<std::string>* lines) {
    return static_cast<tgtest::SimProcess*>(impl_)->command(line, lines);
}
