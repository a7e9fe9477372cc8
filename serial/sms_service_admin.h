// The administrator form of the SMS service: one send request and one
// received SMS at a time, exchanged with the owner's transfer thread.
//
// Owner protocol:
// 1. Set event, call open (false: no gateway connection).
// 2. Receive: when rxReady is 1, copy the first rxLength bytes of rxPayload
//    inside lock(); store them; on success set rxReady 0 and rxAccepted 1 (the
//    service then acknowledges), on failure leave both and try again later.
// 3. Send: inside lock() fill txPayload/txLength, set txDone and txOk 0 and
//    txPending 1; wait on event until txDone is 1, then read txOk.
// 4. Stop: close, then set event to null.
//
// The flags are written by one side at a time and read by the other without
// the lock: atomic, release stores and acquire loads.
#pragma once
#include <atomic>
#include <cstdint>

#include "platform/sync.h"
#include "serial/sms_service.h"
#include "util/handover.h"

class SMSSERV_ADMIN : public SMSSERV, public LINK_HANDOVER {
public:
    bool open() override;
    void close() override;
    // The base's pass, then the watch on the gateway's answers.
    bool poll() override;

    // Whether the gateway answers: 1 from its first good frame, 0 again once
    // it has been silent for kSilentPasses passes (and while the line is
    // down). Written by the reader thread, which wakes an owner that asked
    // for probes on a change.
    std::atomic<uint8_t> gatewayAnswering{0};
    // Set by the owner before open: on a line with nothing to do, ask the
    // gateway for its signal strength (0x25, harmless) after kProbePasses
    // silent passes, so that a gateway is heard even when no SMS goes either
    // way. The tests of the send state machine leave it off.
    bool probeGateway = false;
    static constexpr int kProbePasses = 5;
    // Three probes unanswered, each given the 4 passes a reply may take
    // (about 21 s): as long as three unanswered sends take to fail.
    static constexpr int kSilentPasses = 3 * kProbePasses + 4;

    plat::Event* event = nullptr; // the owner's auto-reset wake event, or null

    // rxPayload, txPayload and the five flags come from LINK_HANDOVER; at most
    // kMaxBody bytes of txPayload are sent.

    // The service's own lock, as the hand-over's lock.
    HANDOVER_LOCK& handoverLock() { return lock_; }

    // The owner's side of the hand-over, the same operations as the network
    // client's, so one owner drives either link. handOver: false, taking
    // nothing, while a send is pending or when the body exceeds txLength's 255.
    bool handOver(const uint8_t* body, size_t length);
    // Copies a received SMS while rxReady is 1; the number of bytes, 0 for none.
    size_t takeReceived(uint8_t* out, size_t size);
    // The owner has stored it: the next silent pass acknowledges it.
    void acceptReceived();
    // The same with the serial of what was taken: false, nothing accepted, when
    // the gateway's report has changed since (the acknowledgement answers the
    // report that was stored).
    bool acceptReceived(uint32_t serial);
    size_t takeReceived(uint8_t* out, size_t size, uint32_t* serial);

protected:
    void smsReceived(const uint8_t* payload, uint8_t length) override;
    void afterReception() override;
    bool takeUpRequest() override;
    bool requestPresent() override;
    bool requestBody(uint8_t* out, size_t* length) override;
    void succeed() override;
    void giveUp() override;
    // A send the gateway has taken counts as sent: sending it again after the
    // line is back could deliver it twice. One not taken fails; the owner
    // sees lineDown and hands it over again once the line is back.
    void lostOnLine(bool taken) override;

private:
    class ServiceLock : public HANDOVER_LOCK {
    public:
        explicit ServiceLock(SMSSERV_ADMIN& s) : service(s) {}
        void lock() override { service.lock(); }
        void unlock() override { service.unlock(); }
        SMSSERV_ADMIN& service;
    };
    ServiceLock lock_{*this};
    // Reader thread only.
    int silentPasses_ = 0; // passes since the last good frame, up to kSilentPasses
    int sinceProbe_ = 0;   // idle silent passes since the last probe or answer
    void watchGateway(bool goodFrame);
    void finishRequest(uint8_t ok);
    void wakeOwner();
};
