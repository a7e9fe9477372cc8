#include "serial/sms_service_admin.h"

#include <cstring>

bool SMSSERV_ADMIN::handOver(const uint8_t* body, size_t length) {
    return LINK_HANDOVER::handOver(lock_, body, length);
}

size_t SMSSERV_ADMIN::takeReceived(uint8_t* out, size_t size) {
    return LINK_HANDOVER::takeReceived(lock_, out, size);
}

size_t SMSSERV_ADMIN::takeReceived(uint8_t* out, size_t size, uint32_t* serial) {
    return LINK_HANDOVER::takeReceived(lock_, out, size, serial);
}

void SMSSERV_ADMIN::acceptReceived() {
    LINK_HANDOVER::acceptReceived();
}

bool SMSSERV_ADMIN::acceptReceived(uint32_t serial) {
    return LINK_HANDOVER::acceptReceived(lock_, serial);
}

bool SMSSERV_ADMIN::open() {
    state = SEND_IDLE;
    resetFlags();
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
    // The gateway repeats a report until it is acknowledged, possibly more
    // often than the owner takes one: a repeat of the report already offered
    // (or already stored and awaiting its acknowledgement) keeps that offer,
    // so the acknowledgement below still goes out; a different report
    // replaces an offer that was not stored yet.
    offerReceived(lock_, payload, length);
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
    *length = pendingBody(lock_, out, kMaxBody);
    return true;
}

void SMSSERV_ADMIN::finishRequest(uint8_t ok) {
    finishSend(lock_, ok);
    wakeOwner();
}

void SMSSERV_ADMIN::succeed() {
    finishRequest(1);
}

void SMSSERV_ADMIN::giveUp() {
    finishRequest(0);
}

void SMSSERV_ADMIN::lostOnLine(bool taken) {
    finishRequest(taken ? 1 : 0);
}
