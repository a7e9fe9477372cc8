// The hand-over between a link (the SMS service's administrator form, or the
// network client of the centre) and its owner's transfer thread: one SMS to
// send and one received SMS at a time.
//
// Ownership: txPayload/txLength belong to the owner while txPending is 0 and to
// the link while it is 1; rxPayload/rxLength belong to the link while rxReady is
// 0 and to the owner while it is 1. Both sides touch payloads only under the
// link's lock, which each caller passes in (the service's own section, or the
// socket layer's global lock). The flags are read without the lock: atomic,
// release stores and acquire loads; a payload is written before its flag rises.
//
// rxSerial names the offer: the link advances it whenever it puts a different
// SMS into rxPayload, so an owner that stored one offer cannot accept another
// that replaced it meanwhile.
#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>

class HANDOVER_LOCK {
public:
    virtual void lock() = 0;
    virtual void unlock() = 0;

protected:
    ~HANDOVER_LOCK() = default;
};

struct LINK_HANDOVER {
    uint8_t rxPayload[256] = {}; // time stamp, sender, 0, text, 0
    uint8_t rxLength = 0;
    std::atomic<uint8_t> rxReady{0};
    std::atomic<uint8_t> rxAccepted{0};
    uint32_t rxSerial = 0; // under the lock
    // The last SMS the owner stored (under the lock). The gateway repeats a
    // report until its acknowledgement arrives: an acknowledgement lost with
    // the line, or by the line, brings the same bytes again, which must be
    // acknowledged rather than stored twice. Kept across connections.
    uint8_t rxStored[256] = {};
    uint8_t rxStoredLength = 0;

    uint8_t txPayload[256] = {}; // recipient, 0, text, 0
    uint8_t txLength = 0;
    std::atomic<uint8_t> txPending{0};
    std::atomic<uint8_t> txDone{0};
    std::atomic<uint8_t> txOk{0};

    // Owner: hands a body over; false, taking nothing, while a send is pending
    // or when the body is longer than txLength can say (255).
    bool handOver(HANDOVER_LOCK& lock, const uint8_t* body, size_t length);
    // Owner: copies the offered SMS (at most size bytes) while rxReady is 1 and
    // returns the number of bytes, 0 when none is offered; *serial names it.
    size_t takeReceived(HANDOVER_LOCK& lock, uint8_t* out, size_t size, uint32_t* serial = nullptr);
    // Owner: the SMS taken as serial has been stored. False (nothing accepted)
    // when the link has replaced it by another since.
    bool acceptReceived(HANDOVER_LOCK& lock, uint32_t serial);
    // Owner: accepts whatever is offered now (callers that do not keep serials).
    void acceptReceived();

    // Link: offers a received SMS. The same bytes as an offer that is still
    // waiting or accepted but not yet acknowledged keep that offer (a repeat
    // of the same report); different bytes replace it under a new serial. The
    // bytes of the SMS stored last, with nothing else offered, are accepted
    // at once (to be acknowledged again) and not offered.
    void offerReceived(HANDOVER_LOCK& lock, const uint8_t* payload, size_t length);
    // Link: the pending send is finished; txOk before txDone.
    void finishSend(HANDOVER_LOCK& lock, uint8_t ok);
    // Link: copies the pending body (at most size bytes); its length.
    size_t pendingBody(HANDOVER_LOCK& lock, uint8_t* out, size_t size);
    // Link: forget both directions (start of a connection).
    void resetFlags();
};
