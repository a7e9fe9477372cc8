/*
 * Runs the simulator as a child process and drives it through a TCP connection on the loopback
 * address. start() launches it, waits for its ready line, takes the terminal path and port number
 * from its output and then connects. command() sends one line and reads the answer through
 * readLine, which keeps surplus bytes in controlBuf_; waitUntil, frameCount and stop are built on
 * it. child_ being set is what counts as running, so each failure after the launch goes through
 * kill() or resets it.
 */
#include "sim_process.h"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

namespace tgtest {

namespace {

using Clock = std::chrono::steady_clock;

// Clamped at 0 because poll takes a negative time as no limit at all.
int remainingMs(Clock::time_point end) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now());
    return left.count() < 0 ? 0 : static_cast<int>(left.count());
}

bool writeAll(int fd, const std::string& s) {
    size_t at = 0;
    while (at < s.size()) {
        // MSG_NOSIGNAL turns a closed connection into an error return; a plain write would raise
        // SIGPIPE and could end the test.
        const ssize_t n = ::send(fd, s.data() + at, s.size() - at, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        at += static_cast<size_t>(n);
    }
    return true;
}

} // namespace

std::string SimProcess::binaryPath() {
    // A TG_SIM_BIN that is set but empty counts as unset.
    if (const char* env = std::getenv("TG_SIM_BIN"); env && *env)
        return env;
    const std::string own = std::string(TG_BINARY_DIR) + "/sim/tg500sim";
    const std::string native = TG_NATIVE_BIN;
    if (::access(own.c_str(), X_OK) != 0 && !native.empty())
        return native + "/sim/tg500sim";
    return own;
}

SimProcess::~SimProcess() {
    // The simulator has to end before its log is removed. rmdir takes away only an empty folder,
    // so the log must go first.
    stop();
    if (!dir_.empty()) {
        ::unlink(log_.c_str());
        ::rmdir(dir_.c_str());
    }
}

bool SimProcess::start() {
    return start(Options{});
}

bool SimProcess::start(const Options& options) {
    if (running()) {
        error_ = "already running";
        return false;
    }
    // Made on the first start and kept for later ones, so logPath() stays the same across
    // restarts.
    if (dir_.empty()) {
        char tmpl[] = "/tmp/tg500sim-XXXXXX";
        if (!::mkdtemp(tmpl)) {
            error_ = std::string("mkdtemp: ") + std::strerror(errno);
            return false;
        }
        dir_ = tmpl;
        log_ = dir_ + "/frames.log";
    }
    // Port 0 is only a request; the number to connect to is read from the simulator's output
    // below.
    std::vector<std::string> args{binaryPath(), "--control-port", "0", "--no-stdin", "--log", log_};
    if (!options.pace)
        args.push_back("--no-pace");
    if (!options.link.empty()) {
        args.push_back("--link");
        args.push_back(options.link);
    }
    args.insert(args.end(), options.args.begin(), options.args.end());

    child_ = std::make_unique<ChildProcess>();
    if (!child_->start(args, "")) {
        error_ = "cannot start " + args[0] + ": " + std::strerror(errno);
        child_.reset();
        return false;
    }
    slave_.clear();
    port_ = 0;
    // The pty and control-port lines are looked up once, right after this wait, so they have to be
    // printed before the ready line.
    if (!child_->waitForLine("ready", 20000)) {
        // The message is put together before kill(), which discards child_ and the error text with
        // it.
        error_ = "tg500sim (" + args[0] + ") did not start: " + child_->errText();
        kill();
        return false;
    }
    // rfind at position 0 tests for a prefix. "control-port " has 13 characters, so "control-port
    // 40123" gives 40123.
    for (const std::string& line : child_->outLines()) {
        if (line.rfind("pty ", 0) == 0)
            slave_ = line.substr(4);
        else if (line.rfind("control-port ", 0) == 0)
            port_ = static_cast<uint16_t>(std::atoi(line.c_str() + 13));
    }
    if (slave_.empty() || port_ == 0) {
        error_ = "tg500sim gave no pty or control port";
        kill();
        return false;
    }
    controlFd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port_);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (controlFd_ < 0 || ::connect(controlFd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        error_ = std::string("connect to the control port: ") + std::strerror(errno);
        kill();
        return false;
    }
    // Bytes left from an earlier connection would otherwise be taken for the answer to the first
    // command.
    controlBuf_.clear();
    return true;
}

bool SimProcess::readLine(std::string* line, int fd, std::string& buffer, int timeoutMs) {
    const auto end = Clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        // The buffer is searched before polling, since one read may bring several lines: "a\nok\n"
        // gives "a" now and "ok" on the next call without touching the socket.
        const size_t nl = buffer.find('\n');
        if (nl != std::string::npos) {
            *line = buffer.substr(0, nl);
            buffer.erase(0, nl + 1);
            return true;
        }
        pollfd p{fd, POLLIN, 0};
        const int r = ::poll(&p, 1, remainingMs(end));
        if (r < 0 && errno == EINTR)
            continue;
        if (r <= 0) {
            error_ = "timed out";
            return false;
        }
        char buf[4096];
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            error_ = "connection closed";
            return false;
        }
        buffer.append(buf, static_cast<size_t>(n));
    }
}

bool SimProcess::command(const std::string& line, std::vector<std::string>* lines, int timeoutMs) {
    if (lines)
        lines->clear();
    if (controlFd_ < 0) {
        error_ = "not running";
        return false;
    }
    if (!writeAll(controlFd_, line + "\n")) {
        error_ = "control port write failed";
        return false;
    }
    // One deadline covers the whole answer, so a slow run of many lines cannot stretch the time
    // line by line.
    const auto end = Clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        std::string l;
        if (!readLine(&l, controlFd_, controlBuf_, remainingMs(end)))
            return false;
        if (l == "ok")
            return true;
        // Stored before the error test, so the caller also gets the error line itself.
        if (lines)
            lines->push_back(l);
        if (l.rfind("error", 0) == 0) {
            error_ = l;
            return false;
        }
    }
}

bool SimProcess::waitUntil(const std::string& line,
                           const std::function<bool(const std::vector<std::string>&)>& pred,
                           int timeoutMs) {
    const auto end = Clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        std::vector<std::string> lines;
        // The extra second gives an attempt near the deadline time to be answered, so the call can
        // outlast timeoutMs. A failed command is simply tried again, like a pred that says no.
        if (command(line, &lines, remainingMs(end) + 1000) && pred(lines))
            return true;
        if (Clock::now() >= end) {
            error_ = "condition not reached after " + line;
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

int SimProcess::frameCount() {
    std::vector<std::string> lines;
    if (!command("state", &lines) || lines.empty())
        return -1;
    // The search text has 8 characters, so " frames=12" gives 12. Its leading space keeps a longer
    // name ending in frames from matching.
    const size_t at = lines[0].find(" frames=");
    return at == std::string::npos ? -1 : std::atoi(lines[0].c_str() + at + 8);
}

bool SimProcess::stop() {
    if (!running())
        return false;
    if (controlFd_ >= 0)
        command("quit", nullptr, 3000);
    // Each step follows only if the one before ran out of time: 5 seconds after quit, 5 more after
    // SIGTERM, then kill(). After kill() the child and descriptor are already cleared, and the
    // lines below do nothing more.
    if (child_->wait(5000) < 0) {
        child_->signal(SIGTERM);
        if (child_->wait(5000) < 0)
            kill();
    }
    child_.reset();
    if (controlFd_ >= 0)
        ::close(controlFd_);
    controlFd_ = -1;
    return true;
}

// Also the clean-up for a failed start(): afterwards running() is false and start() can be tried
// again. error_ is left as the caller set it.
void SimProcess::kill() {
    if (child_) {
        child_->signal(SIGKILL);
        child_->wait(10000);
        child_.reset();
    }
    if (controlFd_ >= 0)
        ::close(controlFd_);
    controlFd_ = -1;
}

int SimProcess::openLine(const std::string& path) {
    // O_NOCTTY keeps the line from becoming the test's controlling terminal.
    const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return -1;
    termios t{};
    if (::tcgetattr(fd, &t) == 0) {
        ::cfmakeraw(&t);
        // CLOCAL ignores the modem control lines and CREAD turns the receiver on.
        t.c_cflag |= CLOCAL | CREAD;
        ::cfsetispeed(&t, B9600);
        ::cfsetospeed(&t, B9600);
        ::tcsetattr(fd, TCSANOW, &t);
    }
    return fd;
}

} // namespace tgtest
