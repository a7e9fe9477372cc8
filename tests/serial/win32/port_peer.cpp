/*
 * Plays the far end of a serial line on a real COM port. open takes both port names from the
 * environment, holds the second itself and hands the first out through portName; write and read
 * need that open port.
 */
#include "tests/serial/port_peer.h"

#include <cstdlib>

#include "platform/serial_port.h"
#include "platform/system.h"

// Under Wine the harness links COM ports TG_COM_A and TG_COM_B back to back;
// the transport opens A and this peer holds B.
PortPeer::PortPeer() : impl_(new plat::SerialPort) {}

PortPeer::~PortPeer() {
    delete static_cast<plat::SerialPort*>(impl_);
}

bool PortPeer::open() {
    const char* a = std::getenv("TG_COM_A");
    const char* b = std::getenv("TG_COM_B");
    if (a == nullptr || b == nullptr)
        return false;
    plat::SerialPort* port = static_cast<plat::SerialPort*>(impl_);
    // Settings and time-outs can only be applied to an open port, so the order matters; portName_
    // stays empty if a step fails.
    if (!port->open(b) || !port->applyLineSettings(9600, 0, 0) || !port->applyTimeouts())
        return false;
    portName_ = a;
    return true;
}

bool PortPeer::write(const std::vector<uint8_t>& bytes) {
    plat::SerialPort* port = static_cast<plat::SerialPort*>(impl_);
    size_t done = 0;
    while (done < bytes.size()) {
        size_t n = 0;
        if (!port->write(bytes.data() + done, bytes.size() - done, &n))
            return false;
        done += n;
    }
    return true;
}

// The silence is checked only after a read that brought no byte, so it ends on a whole read
// time-out: idleMs of 500 returns after about 1.1 s, 2000 after about 2.2 s.
std::vector<uint8_t> PortPeer::read(size_t count, int idleMs) {
    plat::SerialPort* port = static_cast<plat::SerialPort*>(impl_);
    std::vector<uint8_t> out;
    uint64_t lastByte = plat::monotonicMs();
    while (out.size() < count) {
        uint8_t byte = 0;
        plat::ReadResult r = port->readByte(&byte); // empty after about 1.1 s
        if (r == plat::ReadResult::Byte) {
            out.push_back(byte);
            lastByte = plat::monotonicMs();
        } else if (r == plat::ReadResult::Error ||
                   plat::monotonicMs() - lastByte >= static_cast<uint64_t>(idleMs)) {
            break;
        }
    }
    return out;
}
