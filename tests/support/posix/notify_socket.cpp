/*
 * Gives a daemon test both ends it needs: a bound abstract datagram socket that receives the
 * daemon's notify messages, and a forked daemon with a chosen environment and captured output. A
 * test creates the socket first, passes its address in the environment given to start, then waits
 * for messages or output. All reading happens on the calling thread; stdout is drained only inside
 * readOut, waitForOut and wait, so the test decides when the daemon can block on a full pipe. The
 * destructor kills and reaps a child that wait has not collected.
 */
#include "tests/support/posix/notify_socket.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/system.h"

extern char** environ;

namespace tgtest {

// Goes line by line, so a name matches only at a line's start: in "BA=2\nA=1" the field A is 1.
// The first match wins, and a last line without a newline counts too.
bool NotifyMessage::field(const std::string& name, std::string* value) const {
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos)
            end = text.size();
        const std::string line = text.substr(at, end - at);
        if (line.compare(0, name.size() + 1, name + "=") == 0) {
            if (value != nullptr)
                *value = line.substr(name.size() + 1);
            return true;
        }
        at = end + 1;
    }
    return false;
}

// On failure fd_ stays -1 and address_ empty, which ok() reports. The pid keeps parallel test
// processes apart, the serial several sockets in one process.
NotifySocket::NotifySocket() {
    static std::atomic<int> serial{0};
    char name[96];
    std::snprintf(name, sizeof name, "tg500-notify-test-%d-%d", int(::getpid()), serial++);
    fd_ = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd_ < 0)
        return;
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    // Abstract: a leading zero byte, no file, gone with the socket.
    std::memcpy(a.sun_path + 1, name, std::strlen(name));
    // The length is part of an abstract name. Passing the whole structure's size would bind a name
    // padded with zero bytes, which a daemon using the plain name could not reach.
    const socklen_t size = socklen_t(offsetof(sockaddr_un, sun_path) + 1 + std::strlen(name));
    const int on = 1;
    // SO_PASSCRED makes the kernel attach the sender's pid to each message, which next() picks up.
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&a), size) != 0 ||
        ::setsockopt(fd_, SOL_SOCKET, SO_PASSCRED, &on, sizeof on) != 0) {
        ::close(fd_);
        fd_ = -1;
        return;
    }
    address_ = std::string("@") + name;
}

NotifySocket::~NotifySocket() {
    if (fd_ >= 0)
        ::close(fd_);
}

// Takes one datagram. A time-out and a poll error both give false and leave *message untouched.
bool NotifySocket::next(NotifyMessage* message, int timeoutMs) {
    pollfd p{fd_, POLLIN, 0};
    if (fd_ < 0 || ::poll(&p, 1, timeoutMs) <= 0)
        return false;
    char buffer[4096];
    // Read through cmsghdr pointers below, hence the alignment; CMSG_SPACE covers the header and
    // padding as well as the ucred.
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(ucred))];
    iovec io{buffer, sizeof buffer};
    msghdr h{};
    h.msg_iov = &io;
    h.msg_iovlen = 1;
    h.msg_control = control;
    h.msg_controllen = sizeof control;
    const ssize_t n = ::recvmsg(fd_, &h, 0);
    if (n < 0)
        return false;
    NotifyMessage m;
    m.text.assign(buffer, size_t(n));
    m.atMs = plat::monotonicMs();
    for (cmsghdr* c = CMSG_FIRSTHDR(&h); c != nullptr; c = CMSG_NXTHDR(&h, c)) {
        if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_CREDENTIALS) {
            ucred cred{};
            std::memcpy(&cred, CMSG_DATA(c), sizeof cred);
            m.sender = cred.pid;
        }
    }
    all_.push_back(m);
    *message = m;
    return true;
}

// One deadline covers all messages, so unrelated ones cannot prolong the wait: of 1000 ms, a
// message after 300 leaves 700.
bool NotifySocket::waitFor(const std::string& name, const std::string& value, int timeoutMs,
                           std::vector<NotifyMessage>* seen) {
    const uint64_t until = plat::monotonicMs() + uint64_t(timeoutMs);
    for (;;) {
        const uint64_t now = plat::monotonicMs();
        if (now >= until)
            return false;
        NotifyMessage m;
        if (!next(&m, int(until - now)))
            return false;
        if (seen != nullptr)
            seen->push_back(m);
        std::string v;
        if (m.field(name, &v) && (value.empty() || v == value))
            return true;
    }
}

DaemonProcess::~DaemonProcess() {
    // pid_ is -1 without a child, and kill(-1) would signal every process it may. Once reaped, the
    // number may belong to another process.
    if (pid_ > 0 && !reaped_) {
        ::kill(pid_, SIGCONT);
        ::kill(pid_, SIGKILL);
        wait(10000);
    }
    if (outFd_ >= 0)
        ::close(outFd_);
    if (!errPath_.empty())
        std::remove(errPath_.c_str());
}

// True means only that the fork worked: a failed chdir or exec shows up later as exit status 126
// or 127 from wait. argv must not be empty, and argv[0] is a path, not searched in PATH. The death
// signal is tied to the forking thread, so call this on a thread that outlives the daemon.
bool DaemonProcess::start(const std::vector<std::string>& argv, const std::string& workDir,
                          const std::vector<std::string>& env, int pipeBytes) {
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0)
        return false;
    if (pipeBytes > 0)
        ::fcntl(out[1], F_SETPIPE_SZ, pipeBytes);
    errPath_ = workDir + "/daemon-stderr.txt";
    std::vector<char*> args;
    for (const auto& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    // The environment is made here: the child of a threaded process may only
    // make async-signal-safe calls before exec.
    std::vector<std::string> vars;
    // An inherited variable is dropped when env sets the same name; otherwise both would be passed
    // and the daemon's getenv could find the old one.
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string var = *e;
        const std::string name = var.substr(0, var.find('='));
        if (std::none_of(env.begin(), env.end(),
                         [&](const std::string& v) { return v.rfind(name + "=", 0) == 0; }))
            vars.push_back(var);
    }
    vars.insert(vars.end(), env.begin(), env.end());
    // Points into vars, which must not change until execve.
    std::vector<char*> envp;
    for (auto& v : vars)
        envp.push_back(v.data());
    envp.push_back(nullptr);
    const pid_t parent = ::getpid();
    pid_ = ::fork();
    if (pid_ == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        // If the parent died before prctl took effect, no death signal would come; a changed
        // parent pid reveals that.
        if (::getppid() != parent)
            ::_exit(127);
        ::dup2(out[1], 1);
        // Opened before chdir, so a relative workDir still resolves from the parent's directory.
        const int err = ::open(errPath_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (err >= 0)
            ::dup2(err, 2);
        const int devNull = ::open("/dev/null", O_RDONLY);
        if (devNull >= 0)
            ::dup2(devNull, 0);
        // Blocked and ignored signals survive exec, so both are reset, or the daemon might never
        // see a SIGTERM.
        sigset_t none;
        sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        for (int s : {SIGINT, SIGTERM, SIGHUP, SIGPIPE})
            std::signal(s, SIG_DFL);
        if (::chdir(workDir.c_str()) != 0)
            ::_exit(126);
        ::execve(args[0], args.data(), envp.data());
        ::_exit(127);
    }
    ::close(out[1]);
    if (pid_ < 0) {
        ::close(out[0]);
        return false;
    }
    // Only the read end becomes non-blocking; the daemon's writes still block on a full pipe.
    outFd_ = out[0];
    ::fcntl(outFd_, F_SETFL, ::fcntl(outFd_, F_GETFL) | O_NONBLOCK);
    return true;
}

void DaemonProcess::readOut() {
    char buffer[8192];
    for (;;) {
        const ssize_t n = ::read(outFd_, buffer, sizeof buffer);
        if (n <= 0)
            return;
        out_.append(buffer, size_t(n));
    }
}

// Searches everything collected so far, so text from before the call matches at once.
bool DaemonProcess::waitForOut(const std::string& text, int timeoutMs) {
    const uint64_t until = plat::monotonicMs() + uint64_t(timeoutMs);
    for (;;) {
        readOut();
        if (out_.find(text) != std::string::npos)
            return true;
        const uint64_t now = plat::monotonicMs();
        if (now >= until)
            return false;
        pollfd p{outFd_, POLLIN, 0};
        ::poll(&p, 1, int(std::min<uint64_t>(until - now, 100)));
    }
}

std::string DaemonProcess::err() const {
    std::ifstream f(errPath_);
    return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

// Gives the status once; later calls return -1 immediately. A daemon ended by SIGKILL (9) gives
// 137.
int DaemonProcess::wait(int timeoutMs) {
    if (reaped_)
        return -1;
    const uint64_t until = plat::monotonicMs() + uint64_t(timeoutMs);
    for (;;) {
        readOut();
        int status = 0;
        const pid_t r = ::waitpid(pid_, &status, WNOHANG);
        if (r == pid_) {
            reaped_ = true;
            // Output written between the read above and the exit is still in the pipe.
            readOut();
            return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        }
        if (r < 0 || plat::monotonicMs() >= until)
            return -1;
        plat::sleepMs(20);
    }
}

} // namespace tgtest
