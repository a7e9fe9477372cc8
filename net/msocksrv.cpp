#include <mutex>

#include "net/msocket.h"
#include "platform/system.h"

namespace {

constexpr uint32_t kPauseStepMs = 10;

} // namespace

bool transientAcceptError(uint32_t code) {
    switch (code) {
    case 10024: // WSAEMFILE: out of descriptors (EMFILE, ENFILE)
    case 10035: // WSAEWOULDBLOCK: nothing to take after all
    case 10050: // WSAENETDOWN
    case 10051: // WSAENETUNREACH
    case 10052: // WSAENETRESET
    case 10053: // WSAECONNABORTED (ECONNABORTED, EPROTO)
    case 10054: // WSAECONNRESET: reset before it was taken
    case 10055: // WSAENOBUFS (ENOBUFS, ENOMEM)
    case 10060: // WSAETIMEDOUT
    case 10064: // WSAEHOSTDOWN
    case 10065: // WSAEHOSTUNREACH
        return true;
    default:
        return false;
    }
}

bool MSOCKSRV::start() {
    uint8_t idle = 0;
    if (!active.compare_exchange_strong(idle, 1, std::memory_order_acq_rel))
        return false;
    listenState_.store(LISTEN_STARTING, std::memory_order_release);
    if (!MSOCKPROC::start()) {
        listenState_.store(LISTEN_IDLE, std::memory_order_release);
        active.store(0, std::memory_order_release);
        return false;
    }
    return true;
}

void MSOCKSRV::run() {
    acceptLoop();
    uint8_t up = LISTEN_UP;
    listenState_.compare_exchange_strong(up, LISTEN_IDLE, std::memory_order_acq_rel);
    uint8_t starting = LISTEN_STARTING; // closed before it got as far as bind
    listenState_.compare_exchange_strong(starting, LISTEN_IDLE, std::memory_order_acq_rel);
    // Last touch of *this on this thread: the owner may destroy the server
    // as soon as it sees the flag fall.
    active.store(0, std::memory_order_release);
}

bool MSOCKSRV::createListener() {
    family_ = plat::kFamilyIpv4;
    if (dualStack && bindAddressNet == 0) {
        // Without IPv6 (no such family, or no dual-stack sockets) the server
        // listens on IPv4 alone, as if it had not been asked.
        plat::SocketHandle s = plat::socketCreate(plat::SocketType::Stream, plat::kFamilyIpv6);
        if (s != plat::kInvalidSocket && plat::socketSetDualStack(s)) {
            attach(s);
            family_ = plat::kFamilyIpv6;
            return true;
        }
        if (s != plat::kInvalidSocket)
            plat::socketClose(s);
    }
    return createStream();
}

void MSOCKSRV::acceptLoop() {
    if (!createListener()) {
        listenError_.store(lastError, std::memory_order_release);
        listenState_.store(LISTEN_FAILED, std::memory_order_release);
        return;
    }
    if (isOpen()) {
        if (!listenOnPort())
            return; // the socket stays open, as after any failed bind
        listenState_.store(LISTEN_UP, std::memory_order_release);
        postNotify(this, NOTIFY_LISTENING);
        serveAccepts();
    }
    postNotify(this, NOTIFY_STOPPED);
}

bool MSOCKSRV::listenOnPort() {
    uint32_t previous = 0;
    bool bound = false;
    for (;;) {
        plat::SocketHandle s = currentHandle();
        // Without the option the bind still works unless old connections
        // linger on the port; the bind's own outcome is what counts.
        if (!bound)
            plat::socketSetRebind(s);
        const uint16_t portHost = uint16_t(port & 0xFFFF);
        static const uint8_t kAny6[16] = {};
        bound = bound || (family_ == plat::kFamilyIpv6
                              ? plat::socketBindTo(s, plat::ipv6Address(kAny6, portHost))
                              : plat::socketBind(s, bindAddressNet, portHost));
        if (bound && plat::socketListen(s, plat::socketMaxBacklog()))
            return true;
        const uint32_t code = plat::socketLastError();
        if (!isOpen())
            return false; // closed under the bind: the owner stops the server
        noteError(code, code != previous);
        listenError_.store(code, std::memory_order_release);
        listenState_.store(LISTEN_FAILED, std::memory_order_release);
        previous = code;
        if (listenRetryMs == 0 || !pauseWhileOpen(listenRetryMs))
            return false;
    }
}

void MSOCKSRV::serveAccepts() {
    uint32_t failing = 0; // code of the current run of transient failures
    while (isOpen()) {
        plat::SocketHandle accepted = plat::socketAccept(currentHandle());
        if (accepted == plat::kInvalidSocket) {
            const uint32_t code = plat::socketLastError();
            if (!isOpen()) {
                noteError(code, false); // closed: the orderly stop, not an error
                break;
            }
            if (!transientAcceptError(code)) {
                noteError(code, true);
                break;
            }
            noteError(code, code != failing);
            failing = code;
            pauseWhileOpen(kAcceptPauseMs);
            continue;
        }
        failing = 0;
        prepareConnection(accepted);
        MSOCKPROC* processor = createProcessor(this);
        if (processor == nullptr) {
            plat::socketClose(accepted);
            continue;
        }
        processor->attach(accepted);
        // Start and link in one hold of the lock: a processor that ends at
        // once still finds itself on the list when it removes itself.
        std::lock_guard guard(socketLayerLock);
        if (processor->start())
            processors.append(processor);
        else
            delete processor;
    }
}

// A connection whose options cannot be set still works; it only loses the
// reaping of a dead or idle peer, so the failures are not fatal.
void MSOCKSRV::prepareConnection(plat::SocketHandle accepted) {
    if (keepAliveIdleMs != 0)
        plat::socketSetKeepAlive(accepted, keepAliveIdleMs, keepAliveIntervalMs, keepAliveCount);
    if (idleLimitMs != 0)
        plat::socketSetReceiveTimeout(accepted, idleLimitMs);
}

void MSOCKSRV::noteError(uint32_t code, bool post) {
    std::lock_guard guard(socketLayerLock);
    lastError = code;
    if (post)
        postNotify(this, NOTIFY_ERROR);
}

bool MSOCKSRV::pauseWhileOpen(uint32_t ms) {
    const uint64_t startMs = plat::monotonicMs();
    while (isOpen()) {
        const uint64_t spent = plat::monotonicMs() - startMs;
        if (spent >= ms)
            return true;
        plat::sleepMs(uint32_t(ms - spent < kPauseStepMs ? ms - spent : kPauseStepMs));
    }
    return false;
}

void MSOCKSRV::closeAll() {
    std::lock_guard guard(socketLayerLock);
    while (MQNODE* node = processors.removeFirst())
        static_cast<MSOCKPROC*>(node)->close();
}

void MSOCKSRV::removeProcessor(MSOCKPROC* processor) {
    if (processor == nullptr)
        return;
    std::lock_guard guard(socketLayerLock);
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

MSOCKSRV::ListenState MSOCKSRV::waitListenOutcome(uint32_t timeoutMs) {
    uint64_t startMs = plat::monotonicMs();
    while (listenState() == LISTEN_STARTING && loopActive()) {
        if (plat::monotonicMs() - startMs >= timeoutMs)
            return LISTEN_STARTING;
        plat::sleepMs(1);
    }
    return listenState();
}
