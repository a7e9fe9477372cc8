/*
 * Passes one SMS each way between an owner and a link through fixed buffers guarded by flags. A
 * send runs handOver, pendingBody, finishSend; a received SMS runs offerReceived, takeReceived,
 * acceptReceived. The owner works on its copy outside the lock, and the serial shows whether the
 * offer changed meanwhile.
 */
#include "util/handover.h"

#include <cstring>

namespace {

bool isSet(const std::atomic<uint8_t>& flag) {
    return flag.load(std::memory_order_acquire) != 0;
}

void put(std::atomic<uint8_t>& flag, uint8_t value) {
    flag.store(value, std::memory_order_release);
}

} // namespace

bool LINK_HANDOVER::handOver(HANDOVER_LOCK& lock, const uint8_t* body, size_t length) {
    if (length > UINT8_MAX || isSet(txPending))
        return false;
    lock.lock();
    std::memcpy(txPayload, body, length);
    txLength = static_cast<uint8_t>(length);
    // Old results are cleared before txPending rises, so a reader that sees the new send cannot
    // mistake them for its outcome.
    put(txDone, 0);
    put(txOk, 0);
    put(txPending, 1);
    lock.unlock();
    return true;
}

size_t LINK_HANDOVER::takeReceived(HANDOVER_LOCK& lock, uint8_t* out, size_t size,
                                   uint32_t* serial) {
    if (!isSet(rxReady))
        return 0;
    lock.lock();
    size_t n = rxLength < size ? rxLength : size;
    std::memcpy(out, rxPayload, n);
    if (serial != nullptr)
        *serial = rxSerial;
    lock.unlock();
    return n;
}

bool LINK_HANDOVER::acceptReceived(HANDOVER_LOCK& lock, uint32_t serial) {
    lock.lock();
    // If serial 4 was taken and 5 has replaced it, accepting 4 returns false and 5 stays on offer.
    bool same = isSet(rxReady) && rxSerial == serial;
    if (same) {
        std::memcpy(rxStored, rxPayload, rxLength);
        rxStoredLength = rxLength;
        put(rxReady, 0);
        put(rxAccepted, 1);
    }
    lock.unlock();
    return same;
}

void LINK_HANDOVER::acceptReceived() {
    put(rxReady, 0);
    put(rxAccepted, 1);
}

void LINK_HANDOVER::offerReceived(HANDOVER_LOCK& lock, const uint8_t* payload, size_t length) {
    if (length > sizeof rxPayload)
        length = sizeof rxPayload;
    lock.lock();
    bool pendingOffer = isSet(rxReady) || isSet(rxAccepted);
    bool repeat =
        pendingOffer && rxLength == length && std::memcmp(rxPayload, payload, length) == 0;
    // rxStoredLength starts at 0, so without length > 0 an empty offer would match before anything
    // was stored.
    bool stored = !pendingOffer && length > 0 && rxStoredLength == length &&
                  std::memcmp(rxStored, payload, length) == 0;
    if (stored) {
        std::memcpy(rxPayload, payload, length);
        rxLength = static_cast<uint8_t>(length);
        ++rxSerial;
        put(rxAccepted, 1);
    } else if (!repeat) {
        std::memcpy(rxPayload, payload, length);
        rxLength = static_cast<uint8_t>(length);
        ++rxSerial;
        put(rxAccepted, 0);
        put(rxReady, 1);
    }
    lock.unlock();
}

void LINK_HANDOVER::finishSend(HANDOVER_LOCK& lock, uint8_t ok) {
    lock.lock();
    put(txOk, ok);
    // txPending falls first, so an owner that sees txDone can hand over the next body at once.
    put(txPending, 0);
    put(txDone, 1);
    lock.unlock();
}

size_t LINK_HANDOVER::pendingBody(HANDOVER_LOCK& lock, uint8_t* out, size_t size) {
    lock.lock();
    size_t n = txLength < size ? txLength : size;
    std::memcpy(out, txPayload, n);
    lock.unlock();
    return n;
}

// rxSerial keeps its count, so a serial taken before the reset does not match an offer made after
// it.
void LINK_HANDOVER::resetFlags() {
    put(rxReady, 0);
    put(rxAccepted, 0);
    put(txPending, 0);
    put(txDone, 0);
    put(txOk, 0);
}
