#include "smsadmin/smslink.h"

#include "net/tgnet.h"
#include "platform/system.h"
#include "serial/sms_service_admin.h"

bool DIRECT_LINK::start(plat::Event* wake) {
    if (service_ == nullptr)
        return false;
    service_->event = wake;
    service_->probeGateway = true;
    up_ = service_->open();
    if (!up_)
        service_->event = nullptr;
    return up_;
}

bool DIRECT_LINK::lost() {
    // The port reader's own detection: lineDown rises on the first failed
    // read, before the request in progress is finished.
    return up_ && service_->com != nullptr &&
           service_->com->lineDown.load(std::memory_order_acquire) != 0;
}

bool DIRECT_LINK::answering() {
    return up_ && service_->gatewayAnswering.load(std::memory_order_acquire) != 0;
}

void DIRECT_LINK::stop() {
    if (service_ == nullptr)
        return;
    // close waits for the port reader, which alone sets the event.
    service_->close();
    service_->event = nullptr;
    up_ = false;
}

LINK_HANDOVER& DIRECT_LINK::handover() {
    return *service_;
}

HANDOVER_LOCK& DIRECT_LINK::linkLock() {
    return service_->handoverLock();
}

bool NETWORK_LINK::start(plat::Event* wake) {
    if (client_ == nullptr || client_->workerActive())
        return false;
    client_->ownerEvent.store(wake, std::memory_order_release);
    client_->running.store(1, std::memory_order_release);
    if (!client_->start()) {
        client_->running.store(0, std::memory_order_release);
        client_->ownerEvent.store(nullptr, std::memory_order_release);
        return false;
    }
    return true;
}

bool NETWORK_LINK::connected() {
    return client_ != nullptr && client_->connected.load(std::memory_order_acquire) != 0;
}

bool NETWORK_LINK::lost() {
    return client_ != nullptr && client_->connectionLost.load(std::memory_order_acquire) != 0;
}

bool NETWORK_LINK::active() {
    return client_ != nullptr && client_->workerActive();
}

void NETWORK_LINK::stop() {
    if (client_ == nullptr)
        return;
    client_->stop();
    // The next start waits for a worker left running anyway.
    uint64_t until = plat::monotonicMs() + stopWaitMs;
    while (client_->workerActive() && plat::monotonicMs() < until)
        plat::sleepMs(2);
    client_->ownerEvent.store(nullptr, std::memory_order_release);
}

void NETWORK_LINK::wake() {
    if (client_ != nullptr)
        client_->wake();
}

LINK_HANDOVER& NETWORK_LINK::handover() {
    return *client_;
}

HANDOVER_LOCK& NETWORK_LINK::linkLock() {
    return client_->handoverLock();
}
