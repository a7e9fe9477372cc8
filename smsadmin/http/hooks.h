// The commands run for received and finished SMS (--on-receive, --on-sent):
// each through the shell in the background, at most kParallel at a time (the
// rest wait their turn, in order), each ended when it overstays its time-out.
// A hook that fails, is killed or cannot start is logged on stderr with its
// status; nothing stored depends on it.
//
// Threads: submit runs on the program's main thread; kParallel workers run
// the hooks; start/stop on the main thread. The queue is under one mutex.
#pragma once
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "platform/thread.h"

namespace smshttp {

struct HookJob {
    std::string option; // "--on-receive" or "--on-sent", for the log
    std::string command;
    std::vector<std::string> env;
    std::string input;
    std::string record; // "received 5", for the log
};

class HookRunner {
public:
    static constexpr size_t kParallel = 4;
    // Waiting hooks beyond this are dropped (logged): a flood of SMS with a
    // hung hook must not grow without bound.
    static constexpr size_t kMaxWaiting = 100000;

    HookRunner() = default;
    ~HookRunner() { stop(); }
    HookRunner(const HookRunner&) = delete;
    HookRunner& operator=(const HookRunner&) = delete;

    bool start(uint32_t timeoutMs);
    void submit(HookJob job);
    // Hooks that have not started are dropped (logged); running ones get a
    // few seconds, then they are ended. Waits for the workers.
    void stop();
    bool running() const { return started_; }

private:
    static void workerEntry(void* self);
    void worker();
    void runOne(const HookJob& job);

    uint32_t timeoutMs_ = 30000;
    std::mutex m_;
    std::condition_variable cv_;
    std::deque<HookJob> queue_;
    bool stopping_ = false;
    bool started_ = false;
    uint64_t stopAt_ = 0;
    std::vector<plat::ThreadHandle> threads_;
};

} // namespace smshttp
