#include "net/tgnet.h"

#include <cstring>
#include <vector>

#include "net/centre_wire.h"
#include "net/host_address.h"

namespace {

constexpr int kAttempts = 3;
constexpr uint32_t kPollMs = 1000;

// The acquire load pairs with the release store in put: whoever sees a flag set also sees the
// plain fields written before it, such as rxLength before rxReady.
bool isSet(const std::atomic<uint8_t>& flag) {
    return flag.load(std::memory_order_acquire) != 0;
}

void put(std::atomic<uint8_t>& flag, uint8_t value) {
    flag.store(value, std::memory_order_release);
}

} // namespace

TGNET::TGNET() = default;

// The socket is closed by ~MSOCKET; the worker must have finished by now.
TGNET::~TGNET() = default;

bool TGNET::start() {
    lockSockets();
    put(rxReady, 0);
    unlockSockets();
    put(connectionLost, 0);
    workers.fetch_add(1, std::memory_order_acq_rel);
    if (!MSOCKPROC::start()) {
        workers.fetch_sub(1, std::memory_order_acq_rel);
        return false;
    }
    return true;
}

// The wake comes last so that a worker sleeping in waitWake sees running at 0 now, not after up to
// 1000 ms.
void TGNET::stop() {
    put(running, 0);
    close();
    wake();
}

// Holding the lock across the test and the set keeps work() from destroying the event between
// them.
void TGNET::wake() {
    lockSockets();
    if (wakeEvent.created())
        wakeEvent.set();
    unlockSockets();
}

namespace {

class SocketsLock : public HANDOVER_LOCK {
public:
    void lock() override { lockSockets(); }
    void unlock() override { unlockSockets(); }
};

SocketsLock socketsLock;

} // namespace

HANDOVER_LOCK& TGNET::handoverLock() {
    return socketsLock;
}

bool TGNET::handOver(const uint8_t* body, size_t length) {
    if (!LINK_HANDOVER::handOver(socketsLock, body, length))
        return false;
    wake();
    return true;
}

size_t TGNET::takeReceived(uint8_t* out, size_t size) {
    return LINK_HANDOVER::takeReceived(socketsLock, out, size);
}

size_t TGNET::takeReceived(uint8_t* out, size_t size, uint32_t* serial) {
    return LINK_HANDOVER::takeReceived(socketsLock, out, size, serial);
}

void TGNET::acceptReceived() {
    LINK_HANDOVER::acceptReceived();
    wake();
}

bool TGNET::acceptReceived(uint32_t serial) {
    bool ok = LINK_HANDOVER::acceptReceived(socketsLock, serial);
    if (ok)
        wake();
    return ok;
}

void TGNET::run() {
    work();
    // Last touch of *this: the owner may start again or destroy us after it.
    workers.fetch_sub(1, std::memory_order_acq_rel);
}

void TGNET::work() {
    lockSockets();
    bool haveEvent = wakeEvent.create(false);
    unlockSockets();
    lost_ = false;
    if (haveEvent && connectToCentre()) {
        put(connected, 1);
        while (isSet(running) && !lost_)
            pass();
    }
    lockSockets();
    wakeEvent.destroy();
    unlockSockets();
    close();
    // Only now: an owner that sees 0 may start again with a new event and socket.
    put(connected, 0);
}

bool TGNET::connectToCentre() {
    if (!isSet(running))
        return false;
    std::vector<plat::SockAddr16> addresses;
    int resolveError = 0;
    if (!resolveCentreHost(hostAddress, &addresses, &resolveError)) {
        failedResolve.store(resolveError, std::memory_order_relaxed);
        failedConnect.store(kResolveFailed, std::memory_order_release);
        return false;
    }
    // Each address in turn ("localhost" may give ::1 and 127.0.0.1, and the
    // centre may listen on only one of them); the last failure is the one told.
    for (plat::SockAddr16 address : addresses) {
        // Checked under the lock so that a stop() before this point cannot be
        // missed: stop closes under the same lock, after clearing running.
        lockSockets();
        bool ok = isSet(running) && createStream(address.family);
        unlockSockets();
        if (!ok)
            return false;
        plat::SocketHandle s = currentHandle();
        if (s == plat::kInvalidSocket)
            return false;
        address.portNet = plat::hostToNet16(uint16_t(port & 0xFFFF));
        if (plat::socketConnectTo(s, address)) {
            failedConnect.store(0, std::memory_order_release);
            return true;
        }
        failedConnect.store(plat::socketLastError(), std::memory_order_release);
        reportError();
        close();
    }
    return false;
}

void TGNET::pass() {
    if (isSet(txPending))
        sendPending();
    if (!lost_ && readOldest()) {
        // The flag is tested again after every wait, so a timeout or a wake meant for a send does
        // no harm. Until the owner accepts, no pending SMS goes out.
        while (!isSet(rxAccepted) && isSet(running))
            waitWake(kPollMs);
        if (!isSet(running))
            return; // not deleted: the SMS stays at the centre
        deleteOldest();
    }
    waitWake(kPollMs);
}

// Only a refused reply is retried: two refusals and then a success leave txOk at 1, while a lost
// connection ends the loop at once with txOk 0. In that case the centre may still have taken the
// SMS, as only its reply is known to be missing.
void TGNET::sendPending() {
    uint8_t request[wire::MAX_REQUEST];
    size_t requestLength = wire::buildSendRequest(txPayload, txLength, request);
    uint8_t reply[wire::MAX_REPLY];
    for (int attempt = 0; attempt < kAttempts && isSet(running) && isOpen() && !lost_; ++attempt) {
        put(txOk, 0);
        size_t got = 0;
        if (exchange(request, requestLength, reply, sizeof reply, &got) &&
            wire::sendReplyOk(reply, got))
            put(txOk, 1);
        if (isSet(txOk))
            break;
    }
    // This order lets an owner that sees txDone hand over the next SMS at once.
    put(txPending, 0);
    put(txDone, 1);
    signalOwner();
}

bool TGNET::readOldest() {
    uint8_t request[wire::INDEX_REQUEST_SIZE];
    size_t requestLength = wire::buildIndexRequest(wire::OP_READ_SMS, wire::INDEX_OLDEST, request);
    uint8_t reply[wire::MAX_REPLY];
    size_t got = 0;
    if (!exchange(request, requestLength, reply, sizeof reply, &got) ||
        !wire::readReplyOk(reply, got))
        return false;
    // Bytes 4.. are the received-SMS payload; byte 3 (the mark) is dropped.
    size_t length = got - 4;
    lockSockets();
    std::memcpy(rxPayload, reply + 4, length);
    rxLength = uint8_t(length);
    ++rxSerial;
    // Cleared before rxReady is raised, or the 1 left by the previous SMS would let pass() delete
    // this one unstored.
    put(rxAccepted, 0);
    put(rxReady, 1);
    unlockSockets();
    signalOwner();
    return true;
}

// Names the SMS by position, not identity, so it must directly follow the accepted read. After
// three refusals the SMS stays, and a later pass offers it again under a new serial.
void TGNET::deleteOldest() {
    uint8_t request[wire::INDEX_REQUEST_SIZE];
    size_t requestLength =
        wire::buildIndexRequest(wire::OP_DELETE_SMS, wire::INDEX_OLDEST, request);
    uint8_t reply[wire::MAX_REPLY];
    for (int attempt = 0; attempt < kAttempts && isSet(running) && isOpen() && !lost_; ++attempt) {
        size_t got = 0;
        if (exchange(request, requestLength, reply, sizeof reply, &got) &&
            wire::deleteReplyOk(reply, got))
            return;
    }
}

bool TGNET::exchange(const uint8_t* request, size_t length, uint8_t* reply, size_t size,
                     size_t* got) {
    *got = 0;
    if (!send(request, length) || !receive(reply, size, got) || *got == 0) {
        lost_ = true;
        // Not one that stop() ended.
        if (isSet(running))
            put(connectionLost, 1);
        return false;
    }
    return true;
}

void TGNET::waitWake(uint32_t ms) {
    wakeEvent.wait(ms);
}

void TGNET::signalOwner() {
    // The pointer is loaded once, so an owner storing null after the test cannot turn the call
    // into a null access.
    if (plat::Event* event = ownerEvent.load(std::memory_order_acquire))
        event->set();
}
