/*
 * Runs shell commands from a bounded queue on a fixed set of worker threads. submit appends a job
 * and wakes a worker, which moves it out and stays with its process until that exits or is
 * terminated, so a slow hook occupies one worker. stop clears the queue, wakes the workers and
 * joins them, after which start may be called again.
 */
#include "smsadmin/http/hooks.h"

#include <cstdio>

#include "platform/process.h"
#include "platform/system.h"

namespace smshttp {

namespace {

// What a stopping program grants a running hook before ending it.
constexpr uint32_t kStopGraceMs = 5000;

void logLine(const std::string& s) {
    std::fprintf(stderr, "tgsms: %s\n", s.c_str());
}

} // namespace

bool HookRunner::start(uint32_t timeoutMs) {
    if (started_)
        return true;
    timeoutMs_ = timeoutMs;
    stopping_ = false;
    for (size_t i = 0; i < kParallel; ++i) {
        plat::ThreadHandle t;
        if (!plat::startThread(&HookRunner::workerEntry, this, 256 * 1024, &t)) {
            // Joins the workers already made, so a failed start leaves none behind; if the first
            // one failed, stop finds no threads and returns at once.
            stop();
            return false;
        }
        threads_.push_back(t);
        started_ = true;
    }
    return true;
}

void HookRunner::submit(HookJob job) {
    std::lock_guard<std::mutex> g(m_);
    // Jobs submitted before start or after stop are discarded without a log line.
    if (stopping_ || threads_.empty())
        return;
    if (queue_.size() >= kMaxWaiting) {
        logLine(job.option + " hook for " + job.record +
                " dropped: " + std::to_string(kMaxWaiting) + " hooks are waiting");
        return;
    }
    queue_.push_back(std::move(job));
    cv_.notify_one();
}

void HookRunner::stop() {
    size_t dropped = 0;
    {
        std::lock_guard<std::mutex> g(m_);
        // Makes a repeated stop harmless, such as the destructor's after an explicit one.
        if (threads_.empty())
            return;
        stopping_ = true;
        stopAt_ = plat::monotonicMs();
        dropped = queue_.size();
        queue_.clear();
        cv_.notify_all();
    }
    if (dropped > 0)
        logLine(std::to_string(dropped) + " waiting hooks not run: the program ends");
    // The joins must come after the lock is released: a worker needs m_ to see stopping_ and
    // return.
    for (auto& t : threads_)
        plat::joinThread(t);
    threads_.clear();
    started_ = false;
}

void HookRunner::workerEntry(void* self) {
    static_cast<HookRunner*>(self)->worker();
}

void HookRunner::worker() {
    for (;;) {
        HookJob job;
        {
            std::unique_lock<std::mutex> g(m_);
            cv_.wait(g, [&] { return stopping_ || !queue_.empty(); });
            if (stopping_)
                return;
            // Moved out under the lock but run after it is released, so submit and the other
            // workers can use the queue while the hook runs.
            job = std::move(queue_.front());
            queue_.pop_front();
        }
        runOne(job);
    }
}

void HookRunner::runOne(const HookJob& job) {
    plat::Process p;
    const std::string what = job.option + " hook for " + job.record;
    if (!p.startShell(job.command, job.env, job.input)) {
        logLine("cannot start the " + what + ": " + p.lastCall() + ": " +
                plat::errorText(p.lastError()));
        return;
    }
    const uint64_t start = plat::monotonicMs();
    plat::Process::End end = plat::Process::End::Running;
    // In slices, so that a stopping program need not wait the whole time-out.
    while ((end = p.wait(100)) == plat::Process::End::Running) {
        const uint64_t now = plat::monotonicMs();
        bool stopping;
        uint64_t stopAt;
        {
            std::lock_guard<std::mutex> g(m_);
            stopping = stopping_;
            stopAt = stopAt_;
        }
        if (now - start >= timeoutMs_) {
            p.terminate(1000);
            char seconds[32];
            // Whole seconds print without a decimal: 30000 ms gives "30", 1500 ms gives "1.5".
            std::snprintf(seconds, sizeof seconds, timeoutMs_ % 1000 ? "%.1f" : "%.0f",
                          timeoutMs_ / 1000.0);
            logLine(what + " did not end within " + seconds + " s: ended (signal " +
                    std::to_string(p.code()) + ")");
            return;
        }
        if (stopping && now - stopAt >= kStopGraceMs) {
            p.terminate(1000);
            logLine(what + " ended: the program ends");
            return;
        }
    }
    // A hook that exits with status 0 leaves no log line.
    if (end == plat::Process::End::Exited && p.code() != 0)
        logLine(what + " failed: exit status " + std::to_string(p.code()));
    else if (end == plat::Process::End::Signaled)
        logLine(what + " was killed by signal " + std::to_string(p.code()));
}

} // namespace smshttp
