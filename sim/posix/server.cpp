// The simulator's POSIX room: the gateway's side of a pseudo-terminal (or a
// serial device) and its control sockets, all in one poll() loop. A PC's
// serial port goes through platform/ instead; the gateway's end needs what no
// PC port does (the pty master, its hang-up while no PC holds the slave).
#include "sim/server.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include "platform/system.h"

namespace sim {

namespace {

constexpr size_t kMaxCommandLine = 65536;
constexpr int kPeerPollMs = 100; // how soon a PC opening the pty is noticed
// A PC that does not read: beyond this the line loses bytes, as a real one would.
constexpr size_t kMaxLineBacklog = 65536;
constexpr size_t kMaxClientBacklog = 16u << 20; // a client that never reads is dropped

int gSignalPipe[2] = {-1, -1};

void onSignal(int) {
    const char c = 1;
    [[maybe_unused]] ssize_t r = ::write(gSignalPipe[1], &c, 1);
}

bool setRaw9600(int fd) {
    termios t{};
    if (tcgetattr(fd, &t) != 0)
        return false;
    cfmakeraw(&t);
    t.c_cflag &= ~(CSTOPB | PARENB | CRTSCTS);
    t.c_cflag |= CLOCAL | CREAD | CS8;
    t.c_iflag &= ~(IXON | IXOFF | IXANY);
    cfsetispeed(&t, B9600);
    cfsetospeed(&t, B9600);
    return tcsetattr(fd, TCSANOW, &t) == 0;
}

void setNonBlocking(int fd) {
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
}

std::string sysError(const char* call) {
    return std::string(call) + ": " + std::strerror(errno);
}

} // namespace

Server::Server(Gateway& gateway, Control& control)
    : gateway_(gateway), control_(control), startMs_(plat::monotonicMs()) {}

Server::~Server() {
    for (Client& c : clients_)
        ::close(c.fd);
    if (listenFd_ >= 0)
        ::close(listenFd_);
    if (lineFd_ >= 0)
        ::close(lineFd_);
    if (!link_.empty())
        ::unlink(link_.c_str());
}

uint64_t Server::nowMs() const {
    return plat::monotonicMs() - startMs_;
}

bool Server::openPty(const std::string& link, std::string* slavePath, std::string* error) {
    const int m = posix_openpt(O_RDWR | O_NOCTTY);
    if (m < 0) {
        *error = sysError("posix_openpt");
        return false;
    }
    const char* name = nullptr;
    if (grantpt(m) != 0 || unlockpt(m) != 0 || !(name = ptsname(m))) {
        *error = sysError("grantpt/unlockpt/ptsname");
        ::close(m);
        return false;
    }
    *slavePath = name;
    // Raw from the start: a cooked slave would echo the gateway's own frames
    // back to it before the PC has set up its port. The settings outlive this
    // descriptor while the master stays open; closing it leaves the master
    // reporting a hang-up until a PC opens the slave.
    const int s = ::open(name, O_RDWR | O_NOCTTY);
    if (s < 0 || !setRaw9600(s)) {
        *error = sysError("pty slave set-up");
        if (s >= 0)
            ::close(s);
        ::close(m);
        return false;
    }
    ::close(s);
    if (!link.empty()) {
        struct stat st {};
        if (::lstat(link.c_str(), &st) == 0) {
            if (!S_ISLNK(st.st_mode)) {
                *error = "link path exists and is not a symlink: " + link;
                ::close(m);
                return false;
            }
            ::unlink(link.c_str());
        }
        if (::symlink(name, link.c_str()) != 0) {
            *error = sysError("symlink");
            ::close(m);
            return false;
        }
        link_ = link;
    }
    setNonBlocking(m);
    lineFd_ = m;
    isPty_ = true;
    peerAttached_ = true;
    checkPeer();
    return true;
}

bool Server::openDevice(const std::string& path, std::string* error) {
    const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) {
        *error = sysError("open");
        return false;
    }
    if (!setRaw9600(fd)) {
        *error = sysError("tcsetattr");
        ::close(fd);
        return false;
    }
    lineFd_ = fd;
    isPty_ = false;
    peerAttached_ = true;
    return true;
}

bool Server::listenControl(uint16_t port, uint16_t* actual, std::string* error) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) {
        *error = sysError("socket");
        return false;
    }
    const int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd, 16) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
        *error = sysError("bind/listen");
        ::close(fd);
        return false;
    }
    setNonBlocking(fd);
    listenFd_ = fd;
    *actual = ntohs(a.sin_port);
    return true;
}

// A pty master reports a hang-up while no process has the slave open.
void Server::checkPeer() {
    if (!isPty_)
        return;
    pollfd p{lineFd_, POLLIN, 0};
    ::poll(&p, 1, 0);
    const bool attached = !(p.revents & POLLHUP);
    if (attached == peerAttached_)
        return;
    peerAttached_ = attached;
    if (!attached) {
        // Take what the PC wrote before it closed, then make sure what the
        // gateway sent that nobody read does not greet the next PC.
        readLine();
        tcflush(lineFd_, TCIOFLUSH);
        lineOut_.clear();
    }
    gateway_.peerChanged(attached, nowMs());
}

void Server::readLine() {
    uint8_t buf[1024];
    for (;;) {
        const ssize_t n = ::read(lineFd_, buf, sizeof buf);
        if (n > 0) {
            gateway_.receive(buf, static_cast<size_t>(n), nowMs());
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        return; // EAGAIN, or EIO when the slave side has gone (see checkPeer)
    }
}

void Server::flushLine() {
    const uint64_t now = nowMs();
    std::vector<uint8_t> out;
    gateway_.tx().take(now, out);
    if (!peerAttached_)
        return; // the line is dead: bytes are lost, as on a cable without a PC
    if (lineOut_.size() + out.size() > kMaxLineBacklog) {
        std::fprintf(stderr, "tg500sim: the PC does not read; %zu bytes lost\n", out.size());
        out.clear();
    }
    lineOut_.insert(lineOut_.end(), out.begin(), out.end());
    while (!lineOut_.empty()) {
        const ssize_t n = ::write(lineFd_, lineOut_.data(), lineOut_.size());
        if (n > 0) {
            lineOut_.erase(lineOut_.begin(), lineOut_.begin() + n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        return; // EAGAIN: the PC is not reading; POLLOUT brings us back
    }
}

void Server::acceptClient() {
    for (;;) {
        const int fd = ::accept(listenFd_, nullptr, nullptr);
        if (fd < 0)
            return;
        setNonBlocking(fd);
        clients_.push_back(Client{fd, {}, {}, false});
    }
}

std::string Server::runCommands(std::string& buffer) {
    std::string replies;
    size_t nl;
    while (!quit_ && (nl = buffer.find('\n')) != std::string::npos) {
        const std::string line = buffer.substr(0, nl);
        buffer.erase(0, nl + 1);
        if (line.find_first_not_of(" \t\r") == std::string::npos)
            continue; // blank lines are ignored, handy for people
        replies += control_.execute(line, nowMs(), &quit_);
    }
    if (buffer.size() > kMaxCommandLine) {
        buffer.clear();
        replies += "error command line too long\n";
    }
    return replies;
}

bool Server::serviceClient(Client& c, short revents) {
    if (!c.inputEnded && (revents & (POLLIN | POLLHUP | POLLERR))) {
        char buf[4096];
        for (;;) {
            const ssize_t n = ::recv(c.fd, buf, sizeof buf, 0);
            if (n > 0) {
                c.in.append(buf, static_cast<size_t>(n));
                c.out += runCommands(c.in);
                if (c.out.size() > kMaxClientBacklog)
                    return false;
                continue;
            }
            if (n == 0) {
                // A last command without its newline still counts; its answer
                // goes out before the connection is closed.
                c.inputEnded = true;
                if (!c.in.empty()) {
                    c.in += '\n';
                    c.out += runCommands(c.in);
                }
                break;
            }
            if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)
                return false;
            if (errno != EINTR)
                break;
        }
    }
    while (!c.out.empty()) {
        const ssize_t n = ::send(c.fd, c.out.data(), c.out.size(), MSG_NOSIGNAL);
        if (n > 0) {
            c.out.erase(0, static_cast<size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            break;
        return false;
    }
    return !(c.inputEnded && c.out.empty());
}

// After "quit" or a signal: the answers already made (the "ok" of quit) reach
// their clients, within a bound, as a client that stopped reading must not keep
// the simulator alive.
void Server::flushClientsBeforeExit() {
    constexpr uint64_t kFlushMs = 2000;
    const uint64_t end = nowMs() + kFlushMs;
    for (Client& c : clients_) {
        c.inputEnded = true; // nothing more is read
        while (serviceClient(c, 0) && !c.out.empty()) {
            const uint64_t now = nowMs();
            if (now >= end)
                break;
            pollfd p{c.fd, POLLOUT, 0};
            ::poll(&p, 1, static_cast<int>(end - now));
        }
    }
}

void Server::readStdin() {
    char buf[4096];
    const ssize_t n = ::read(STDIN_FILENO, buf, sizeof buf);
    if (n <= 0) {
        if (n < 0 && errno == EINTR)
            return;
        stdinOpen_ = false; // end of input: keep running, controlled by the port
        if (!stdinBuffer_.empty()) {
            stdinBuffer_ += '\n';
        } else {
            return;
        }
    } else {
        stdinBuffer_.append(buf, static_cast<size_t>(n));
    }
    const std::string replies = runCommands(stdinBuffer_);
    std::fputs(replies.c_str(), stdout);
    std::fflush(stdout);
}

int Server::run() {
    if (::pipe(gSignalPipe) != 0)
        return 1;
    setNonBlocking(gSignalPipe[0]);
    setNonBlocking(gSignalPipe[1]);
    struct sigaction sa {};
    sa.sa_handler = onSignal;
    sigemptyset(&sa.sa_mask);
    for (int s : {SIGINT, SIGTERM, SIGHUP})
        sigaction(s, &sa, nullptr);
    std::signal(SIGPIPE, SIG_IGN);

    while (!quit_) {
        checkPeer();
        gateway_.tick(nowMs());
        flushLine();

        std::vector<pollfd> fds;
        fds.push_back({gSignalPipe[0], POLLIN, 0});
        const size_t lineAt = fds.size();
        // A pty master with no PC on its slave reports POLLHUP whatever is
        // asked for: polling it then would return at once, again and again.
        // checkPeer looks at it on every pass instead, at least every kPeerPollMs.
        const bool pollLine = lineFd_ >= 0 && peerAttached_;
        if (pollLine) {
            short ev = POLLIN;
            if (!lineOut_.empty())
                ev |= POLLOUT;
            fds.push_back({lineFd_, ev, 0});
        }
        const size_t listenAt = fds.size();
        if (listenFd_ >= 0)
            fds.push_back({listenFd_, POLLIN, 0});
        const size_t stdinAt = fds.size();
        if (stdinOpen_)
            fds.push_back({STDIN_FILENO, POLLIN, 0});
        const size_t clientsAt = fds.size();
        for (const Client& c : clients_) {
            // A client that shut its side is readable for ever: wait only to write.
            const short in = c.inputEnded ? 0 : POLLIN;
            fds.push_back({c.fd, static_cast<short>(in | (c.out.empty() ? 0 : POLLOUT)), 0});
        }

        int timeout = -1;
        const uint64_t due = gateway_.nextDueMs();
        if (due != kNever) {
            const uint64_t now = nowMs();
            timeout = due <= now ? 0 : static_cast<int>(std::min<uint64_t>(due - now, 60000));
        }
        if (isPty_ && !peerAttached_)
            timeout = timeout < 0 ? kPeerPollMs : std::min(timeout, kPeerPollMs);

        const int r = ::poll(fds.data(), fds.size(), timeout);
        if (r < 0 && errno != EINTR)
            return 1;
        if (r <= 0)
            continue;
        if (fds[0].revents & POLLIN)
            break;
        if (pollLine && (fds[lineAt].revents & POLLIN))
            readLine();
        if (listenFd_ >= 0 && (fds[listenAt].revents & POLLIN))
            acceptClient();
        if (stdinOpen_ && (fds[stdinAt].revents & (POLLIN | POLLHUP)))
            readStdin();
        // Clients accepted just now have no slot in fds yet; they come next pass.
        std::vector<Client> kept;
        const size_t polled = fds.size() - clientsAt;
        for (size_t i = 0; i < clients_.size(); ++i) {
            const short ev = i < polled ? fds[clientsAt + i].revents : 0;
            if (serviceClient(clients_[i], ev))
                kept.push_back(std::move(clients_[i]));
            else
                ::close(clients_[i].fd);
        }
        clients_ = std::move(kept);
    }
    flushClientsBeforeExit();
    ::close(gSignalPipe[0]);
    ::close(gSignalPipe[1]);
    return 0;
}

} // namespace sim
