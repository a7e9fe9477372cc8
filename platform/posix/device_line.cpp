/*
 * Opens and serves a simulator's descriptors: a pty master or serial device, a loopback TCP
 * listener and its connections. Each open function sets its descriptor up in a local variable and
 * stores it in the object at the end, so a failed call leaves nothing half open. Reads, writes and
 * accepts then return at once, and Waiter polls the descriptors together to tell the loop when to
 * try them. Stop signals reach that poll through a process-wide pipe and flag, which the Waiter
 * constructor and the signal handler share.
 */
#include "platform/device_line.h"

#include <arpa/inet.h>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>

namespace plat {

namespace {

// Read end first, write end second; both are -1 while no Waiter has them open.
int gSignalPipe[2] = {-1, -1};
std::atomic<int> gStopped{0};

// Runs in signal context, so it is limited to a lock-free store and write(). The flag is set
// before the byte wakes poll. Nothing here reads that byte back, so after a stop signal each later
// wait returns at once.
extern "C" void onStopSignal(int) {
    gStopped.store(1, std::memory_order_relaxed);
    const char c = 1;
    [[maybe_unused]] ssize_t r = ::write(gSignalPipe[1], &c, 1);
}

bool setRaw9600(int fd) {
    termios t{};
    if (tcgetattr(fd, &t) != 0)
        return false;
    cfmakeraw(&t);
    // cfmakeraw leaves stop bits, hardware flow control and IXOFF/IXANY alone, so they are cleared
    // by hand: CSTOPB off means one stop bit. CLOCAL ignores the modem lines, and CREAD turns the
    // receiver on.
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

// Reads errno, so call it before any close() or other clean-up that could overwrite the reason.
std::string sysError(const char* call) {
    return std::string(call) + ": " + std::strerror(errno);
}

} // namespace

// --- DeviceLine ---------------------------------------------------------------

DeviceLine::~DeviceLine() {
    if (fd_ >= 0)
        ::close(fd_);
    if (!link_.empty())
        ::unlink(link_.c_str());
}

bool DeviceLine::openPty(const std::string& link, std::string* slavePath, std::string* error) {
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
        // lstat looks at the link itself, so a dangling link left by an earlier run is found and
        // replaced too.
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
        // Remembered only once the link has been made, so the destructor never unlinks a path this
        // object did not create.
        link_ = link;
    }
    setNonBlocking(m);
    fd_ = m;
    isPty_ = true;
    return true;
}

bool DeviceLine::openDevice(const std::string& path, std::string* error) {
    // O_NONBLOCK already at the open keeps it from waiting for a carrier, since CLOCAL is set only
    // afterwards. O_NOCTTY keeps the line from becoming the controlling terminal.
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
    fd_ = fd;
    isPty_ = false;
    return true;
}

// A pty master reports a hang-up while no process has the slave open.
bool DeviceLine::peerAttached() const {
    if (!isPty_ || fd_ < 0)
        return true;
    // poll reports POLLHUP whether or not it was asked for; the zero timeout makes this a pure
    // state check.
    pollfd p{fd_, POLLIN, 0};
    ::poll(&p, 1, 0);
    return !(p.revents & POLLHUP);
}

size_t DeviceLine::read(uint8_t* buffer, size_t size) {
    for (;;) {
        const ssize_t n = ::read(fd_, buffer, size);
        if (n > 0)
            return static_cast<size_t>(n);
        if (n < 0 && errno == EINTR)
            continue;
        return 0; // EAGAIN, or EIO when the slave side has gone
    }
}

// May take only part: if 100 bytes are offered and the line has room for 60, it returns 60 and the
// caller keeps the other 40 for later.
size_t DeviceLine::write(const uint8_t* data, size_t size) {
    for (;;) {
        const ssize_t n = ::write(fd_, data, size);
        if (n > 0)
            return static_cast<size_t>(n);
        if (n < 0 && errno == EINTR)
            continue;
        return 0; // EAGAIN: the PC is not reading
    }
}

void DeviceLine::discard() {
    if (fd_ >= 0)
        tcflush(fd_, TCIOFLUSH);
}

// --- Control connections ------------------------------------------------------

ControlConnection::~ControlConnection() {
    close();
}

ControlConnection::ControlConnection(ControlConnection&& other) noexcept : fd_(other.fd_) {
    // The source gives up the descriptor; otherwise both destructors would close the same number,
    // which may belong to something else by then.
    other.fd_ = -1;
}

ControlConnection& ControlConnection::operator=(ControlConnection&& other) noexcept {
    // Without this check a self-move would close the connection's own descriptor.
    if (this != &other) {
        close();
        fd_ = other.fd_;
        other.fd_ = -1;
    }
    return *this;
}

void ControlConnection::close() {
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
}

// size must be above 0: a receive of 0 bytes also returns 0 and would be taken for the peer's end.
ControlConnection::Io ControlConnection::receive(char* buffer, size_t size, size_t* got) {
    *got = 0;
    for (;;) {
        const ssize_t n = ::recv(fd_, buffer, size, 0);
        if (n > 0) {
            *got = static_cast<size_t>(n);
            return Io::Done;
        }
        if (n == 0)
            return Io::Ended;
        if (errno == EINTR)
            continue;
        return errno == EAGAIN || errno == EWOULDBLOCK ? Io::WouldBlock : Io::Failed;
    }
}

ControlConnection::Io ControlConnection::send(const char* data, size_t size, size_t* sent) {
    *sent = 0;
    for (;;) {
        // MSG_NOSIGNAL turns a write to a gone peer into an error (Failed) instead of SIGPIPE. An
        // empty send returns 0 and also comes out as Failed, so pass size above 0.
        const ssize_t n = ::send(fd_, data, size, MSG_NOSIGNAL);
        if (n > 0) {
            *sent = static_cast<size_t>(n);
            return Io::Done;
        }
        if (n < 0 && errno == EINTR)
            continue;
        return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) ? Io::WouldBlock : Io::Failed;
    }
}

ControlListener::~ControlListener() {
    if (fd_ >= 0)
        ::close(fd_);
}

bool ControlListener::listen(uint16_t port, uint16_t* actual, std::string* error) {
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
    // getsockname overwrites a with the bound address, so with port 0 a.sin_port afterwards holds
    // the port the system chose, in network byte order.
    if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd, 16) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
        *error = sysError("bind/listen");
        ::close(fd);
        return false;
    }
    setNonBlocking(fd);
    fd_ = fd;
    *actual = ntohs(a.sin_port);
    return true;
}

ControlConnection ControlListener::accept() {
    const int fd = ::accept(fd_, nullptr, nullptr);
    // An accepted socket does not inherit O_NONBLOCK on Linux, so it is set for each connection.
    if (fd >= 0)
        setNonBlocking(fd);
    return ControlConnection(fd < 0 ? -1 : fd);
}

bool readStandardInput(char* buffer, size_t size, size_t* got) {
    *got = 0;
    const ssize_t n = ::read(STDIN_FILENO, buffer, size);
    if (n > 0) {
        *got = static_cast<size_t>(n);
        return true;
    }
    // An interrupted read is no end: it gives true with *got 0, and the caller tries again after
    // the next wait.
    return n < 0 && errno == EINTR;
}

// --- Waiter -------------------------------------------------------------------

Waiter::Waiter() {
    if (::pipe(gSignalPipe) != 0)
        return;
    // The write end must not block, or a handler facing a full pipe would hang the process. The
    // pipe exists before the handlers are installed, so they have a descriptor to write to.
    setNonBlocking(gSignalPipe[0]);
    setNonBlocking(gSignalPipe[1]);
    struct sigaction sa {};
    sa.sa_handler = onStopSignal;
    sigemptyset(&sa.sa_mask);
    for (int s : {SIGINT, SIGTERM, SIGHUP})
        sigaction(s, &sa, nullptr);
    std::signal(SIGPIPE, SIG_IGN);
    ready_ = true;
}

Waiter::~Waiter() {
    if (!ready_)
        return;
    // Default handling comes back before the pipe closes, so no handler writes to a closed
    // descriptor.
    struct sigaction sa {};
    sa.sa_handler = SIG_DFL;
    sigemptyset(&sa.sa_mask);
    for (int s : {SIGINT, SIGTERM, SIGHUP})
        sigaction(s, &sa, nullptr);
    ::close(gSignalPipe[0]);
    ::close(gSignalPipe[1]);
    gSignalPipe[0] = gSignalPipe[1] = -1;
}

void Waiter::clear() {
    slots_.clear();
}

// The returned index holds until clear(). A closed object adds fd -1, which poll skips, so its
// slot never becomes ready.
size_t Waiter::push(int fd, bool read, bool write) {
    slots_.push_back(Slot{fd, read, write, false, false});
    return slots_.size() - 1;
}

size_t Waiter::add(const DeviceLine& line, bool write) {
    return push(line.fd_, true, write);
}

size_t Waiter::add(const ControlListener& listener) {
    return push(listener.fd_, true, false);
}

size_t Waiter::add(const ControlConnection& connection, bool read, bool write) {
    return push(connection.fd_, read, write);
}

size_t Waiter::addStandardInput() {
    return push(STDIN_FILENO, true, false);
}

bool Waiter::wait(int timeoutMs) {
    std::vector<pollfd> fds;
    fds.reserve(slots_.size() + 1);
    // The signal pipe takes entry 0, so slot i is found at fds[i + 1]: slot 0 at fds[1], slot 1 at
    // fds[2].
    fds.push_back({gSignalPipe[0], POLLIN, 0});
    for (const Slot& s : slots_)
        fds.push_back(
            {s.fd, static_cast<short>((s.read ? POLLIN : 0) | (s.write ? POLLOUT : 0)), 0});
    const int r = ::poll(fds.data(), fds.size(), timeoutMs);
    for (size_t i = 0; i < slots_.size(); ++i) {
        // On a time-out or failure ev is 0, which clears the readiness of every slot.
        const short ev = r > 0 ? fds[i + 1].revents : 0;
        // Hang-up and error count as readable even for a slot added without read, so the caller
        // gets to see the end.
        slots_[i].readable = (ev & (POLLIN | POLLHUP | POLLERR)) != 0;
        slots_[i].writable = (ev & POLLOUT) != 0;
    }
    // A signal that interrupts poll is no failure: the caller gets true with no slot ready and
    // should check stopRequested().
    return r >= 0 || errno == EINTR;
}

bool Waiter::readable(size_t slot) const {
    return slot < slots_.size() && slots_[slot].readable;
}

bool Waiter::writable(size_t slot) const {
    return slot < slots_.size() && slots_[slot].writable;
}

bool Waiter::stopRequested() const {
    return gStopped.load(std::memory_order_relaxed) != 0;
}

// The outcome is not reported; the caller sends again and learns from WouldBlock whether the time
// ran out.
void Waiter::waitWritable(const ControlConnection& connection, int timeoutMs) {
    pollfd p{connection.fd_, POLLOUT, 0};
    ::poll(&p, 1, timeoutMs);
}

} // namespace plat
