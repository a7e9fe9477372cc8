// Hooks are a feature of the Linux console programs: the Windows programs
// start no commands, so this backend says so instead of half doing it.
#include "platform/process.h"

#include <windows.h>

namespace plat {

Process::~Process() = default;

bool Process::startShell(const std::string&, const std::vector<std::string>&, const std::string&) {
    error_ = ERROR_NOT_SUPPORTED;
    call_ = "startShell";
    return false;
}

Process::End Process::wait(uint32_t) {
    return end_;
}

void Process::terminate(uint32_t) {}

bool replaceProgram(const std::string&, const std::vector<std::string>&, uint32_t* error) {
    *error = ERROR_NOT_SUPPORTED;
    return false;
}

} // namespace plat
