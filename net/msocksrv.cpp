#include "net/msocket.h"
#include "platform/system.h"

namespace {

struct LockGuard {
    LockGuard() { lockSockets(); }
    ~LockGuard() { unlockSockets(); }
    LockGuard(const LockGuard&) = delete;
    LockGuard& operator=(const LockGuard&) = delete;
};

} // namespace

bool MSOCKSRV::start() {
    uint8_t idle = 0;
    if (!active.compare_exchange_strong(idle, 1, std::memory_order_acq_rel))
        return false;
    if (!MSOCKPROC::start()) {
        active.store(0, std::memory_order_release);
        return false;
    }
    return true;
}

void MSOCKSRV::run() {
    acceptLoop();
    // Last touch of *this on this thread: the owner may destroy the server
    // as soon as it sees the flag fall.
    active.store(0, std::memory_order_release);
}

void MSOCKSRV::acceptLoop() {
    if (!createStream())
        return;
    if (isOpen()) {
        plat::SocketHandle s = currentHandle();
        if (!plat::socketBind(s, bindAddressNet, uint16_t(port & 0xFFFF))) {
            reportError();
            return;
        }
        if (!plat::socketListen(s, 5)) {
            reportError();
            return;
        }
        postNotify(this, NOTIFY_LISTENING);
        while (isOpen()) {
            plat::SocketHandle accepted = plat::socketAccept(currentHandle());
            if (accepted == plat::kInvalidSocket) {
                reportError();
                break;
            }
            MSOCKPROC* processor = createProcessor(this);
            if (processor == nullptr) {
                plat::socketClose(accepted);
                continue;
            }
            processor->attach(accepted);
            // Start and link in one hold of the lock: a processor that ends at
            // once still finds itself on the list when it removes itself.
            LockGuard guard;
            if (processor->start())
                processors.append(processor);
            else
                delete processor;
        }
    }
    postNotify(this, NOTIFY_STOPPED);
}

void MSOCKSRV::closeAll() {
    LockGuard guard;
    while (MQNODE* node = processors.removeFirst())
        static_cast<MSOCKPROC*>(node)->close();
}

void MSOCKSRV::removeProcessor(MSOCKPROC* processor) {
    if (processor == nullptr)
        return;
    LockGuard guard;
    processors.remove(processor);
    processor->close();
}

bool MSOCKSRV::waitStopped(uint32_t timeoutMs) {
    uint64_t startMs = plat::monotonicMs();
    while (loopActive()) {
        if (plat::monotonicMs() - startMs >= timeoutMs)
            return false;
        plat::sleepMs(1);
    }
    return true;
}
