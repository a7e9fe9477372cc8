/*
 * Backs the far end of the line with a pseudo-terminal whose slave path becomes the port name once
 * open succeeds.
 */
#include "tests/platform/serial_line.h"

#include "tests/support/posix/pty_pair.h"

namespace tgtest {

struct SerialLine::Impl {
    PtyPair pty;
};

SerialLine::SerialLine() : impl_(new Impl) {}
// Defined here, where Impl is complete, because unique_ptr needs the full type to delete it.
SerialLine::~SerialLine() = default;

bool SerialLine::open(std::string* error) {
    if (!impl_->pty.open()) {
        *error = impl_->pty.error();
        return false;
    }
    portName_ = impl_->pty.slavePath();
    return true;
}

bool SerialLine::write(const std::vector<uint8_t>& bytes) {
    return impl_->pty.write(bytes);
}

std::vector<uint8_t> SerialLine::read(size_t count, int idleMs) {
    return impl_->pty.read(count, idleMs);
}

} // namespace tgtest
