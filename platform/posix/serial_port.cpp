#include "platform/serial_port.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace plat {

namespace {
constexpr intptr_t kNone = -1;
// Interval + total time-out of a one-byte read: 100 ms per byte + 1000 ms.
constexpr int kReadTimeoutMs = 1100;

speed_t speedFor(uint32_t baud) {
    switch (baud) {
    case 1200: return B1200;
    case 2400: return B2400;
    case 4800: return B4800;
    case 9600: return B9600;
    case 19200: return B19200;
    case 38400: return B38400;
    case 57600: return B57600;
    case 115200: return B115200;
    default: return 0;
    }
}
} // namespace

SerialPort::SerialPort() : handle_(kNone), guard_(kNone) {}
SerialPort::~SerialPort() { close(); }

void SerialPort::fail(const char* call) {
    lastError_ = static_cast<uint32_t>(errno);
    lastCall_ = call;
}

std::string SerialPort::devicePath(const char* name) {
    if (!name || !*name)
        return std::string();
    if (std::strchr(name, '/'))
        return name;
    if ((name[0] == 'C' || name[0] == 'c') && (name[1] == 'O' || name[1] == 'o') &&
        (name[2] == 'M' || name[2] == 'm') && name[3] >= '1' && name[3] <= '9') {
        char* end = nullptr;
        long n = std::strtol(name + 3, &end, 10);
        if (*end == '\0' && n >= 1 && n <= 256)
            return "/dev/ttyS" + std::to_string(n - 1);
    }
    return std::string("/dev/") + name;
}

bool SerialPort::open(const char* name) {
    close();
    std::string path = devicePath(name);
    if (path.empty()) {
        errno = ENOENT;
        fail("open");
        return false;
    }
    int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        fail("open");
        return false;
    }
    // Exclusive as on Windows: flock keeps out the suite's other programs,
    // TIOCEXCL keeps out any further open of the terminal.
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        fail("flock");
        ::close(fd);
        return false;
    }
    if (isatty(fd) && ioctl(fd, TIOCEXCL) != 0) {
        fail("ioctl(TIOCEXCL)");
        ::close(fd);
        return false;
    }
    // Blocking from here on; reads are bounded by poll.
    int fl = fcntl(fd, F_GETFL);
    if (fl >= 0)
        fcntl(fd, F_SETFL, fl & ~O_NONBLOCK);
    handle_ = fd;
    return true;
}

bool SerialPort::isOpen() const { return handle_ != kNone; }

void SerialPort::close() {
    if (handle_ != kNone) {
        int fd = static_cast<int>(handle_);
        ioctl(fd, TIOCNXCL);
        ::close(fd);
        handle_ = kNone;
    }
}

bool SerialPort::setQueues(uint32_t, uint32_t) { return handle_ != kNone; }

bool SerialPort::applyLineSettings(uint32_t baudRate, uint8_t stopBits, uint8_t parity) {
    if (handle_ == kNone)
        return false;
    int fd = static_cast<int>(handle_);
    struct termios t {};
    if (tcgetattr(fd, &t) != 0) {
        fail("tcgetattr");
        return false;
    }
    speed_t sp = speedFor(baudRate);
    if (sp == 0) {
        errno = EINVAL;
        fail("cfsetspeed");
        return false;
    }
    cfmakeraw(&t); // binary: no translation, no echo, no signals
    t.c_iflag &= ~(IXON | IXOFF | IXANY | INPCK | IGNPAR | PARMRK | ISTRIP);
    t.c_cflag |= CLOCAL | CREAD;
    t.c_cflag &= ~(CSIZE | CSTOPB | PARENB | PARODD | CRTSCTS);
    t.c_cflag |= CS8;
    if (stopBits == 2) // platform code 2 = two stop bits
        t.c_cflag |= CSTOPB;
    if (parity == 1) // odd
        t.c_cflag |= PARENB | PARODD;
    else if (parity == 2) // even
        t.c_cflag |= PARENB;
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 0;
    cfsetispeed(&t, sp);
    cfsetospeed(&t, sp);
    if (tcsetattr(fd, TCSANOW, &t) != 0) {
        fail("tcsetattr");
        return false;
    }
    // DTR and RTS held off; a pseudo-terminal has no modem lines, which is fine.
    int lines = TIOCM_DTR | TIOCM_RTS;
    ioctl(fd, TIOCMBIC, &lines);
    return true;
}

bool SerialPort::applyTimeouts() { return handle_ != kNone; }

ReadResult SerialPort::readByte(uint8_t* out) {
    if (handle_ == kNone)
        return ReadResult::Error;
    int fd = static_cast<int>(handle_);
    struct pollfd p {
        fd, POLLIN, 0
    };
    int r;
    do {
        r = ::poll(&p, 1, kReadTimeoutMs);
    } while (r < 0 && errno == EINTR);
    if (r < 0) {
        fail("poll");
        return ReadResult::Error;
    }
    if (r == 0)
        return ReadResult::Timeout;
    if (p.revents & POLLIN) {
        ssize_t n;
        do {
            n = ::read(fd, out, 1);
        } while (n < 0 && errno == EINTR);
        if (n == 1)
            return ReadResult::Byte;
        if (n < 0 && errno != EIO) {
            fail("read");
            return ReadResult::Error;
        }
    }
    // Peer gone (pty master closed: POLLHUP/EIO). Behave like a Windows port
    // whose line went quiet: empty after the full time-out, not a busy loop.
    ::poll(nullptr, 0, kReadTimeoutMs);
    return ReadResult::Timeout;
}

bool SerialPort::write(const void* data, size_t count, size_t* written) {
    *written = 0;
    if (handle_ == kNone)
        return false;
    ssize_t n;
    do {
        n = ::write(static_cast<int>(handle_), data, count);
    } while (n < 0 && errno == EINTR);
    if (n < 0) {
        fail("write");
        return false;
    }
    *written = static_cast<size_t>(n);
    return true;
}

bool SerialPort::rxOverrun(bool* ok) {
    // termios offers no overrun flag for the input queue; the kernel's
    // buffer is far larger than the 768 bytes a Windows driver keeps.
    if (ok)
        *ok = handle_ != kNone;
    return false;
}

} // namespace plat
