// Child processes for the commands a user hands a program (the administrator's
// hooks): a shell command with extra environment variables and a short text
// on its standard input, waited for with a bound and ended when it overstays.
//
// Threads: one Process object belongs to one thread; different objects may
// be used on different threads at once.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace plat {

class Process {
public:
    enum class End {
        Running,  // wait() ran out of time; the child still runs
        Exited,   // code() is its exit status
        Signaled, // code() is the signal that ended it
    };

    Process() = default;
    ~Process(); // a child still running is killed and reaped
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;

    // Runs `command` through the system's shell (/bin/sh -c on POSIX) in a
    // process group of its own, with env ("NAME=value" entries) added to this
    // program's environment, input on its standard input (then end of file),
    // its standard output going to this program's standard error. At most
    // kMaxInput bytes of input. False with lastError()/lastCall() when it
    // could not start (or on a system without this support).
    bool startShell(const std::string& command, const std::vector<std::string>& env,
                    const std::string& input);
    // Waits up to timeoutMs for the child to end.
    End wait(uint32_t timeoutMs);
    // Ends the child and everything it started: a request to terminate, then,
    // after graceMs, a kill; reaps it. The end is then Signaled.
    void terminate(uint32_t graceMs);
    bool started() const { return impl_ != 0; }
    int code() const { return code_; }

    uint32_t lastError() const { return error_; }
    const char* lastCall() const { return call_; }

    static constexpr size_t kMaxInput = 60000;

private:
    intptr_t impl_ = 0; // the child's id; 0 when none
    End end_ = End::Running;
    int code_ = 0;
    uint32_t error_ = 0;
    const char* call_ = "";
};

// Replaces this program by the one at `path` (same process: its id, open
// descriptors, signal dispositions as exec leaves them), args[0] its name.
// Returns only when that failed, with the system's error in *error; on a
// system without this support at once (ERROR_NOT_SUPPORTED).
bool replaceProgram(const std::string& path, const std::vector<std::string>& args, uint32_t* error);

} // namespace plat
