/*
 * Plays the far end of a serial line on the master side of a pseudo-terminal. open must succeed
 * first: it creates the pair and stores the slave's path for the transport, and write and read
 * then work on the master until the destructor closes it.
 */
#include "tests/serial/port_peer.h"

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

struct PeerImpl {
    int master = -1;
};

PortPeer::PortPeer() : impl_(new PeerImpl) {}

PortPeer::~PortPeer() {
    PeerImpl* p = static_cast<PeerImpl*>(impl_);
    if (p->master >= 0)
        ::close(p->master);
    delete p;
}

bool PortPeer::open() {
    PeerImpl* p = static_cast<PeerImpl*>(impl_);
    p->master = posix_openpt(O_RDWR | O_NOCTTY);
    if (p->master < 0 || grantpt(p->master) != 0 || unlockpt(p->master) != 0)
        return false;
    // Raw mode keeps the terminal layer from echoing, translating or acting on control bytes,
    // which would change binary frames.
    termios t{};
    if (tcgetattr(p->master, &t) == 0) {
        cfmakeraw(&t);
        tcsetattr(p->master, TCSANOW, &t);
    }
    const char* name = ptsname(p->master);
    if (name == nullptr)
        return false;
    // ptsname returns a static buffer, so the name is copied.
    portName_ = name;
    return true;
}

bool PortPeer::write(const std::vector<uint8_t>& bytes) {
    PeerImpl* p = static_cast<PeerImpl*>(impl_);
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::write(p->master, bytes.data() + done, bytes.size() - done);
        if (n <= 0)
            return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

std::vector<uint8_t> PortPeer::read(size_t count, int idleMs) {
    PeerImpl* p = static_cast<PeerImpl*>(impl_);
    std::vector<uint8_t> out;
    while (out.size() < count) {
        // idleMs starts anew with each poll, so it limits the silence and not the whole read.
        pollfd pfd{p->master, POLLIN, 0};
        if (::poll(&pfd, 1, idleMs) <= 0 || (pfd.revents & POLLIN) == 0)
            break;
        uint8_t buffer[1024];
        ssize_t n = ::read(p->master, buffer, sizeof buffer);
        if (n <= 0)
            break;
        // One read can bring up to 1024 bytes, so the result may be longer than count.
        out.insert(out.end(), buffer, buffer + n);
    }
    return out;
}
