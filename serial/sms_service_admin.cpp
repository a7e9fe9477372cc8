#include "serial/sms_service_admin.h"

#include <cstring>

bool SMSSERV_ADMIN::handOver(const uint8_t* body, size_t length) {
    if (length > UINT8_MAX || txPending.load(std::memory_order_acquire) != 0)
        return false;
    lock();
    std::memcpy(txPayload, body, length);
    txLength = static_cast<uint8_t>(length);
    txDone.store(0, std::memory_order_release);
    txOk.store(0, std::memory_order_release);
    txPending.store(1, std::memory_order_release);
    unlock();
    return true;
}

size_t SMSSERV_ADMIN::takeReceived(uint8_t* out, size_t size) {
    if (rxReady.load(std::memory_order_acquire) == 0)
        return 0;
    lock();
    size_t n = rxLength < size ? rxLength : size;
    std::memcpy(out, rxPayload, n);
    unlock();
    return n;
}

void SMSSERV_ADMIN::acceptReceived() {
    rxReady.store(0, std::memory_order_release);
    rxAccepted.store(1, std::memory_order_release);
}

bool SMSSERV_ADMIN::open() {
    state = SEND_IDLE;
    rxReady.store(0, std::memory_order_release);
    rxAccepted.store(0, std::memory_order_release);
    txPending.store(0, std::memory_order_release);
    txDone.store(0, std::memory_order_release);
    txOk.store(0, std::memory_order_release);
    return SMSSERV::open();
}

void SMSSERV_ADMIN::close() {
    SMSSERV::close();
}

void SMSSERV_ADMIN::wakeOwner() {
    if (event != nullptr)
        event->set();
}

void SMSSERV_ADMIN::smsReceived(const uint8_t* payload, uint8_t length) {
    // An SMS the owner has not taken yet is replaced: the gateway repeats
    // whatever it has not had acknowledged.
    lock();
    std::memcpy(rxPayload, payload, length);
    rxLength = length;
    rxAccepted.store(0, std::memory_order_release);
    rxReady.store(1, std::memory_order_release);
    unlock();
    wakeOwner();
}

void SMSSERV_ADMIN::afterReception() {
    if (rxAccepted.load(std::memory_order_acquire) == 0)
        return;
    rxAccepted.store(0, std::memory_order_release);
    sendAcknowledge();
}

bool SMSSERV_ADMIN::takeUpRequest() {
    return txPending.load(std::memory_order_acquire) != 0;
}

bool SMSSERV_ADMIN::requestPresent() {
    return txPending.load(std::memory_order_acquire) != 0;
}

bool SMSSERV_ADMIN::requestBody(uint8_t* out, size_t* length) {
    lock();
    size_t count = txLength <= kMaxBody ? txLength : kMaxBody;
    std::memcpy(out, txPayload, count);
    unlock();
    *length = count;
    return true;
}

void SMSSERV_ADMIN::finishRequest(uint8_t ok) {
    lock();
    // txOk before txDone: the owner reads txOk once it sees txDone.
    txOk.store(ok, std::memory_order_release);
    txPending.store(0, std::memory_order_release);
    txDone.store(1, std::memory_order_release);
    unlock();
    wakeOwner();
}

void SMSSERV_ADMIN::succeed() {
    finishRequest(1);
}

void SMSSERV_ADMIN::giveUp() {
    finishRequest(0);
}
