// The administrator's client of the SMS centre: a processor whose worker
// connects to the centre, sends the SMS its owner hands over and drains the
// centre's archive from its oldest end, deleting each SMS only after the owner
// has stored it.
//
// Threads
// - The worker (run) and one owner thread (the transfer thread).
// - Hand-over both ways through the byte flags, release stores / acquire loads:
//   txPayload/txLength belong to the owner while txPending is 0 and to the
//   worker while it is 1; rxPayload/rxLength belong to the worker while rxReady
//   is 0 and to the owner while it is 1. The owner touches them under the
//   socket layer's lock (lockSockets).
// - wakeEvent is the worker's own: it creates and destroys it under the socket
//   lock, and wake() sets it under the same lock, so the owner may call wake()
//   at any time. ownerEvent is the owner's; it must outlive the worker
//   (connected back to 0).
// - stop() clears running and closes the socket, which fails a blocked
//   connect/recv at once. The worker then closes its event and socket and only
//   then clears connected; workerActive() falls after that, as its last step.
//
// Owner protocol
//   send:    lockSockets; fill txPayload/txLength; txDone = txOk = 0;
//            txPending = 1; unlockSockets; wake(); wait for txDone, read txOk.
//   receive: when rxReady: lockSockets; copy rxLength bytes of rxPayload;
//            unlockSockets; store; on success rxReady = 0, rxAccepted = 1, wake().
//   end:     stop(); ownerEvent = null; wait until connected is 0 (and
//            workerActive() is false before starting again).
#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>

#include "net/msocket.h"
#include "platform/sync.h"
#include "util/handover.h"

constexpr uint32_t TGNET_DEFAULT_PORT = 5010;

class TGNET : public MSOCKPROC, public LINK_HANDOVER {
public:
    TGNET();
    ~TGNET() override;

    void run() override;
    // Starts the worker. The owner sets ownerEvent and running first. An SMS
    // that a previous worker handed over and the owner never accepted is
    // withdrawn (rxReady cleared): it is still at the centre, never deleted,
    // and the new worker reads it again.
    bool start();
    void stop();
    // Sets wakeEvent if the worker has one.
    void wake();

    // The owner's side of the hand-over (the protocol above), for any owner.
    // Hands an SMS body over: false, taking nothing, while a send is still
    // pending or when the body is longer than txLength can say (255).
    bool handOver(const uint8_t* body, size_t length);
    // Copies a received SMS (rxLength bytes, at most size) while rxReady is 1;
    // returns the number of bytes copied, 0 when none is waiting.
    size_t takeReceived(uint8_t* out, size_t size);
    // The owner has stored the SMS taken last: the worker may delete it.
    void acceptReceived();
    // The same for an owner that keeps the serial of what it took: false when
    // the offer is no longer the one taken.
    bool acceptReceived(uint32_t serial);
    size_t takeReceived(uint8_t* out, size_t size, uint32_t* serial);
    // True from start until the worker thread has finished all its work.
    bool workerActive() const { return workers.load(std::memory_order_acquire) != 0; }

    std::atomic<uint8_t> running{0};
    std::atomic<uint8_t> connected{0};
    // 1 once a connection that was up has failed (the centre went away) while
    // running: raised before the send in progress is finished, so an owner
    // that sees the send fail can tell a lost connection from a refusal.
    // Cleared by start.
    std::atomic<uint8_t> connectionLost{0};
    char hostAddress[64] = "127.0.0.1"; // a dotted address or a host name
    // Why the last connection attempt failed, for the owner's report: 0 none,
    // the socket error, or kResolveFailed (the resolver's code in
    // failedResolve, stored first). Written by the worker.
    std::atomic<uint32_t> failedConnect{0};
    std::atomic<int32_t> failedResolve{0};
    static constexpr uint32_t kResolveFailed = 0xFFFFFFFFu;
    uint32_t port = TGNET_DEFAULT_PORT; // low 16 bits used
    plat::Event wakeEvent;              // created/destroyed by the worker under the socket lock
    std::atomic<plat::Event*> ownerEvent{nullptr};
    // The hand-over fields (rxPayload, txPayload, the five flags) come from
    // LINK_HANDOVER. More than a request can carry (189) in txLength goes out
    // with no argument, which the centre refuses.

    // The socket layer's lock, as the hand-over's lock.
    HANDOVER_LOCK& handoverLock();

private:
    void work();
    bool connectToCentre();
    void pass();
    void sendPending();
    bool readOldest();
    void deleteOldest();
    // One request and its reply. A failed send or receive, or the centre
    // closing its side, marks the connection lost: the worker then ends, so
    // that the owner sees connected fall and connects again.
    bool exchange(const uint8_t* request, size_t length, uint8_t* reply, size_t size, size_t* got);
    void waitWake(uint32_t ms);
    void signalOwner();

    std::atomic<uint32_t> workers{0};
    bool lost_ = false; // the worker's own
};
