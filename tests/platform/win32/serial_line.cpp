/*
 * Plays the far end of a linked COM pair for tests. open() opens and configures the second port
 * itself and keeps the name of the first in portName_ for the code under test; write() and read()
 * then move raw bytes, without any framing, through the second port.
 */
#include "tests/platform/serial_line.h"

#include "platform/serial_port.h"
#include "platform/system.h"
#include "tests/support/harness.h"

namespace tgtest {

struct SerialLine::Impl {
    plat::SerialPort port;
};

SerialLine::SerialLine() : impl_(new Impl) {}
SerialLine::~SerialLine() = default;

bool SerialLine::open(std::string* error) {
    std::string a = comPortA(), b = comPortB();
    if (a.empty() || b.empty()) {
        *error = "TG_COM_A / TG_COM_B not set: run through tools/wine-run with TG_WANT_COM=2";
        return false;
    }
    // The chain stops at the first failing call, so lastCall() and lastError() describe that step.
    if (!impl_->port.open(b.c_str()) || !impl_->port.applyLineSettings(9600, 0, 0) ||
        !impl_->port.applyTimeouts()) {
        *error = std::string("far end ") + b + ": " + impl_->port.lastCall() + " failed, error " +
                 std::to_string(impl_->port.lastError());
        return false;
    }
    portName_ = a;
    return true;
}

bool SerialLine::write(const std::vector<uint8_t>& bytes) {
    size_t done = 0;
    // One write may take only part of the bytes, so continue from where it stopped.
    while (done < bytes.size()) {
        size_t n = 0;
        if (!impl_->port.write(bytes.data() + done, bytes.size() - done, &n))
            return false;
        done += n;
    }
    return true;
}

// The idle limit restarts with each byte and is checked only after a read that brought none, so
// the real wait can exceed it by one port time-out. A result shorter than count means silence or a
// port error.
std::vector<uint8_t> SerialLine::read(size_t count, int idleMs) {
    std::vector<uint8_t> out;
    uint64_t last = plat::monotonicMs();
    while (out.size() < count) {
        uint8_t byte = 0;
        plat::ReadResult r = impl_->port.readByte(&byte);
        if (r == plat::ReadResult::Byte) {
            out.push_back(byte);
            last = plat::monotonicMs();
        } else if (r == plat::ReadResult::Error ||
                   plat::monotonicMs() - last >= static_cast<uint64_t>(idleMs)) {
            break;
        }
    }
    return out;
}

} // namespace tgtest
