/*
 * Starts a program with its output on two pipes and collects that output on a reader thread while
 * the test goes on. The reader fills the line list and texts under m_ and wakes waitForLine
 * through cv_. Only wait() reaps the child; it then joins the reader, so once it gives a status
 * the collected output no longer changes. The process id and exit state are not covered by m_, so
 * starting, signalling and waiting belong on one thread.
 */
#include "tests/support/posix/child_process.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace tgtest {

ChildProcess::~ChildProcess() {
    if (pid_ > 0 && !reaped_) {
        ::kill(pid_, SIGKILL);
        wait(10000);
    }
    // Still joinable if the wait above ran out of time. The thread must end before the descriptors
    // it polls are closed, and destroying a joinable std::thread would terminate the test.
    if (reader_.joinable()) {
        reader_.join();
    }
    if (out_ >= 0) {
        ::close(out_);
    }
    if (err_ >= 0) {
        ::close(err_);
    }
}

bool ChildProcess::start(const std::vector<std::string>& argv, const std::string& workDir) {
    int outPipe[2], errPipe[2];
    // Close-on-exec keeps other programs started meanwhile from inheriting the write ends, which
    // would hold back end of file. The dup2 copies in the child do not carry the flag.
    if (::pipe2(outPipe, O_CLOEXEC) != 0) {
        return false;
    }
    if (::pipe2(errPipe, O_CLOEXEC) != 0) {
        ::close(outPipe[0]);
        ::close(outPipe[1]);
        return false;
    }
    // Built before the fork, since allocating memory in the child of a process with several
    // threads can deadlock. The pointers refer to argv's own strings, which outlive the exec.
    std::vector<char*> args;
    for (const auto& a : argv) {
        args.push_back(const_cast<char*>(a.c_str()));
    }
    args.push_back(nullptr);
    const pid_t parent = ::getpid();
    pid_ = ::fork();
    if (pid_ == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        // If the parent ended before prctl took effect, no death signal would come; a changed
        // parent id reveals that case.
        if (::getppid() != parent)
            ::_exit(127);
        ::dup2(outPipe[1], 1);
        ::dup2(errPipe[1], 2);
        const int devNull = ::open("/dev/null", O_RDONLY);
        if (devNull >= 0) {
            ::dup2(devNull, 0);
        }
        // Signals the test harness blocks or ignores must reach the daemon.
        sigset_t none;
        sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        // An ignored signal stays ignored across exec, so the defaults have to be restored here.
        std::signal(SIGINT, SIG_DFL);
        std::signal(SIGTERM, SIG_DFL);
        std::signal(SIGHUP, SIG_DFL);
        // Failures after the fork show up only as exit status, 126 for the working directory and
        // 127 for exec; start() still returns true.
        if (!workDir.empty() && ::chdir(workDir.c_str()) != 0) {
            ::_exit(126);
        }
        ::execv(args[0], args.data());
        ::_exit(127);
    }
    ::close(outPipe[1]);
    ::close(errPipe[1]);
    if (pid_ < 0) {
        ::close(outPipe[0]);
        ::close(errPipe[0]);
        return false;
    }
    // The parent's copies of the write ends are closed by now; otherwise the reader would never
    // see end of file.
    out_ = outPipe[0];
    err_ = errPipe[0];
    reader_ = std::thread([this] { readLoop(); });
    return true;
}

void ChildProcess::readLoop() {
    bool outOpen = true, errOpen = true;
    char buf[4096];
    while (outOpen || errOpen) {
        pollfd fds[2] = {{out_, POLLIN, 0}, {err_, POLLIN, 0}};
        // poll skips negative descriptors, so a pipe that has ended no longer wakes the loop.
        fds[0].fd = outOpen ? out_ : -1;
        fds[1].fd = errOpen ? err_ : -1;
        if (::poll(fds, 2, 1000) < 0 && errno != EINTR) {
            break;
        }
        for (int i = 0; i < 2; ++i) {
            // Any event leads to a read, a hang-up included: read gives the remaining bytes first
            // and 0 after them. When poll was interrupted, revents is still the 0 set above.
            if (fds[i].fd < 0 || fds[i].revents == 0) {
                continue;
            }
            const ssize_t n = ::read(fds[i].fd, buf, sizeof(buf));
            if (n <= 0) {
                (i == 0 ? outOpen : errOpen) = false;
                continue;
            }
            std::lock_guard<std::mutex> lock(m_);
            if (i == 1) {
                errText_.append(buf, size_t(n));
                continue;
            }
            outPartial_.append(buf, size_t(n));
            size_t nl;
            // "ab\ncd" adds the line "ab" and keeps "cd" until its newline comes. A last line
            // without a newline stays in outPartial_, where outText() shows it but waitForLine()
            // does not look.
            while ((nl = outPartial_.find('\n')) != std::string::npos) {
                outLines_.push_back(outPartial_.substr(0, nl));
                outPartial_.erase(0, nl + 1);
            }
            cv_.notify_all();
        }
    }
    std::lock_guard<std::mutex> lock(m_);
    eof_ = true;
    cv_.notify_all();
}

bool ChildProcess::waitForLine(const std::string& text, int timeoutMs, std::string* line,
                               size_t from, size_t* index) {
    std::unique_lock<std::mutex> lock(m_);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        for (size_t i = from; i < outLines_.size(); ++i) {
            if (outLines_[i].find(text) != std::string::npos) {
                if (line) {
                    *line = outLines_[i];
                }
                if (index) {
                    *index = i;
                }
                return true;
            }
        }
        // Tested after the search, so a line that arrived just before the end is still found.
        if (eof_) {
            return false; // the whole output was searched; nothing more will come
        }
        if (cv_.wait_until(lock, deadline) == std::cv_status::timeout) {
            return false;
        }
    }
}

void ChildProcess::signal(int sig) {
    // Once reaped, the id may belong to another process, so it must not be signalled.
    if (pid_ > 0 && !reaped_) {
        ::kill(pid_, sig);
    }
}

int ChildProcess::wait(int timeoutMs) {
    if (pid_ <= 0) {
        return -1;
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!reaped_) {
        int st = 0;
        const pid_t r = ::waitpid(pid_, &st, WNOHANG);
        if (r == pid_) {
            reaped_ = true;
            // A child ended by SIGKILL, signal 9, gives 137.
            status_ = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
            break;
        }
        if (std::chrono::steady_clock::now() > deadline) {
            return -1;
        }
        ::usleep(10000);
    }
    if (reader_.joinable()) {
        reader_.join();
    }
    return status_;
}

bool ChildProcess::running() {
    // Not a pure query: wait(0) reaps a child that has ended and joins the reader. Real statuses
    // are never negative, so -1 can only mean it still runs.
    return pid_ > 0 && !reaped_ && wait(0) == -1;
}

std::vector<std::string> ChildProcess::outLines() {
    std::lock_guard<std::mutex> lock(m_);
    return outLines_;
}

std::string ChildProcess::errText() {
    std::lock_guard<std::mutex> lock(m_);
    return errText_;
}

std::string ChildProcess::outText() {
    std::lock_guard<std::mutex> lock(m_);
    std::string all;
    for (const auto& l : outLines_) {
        all += l + "\n";
    }
    return all + outPartial_;
}

int runProgram(const std::vector<std::string>& argv, const std::string& workDir, int timeoutMs,
               std::string* out, std::string* err) {
    ChildProcess p;
    if (!p.start(argv, workDir)) {
        return -1;
    }
    int status = p.wait(timeoutMs);
    // The second wait reaps the child and lets the reader finish, so the texts below hold what was
    // printed before the kill. Its 137 is dropped to keep -1 as the sign of a time-out.
    if (status == -1) {
        p.signal(SIGKILL);
        p.wait(10000);
        status = -1;
    }
    if (out) {
        *out = p.outText();
    }
    if (err) {
        *err = p.errText();
    }
    return status;
}

} // namespace tgtest
