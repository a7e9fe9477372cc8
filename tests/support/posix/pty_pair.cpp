/*
 * Opens a pseudo-terminal pair and moves bytes through its master end for a test. open() must
 * succeed before write() and read() are of use; both work on the master, while the slave
 * descriptor is only held. Each end can be closed early to act out a lost line, and the destructor
 * closes what is left.
 */
#include "tests/support/posix/pty_pair.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

namespace tgtest {

PtyPair::~PtyPair() {
    closeMaster();
    closeSlave();
}

bool PtyPair::open() {
    char name[256] = {};
    // Raw settings are given to openpty itself, so echo and newline translation are off before the
    // first byte passes.
    termios raw{};
    cfmakeraw(&raw);
    if (::openpty(&master_, &slave_, name, &raw, nullptr) != 0) {
        error_ = std::string("openpty: ") + std::strerror(errno);
        return false;
    }
    ::fcntl(master_, F_SETFD, FD_CLOEXEC);
    ::fcntl(slave_, F_SETFD, FD_CLOEXEC);
    path_ = name;
    return true;
}

bool PtyPair::write(const void* data, size_t count) {
    const char* p = static_cast<const char*>(data);
    while (count > 0) {
        ssize_t n = ::write(master_, p, count);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            error_ = std::string("write: ") + std::strerror(errno);
            return false;
        }
        p += n;
        count -= static_cast<size_t>(n);
    }
    return true;
}

std::vector<uint8_t> PtyPair::read(size_t count, int idleMs) {
    std::vector<uint8_t> out;
    while (out.size() < count) {
        pollfd p{master_, POLLIN, 0};
        // idleMs starts afresh after each piece, so the whole call may last longer than that.
        int r = ::poll(&p, 1, idleMs);
        if (r < 0 && errno == EINTR)
            continue;
        if (r <= 0 || (p.revents & POLLIN) == 0)
            break;
        uint8_t buffer[1024];
        // Never asks for more than is still missing; further bytes stay queued for the next call.
        size_t want = count - out.size() < sizeof buffer ? count - out.size() : sizeof buffer;
        ssize_t n = ::read(master_, buffer, want);
        if (n <= 0)
            break;
        out.insert(out.end(), buffer, buffer + n);
    }
    return out;
}

void PtyPair::closeMaster() {
    if (master_ >= 0)
        ::close(master_);
    // -1 marks the end as closed, so the destructor does not close it a second time.
    master_ = -1;
}

void PtyPair::closeSlave() {
    if (slave_ >= 0)
        ::close(slave_);
    slave_ = -1;
}

} // namespace tgtest
