// termios serial port. Exclusive twice over: TIOCEXCL makes the kernel refuse
// further opens (except to privileged processes, which ignore it), and an flock
// on the device refuses every other opener of the suite, root or not.
//
// Reads are one byte at a time with poll: the time-outs of applyTimeouts give
// 100 ms per byte plus 1000 ms, so a one-byte read on an idle line ends after
// 1.1 s. Before applyTimeouts a read waits for ever, like a port without
// time-outs.
#include "platform/serial_port.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <linux/serial.h>
#include <new>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include "platform/system.h"

namespace plat {

namespace {

constexpr intptr_t kNoPort = -1;
constexpr int kReadForever = -1;
constexpr int kReadTimeoutMs = 100 + 1000; // per byte + constant, for one byte

// What termios does not keep for us: the read time-out applyTimeouts set and
// the overrun counters last seen. SerialPort's fields are fixed by the header,
// so this record hangs off its second handle field.
struct TimeoutAndOverruns {
    int readTimeoutMs = kReadForever;
    // The driver counts overruns (a real UART; a pseudo-terminal does not and
    // applies flow control instead, so it never overruns).
    bool counted = false;
    int overrun = 0;
    int bufOverrun = 0;
};

TimeoutAndOverruns* extrasOf(intptr_t field) {
    return reinterpret_cast<TimeoutAndOverruns*>(field);
}

int fdOf(intptr_t h) {
    return static_cast<int>(h);
}

bool speedFor(uint32_t baud, speed_t* out) {
    static const struct {
        uint32_t baud;
        speed_t speed;
    } table[] = {{110, B110},     {300, B300},     {600, B600},       {1200, B1200},
                 {2400, B2400},   {4800, B4800},   {9600, B9600},     {19200, B19200},
                 {38400, B38400}, {57600, B57600}, {115200, B115200}, {230400, B230400}};
    for (const auto& row : table) {
        if (row.baud == baud) {
            *out = row.speed;
            return true;
        }
    }
    return false;
}

} // namespace

SerialPort::SerialPort() : handle_(kNoPort), guard_(0) {}

SerialPort::~SerialPort() {
    close();
}

void SerialPort::fail(const char* call) {
    lastError_ = static_cast<uint32_t>(errno);
    lastCall_ = call;
}

bool SerialPort::open(const char* name) {
    close();
    std::string path = devicePath(name);
    if (path.empty()) {
        errno = ENOENT;
        fail("open");
        return false;
    }
    // Non-blocking only for the open itself: a modem line without carrier
    // would otherwise hold it.
    int f = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (f < 0) {
        fail("open");
        return false;
    }
    if (!::isatty(f)) {
        errno = ENOTTY;
        fail("isatty");
        ::close(f);
        return false;
    }
    if (::flock(f, LOCK_EX | LOCK_NB) != 0) {
        // Held by another program: say "busy" rather than EWOULDBLOCK's "try again".
        if (errno == EWOULDBLOCK)
            errno = EBUSY;
        fail("flock");
        ::close(f);
        return false;
    }
    if (::ioctl(f, TIOCEXCL) != 0) {
        fail("ioctl(TIOCEXCL)");
        ::close(f);
        return false;
    }
    int fl = ::fcntl(f, F_GETFL);
    if (fl < 0 || ::fcntl(f, F_SETFL, fl & ~O_NONBLOCK) != 0) {
        fail("fcntl");
        ::ioctl(f, TIOCNXCL);
        ::close(f);
        return false;
    }
    TimeoutAndOverruns* state = new (std::nothrow) TimeoutAndOverruns;
    if (state == nullptr) {
        errno = ENOMEM;
        fail("open");
        ::ioctl(f, TIOCNXCL);
        ::close(f);
        return false;
    }
    // Overruns count from now on, not from whoever used the line before.
    serial_icounter_struct counts{};
    if (::ioctl(f, TIOCGICOUNT, &counts) == 0) {
        state->counted = true;
        state->overrun = counts.overrun;
        state->bufOverrun = counts.buf_overrun;
    }
    handle_ = f;
    guard_ = reinterpret_cast<intptr_t>(state);
    return true;
}

std::string SerialPort::systemName(const char* name) {
    return devicePath(name);
}

bool SerialPort::isOpen() const {
    return handle_ != kNoPort;
}

void SerialPort::close() {
    if (handle_ != kNoPort) {
        ::ioctl(fdOf(handle_), TIOCNXCL);
        ::close(fdOf(handle_)); // releases the flock
        handle_ = kNoPort;
    }
    delete extrasOf(guard_);
    guard_ = 0;
}

bool SerialPort::setQueues(uint32_t, uint32_t) {
    if (handle_ == kNoPort) {
        errno = EBADF;
        fail("setQueues");
        return false;
    }
    return true; // the tty layer sizes its own buffers
}

bool SerialPort::applyLineSettings(uint32_t baudRate, uint8_t stopBits, uint8_t parity) {
    int f = fdOf(handle_);
    termios t{};
    if (handle_ == kNoPort || ::tcgetattr(f, &t) != 0) {
        if (handle_ == kNoPort)
            errno = EBADF;
        fail("tcgetattr");
        return false;
    }
    speed_t speed;
    // Stop-bit codes 0 (one) and 2 (two); 1.5 stop bits do not exist here.
    // Parity codes 0 none, 1 odd, 2 even, 3 mark, 4 space.
    if (!speedFor(baudRate, &speed) || stopBits == 1 || stopBits > 2 || parity > 4) {
        errno = EINVAL;
        fail("applyLineSettings");
        return false;
    }
    ::cfmakeraw(&t);
    t.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY | INPCK | PARMRK | IGNPAR | ISTRIP);
    t.c_cflag &=
        ~static_cast<tcflag_t>(CSIZE | PARENB | PARODD | CMSPAR | CSTOPB | CRTSCTS | HUPCL);
    t.c_cflag |= CS8 | CREAD | CLOCAL;
    if (parity != 0)
        t.c_cflag |= PARENB;
    if (parity == 1 || parity == 3)
        t.c_cflag |= PARODD;
    if (parity >= 3)
        t.c_cflag |= CMSPAR;
    if (stopBits == 2)
        t.c_cflag |= CSTOPB;
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 0;
    if (::cfsetispeed(&t, speed) != 0 || ::cfsetospeed(&t, speed) != 0 ||
        ::tcsetattr(f, TCSANOW, &t) != 0) {
        fail("tcsetattr");
        return false;
    }
    // DTR and RTS held off. A pseudo-terminal has no modem lines and refuses.
    int lines = TIOCM_DTR | TIOCM_RTS;
    ::ioctl(f, TIOCMBIC, &lines);
    return true;
}

bool SerialPort::applyTimeouts() {
    TimeoutAndOverruns* state = extrasOf(guard_);
    if (state == nullptr) {
        errno = EBADF;
        fail("applyTimeouts");
        return false;
    }
    state->readTimeoutMs = kReadTimeoutMs;
    return true;
}

ReadResult SerialPort::readByte(uint8_t* out) {
    TimeoutAndOverruns* state = extrasOf(guard_);
    if (handle_ == kNoPort || state == nullptr) {
        errno = EBADF;
        fail("read");
        return ReadResult::Error;
    }
    int f = fdOf(handle_);
    uint64_t deadline = monotonicMs() + static_cast<uint64_t>(state->readTimeoutMs);
    for (;;) {
        int wait = kReadForever;
        if (state->readTimeoutMs != kReadForever) {
            uint64_t now = monotonicMs();
            if (now >= deadline)
                return ReadResult::Timeout;
            wait = static_cast<int>(deadline - now);
        }
        pollfd p{f, POLLIN, 0};
        int r = ::poll(&p, 1, wait);
        if (r < 0) {
            if (errno == EINTR)
                continue;
            fail("poll");
            return ReadResult::Error;
        }
        if (r == 0)
            return ReadResult::Timeout;
        uint8_t byte = 0;
        ssize_t n = ::read(f, &byte, 1);
        if (n == 1) {
            *out = byte;
            return ReadResult::Byte;
        }
        if (n < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        // End of file or EIO: the line is gone (the far end of a pty closed).
        if (n == 0)
            errno = EIO;
        fail("read");
        return ReadResult::Error;
    }
}

bool SerialPort::write(const void* data, size_t count, size_t* written) {
    if (written != nullptr)
        *written = 0;
    if (handle_ == kNoPort) {
        errno = EBADF;
        fail("write");
        return false;
    }
    if (count == 0)
        return true;
    for (;;) {
        ssize_t n = ::write(fdOf(handle_), data, count);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            fail("write");
            return false;
        }
        if (written != nullptr)
            *written = static_cast<size_t>(n);
        return true;
    }
}

bool SerialPort::rxOverrun(bool* ok) {
    TimeoutAndOverruns* state = extrasOf(guard_);
    if (handle_ == kNoPort || state == nullptr) {
        if (ok != nullptr)
            *ok = false;
        errno = EBADF;
        fail("rxOverrun");
        return false;
    }
    if (ok != nullptr)
        *ok = true;
    // A device without counters cannot tell, and cannot overrun either.
    if (!state->counted)
        return false;
    // The query is "since the last query", as the Win32 error flags are
    // cleared by reading them.
    serial_icounter_struct counts{};
    if (::ioctl(fdOf(handle_), TIOCGICOUNT, &counts) != 0) {
        // A counting device that stops answering is gone (unplugged adapter).
        fail("ioctl(TIOCGICOUNT)");
        if (ok != nullptr)
            *ok = false;
        return false;
    }
    bool overrun = counts.overrun != state->overrun || counts.buf_overrun != state->bufOverrun;
    state->overrun = counts.overrun;
    state->bufOverrun = counts.buf_overrun;
    return overrun;
}

} // namespace plat
