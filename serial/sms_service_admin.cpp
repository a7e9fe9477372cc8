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
    gatewayAnswering.store(0, std::memory_order_release);
    silentPasses_ = 0;
    // The first idle silent pass probes at once.
    sinceProbe_ = kProbePasses - 1;
    return SMSSERV::open();
}

bool SMSSERV_ADMIN::poll() {
    const bool goodFrame = com != nullptr && com->inEnded != 0 && com->inStatus == frame::FRAME_OK;
    SMSSERV::poll();
    watchGateway(goodFrame);
    return false;
}

void SMSSERV_ADMIN::watchGateway(bool goodFrame) {
    if (com == nullptr)
        return;
    const bool down = com->lineDown.load(std::memory_order_acquire) != 0;
    const uint8_t was = gatewayAnswering.load(std::memory_order_relaxed);
    if (goodFrame && !down) {
        silentPasses_ = 0;
        sinceProbe_ = 0;
        if (was == 0) {
            gatewayAnswering.store(1, std::memory_order_release);
            if (probeGateway)
                wakeOwner();
        }
        return;
    }
    if (silentPasses_ < kSilentPasses)
        ++silentPasses_;
    if (was != 0 && (down || silentPasses_ >= kSilentPasses)) {
        gatewayAnswering.store(0, std::memory_order_release);
        if (probeGateway)
            wakeOwner();
    }
    // Only in a pass with no frame and nothing of the send state machine's
    // in flight, so its replies are never mistaken.
    const bool idle = state == SEND_IDLE && txPending.load(std::memory_order_acquire) == 0;
    if (!probeGateway || down || com->inEnded != 0 || !idle || ++sinceProbe_ < kProbePasses)
        return;
    sinceProbe_ = 0;
    com->outFrame[0] = frame::CMD_SIGNAL;
    com->outLength = 1;
    com->sendFrame();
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
