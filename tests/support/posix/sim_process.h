// Native test helper: the build's tg500sim as a child process on a fresh
// pseudo-terminal, reached through its control port.
//
//   tgtest::SimProcess sim;
//   ASSERT_TRUE(sim.start()) << sim.error();
//   open sim.slavePath() as the gateway's serial port ...
//   ASSERT_TRUE(sim.command("status 1 1 3"));
//   std::vector<std::string> frames;
//   sim.command("frames", &frames);
//
// The simulator is stopped (quit, then SIGTERM, then SIGKILL) on destruction,
// and dies with the test process if that crashes. Its frame log goes to
// logPath(). Not thread-safe: one thread drives one SimProcess, and start() is
// called on a thread that lives as long as it (the child is told to end when
// the thread that started it ends).
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <sys/types.h>
#include <vector>

#include "tests/support/posix/child_process.h"

namespace tgtest {

class SimProcess {
public:
    struct Options {
        bool pace = false;             // pace output at 960 bytes/s (off: faster tests)
        std::string link;              // --link PATH, if not empty
        std::vector<std::string> args; // further command-line arguments
    };

    SimProcess() = default;
    ~SimProcess();
    SimProcess(const SimProcess&) = delete;
    SimProcess& operator=(const SimProcess&) = delete;

    // Starts the simulator and connects to its control port; false with error().
    bool start();
    bool start(const Options& options);
    // quit, wait for the end (escalating to signals); true when it had run.
    bool stop();
    bool running() const { return child_ != nullptr; }
    pid_t pid() const { return child_ ? child_->pid() : -1; }

    const std::string& slavePath() const { return slave_; }
    uint16_t controlPort() const { return port_; }
    const std::string& logPath() const { return log_; }
    const std::string& error() const { return error_; }

    // Sends one control command and reads its whole answer. True when the
    // answer ended with "ok"; *lines gets the data lines before it (or the
    // "error ..." line). Fails after timeoutMs without an answer.
    bool command(const std::string& line, std::vector<std::string>* lines = nullptr,
                 int timeoutMs = 10000);
    // Repeats a command until pred accepts its data lines or timeoutMs passes.
    bool waitUntil(const std::string& line,
                   const std::function<bool(const std::vector<std::string>&)>& pred,
                   int timeoutMs = 10000);
    // Number of frames the simulator has received (-1 on failure).
    int frameCount();

    // A raw descriptor on the slave (or any tty path): 9600 8N1, no echo.
    static int openLine(const std::string& path);
    // TG_SIM_BIN from the environment, else the build tree's sim/tg500sim
    // (or TG_NATIVE_BIN's when this tree has none).
    static std::string binaryPath();

private:
    bool readLine(std::string* line, int fd, std::string& buffer, int timeoutMs);
    void kill();

    std::unique_ptr<ChildProcess> child_;
    int controlFd_ = -1;
    std::string controlBuf_;
    std::string slave_;
    uint16_t port_ = 0;
    std::string dir_;
    std::string log_;
    std::string error_;
};

} // namespace tgtest
