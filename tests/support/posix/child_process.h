// A child process for the tests of whole programs: started with its own working directory,
// stdout and stderr collected line by line on a reader thread, waited for with
// bounds, killed on destruction if it is still running, and told to end
// (SIGTERM) when the thread that started it ends, so a crashed test leaves
// nothing behind.
#pragma once
#include <condition_variable>
#include <mutex>
#include <string>
#include <sys/types.h>
#include <thread>
#include <vector>

namespace tgtest {

class ChildProcess {
public:
    ChildProcess() = default;
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    bool start(const std::vector<std::string>& argv, const std::string& workDir);
    // Waits for a stdout line containing text (searching from line `from` on);
    // gives the line and its index. False after timeoutMs or when the process ended.
    bool waitForLine(const std::string& text, int timeoutMs, std::string* line = nullptr,
                     size_t from = 0, size_t* index = nullptr);
    void signal(int sig);
    // Exit status (0..255), 128+N after signal N, -1 on time-out.
    int wait(int timeoutMs);
    bool running();
    pid_t pid() const { return pid_; }

    std::vector<std::string> outLines();
    std::string errText();
    std::string outText();

private:
    void readLoop();

    pid_t pid_ = -1;
    int out_ = -1, err_ = -1;
    int status_ = -1;
    bool reaped_ = false;
    std::thread reader_;
    std::mutex m_;
    std::condition_variable cv_;
    std::vector<std::string> outLines_;
    std::string outPartial_, errText_;
    bool eof_ = false;
};

// Runs a program to its end; gives its exit status (-1 on time-out, then it
// is killed) and its stdout.
int runProgram(const std::vector<std::string>& argv, const std::string& workDir, int timeoutMs,
               std::string* out = nullptr, std::string* err = nullptr);

} // namespace tgtest
