// What the transfer thread needs of a link, so that one sender and receiver
// drive the direct link (SMSSERV_ADMIN on a TGCOM), the network client (TGNET)
// and the fakes of the tests alike. Every operation is called on the transfer
// thread only.
#pragma once
#include <cstddef>
#include <cstdint>

#include "platform/sync.h"
#include "util/handover.h"

class SMSSERV_ADMIN;
class TGNET;

class SMSLINK {
public:
    virtual ~SMSLINK() = default;
    // Starts a connection with wake as the owner's event. False: it could not
    // be started (port busy, thread not created); nothing is left running.
    virtual bool start(plat::Event* wake) = 0;
    // True once the connection is up (the direct link at once after start).
    virtual bool connected() = 0;
    // True while the connection is still being made or still runs; false once
    // a failed or ended connection has wholly finished (network: its worker).
    virtual bool active() = 0;
    // True when a connection that was up has lost its line (the direct link's
    // port vanished: a pulled cable or adapter). The owner then stops it and
    // starts it again after a pause; a send the link failed meanwhile failed
    // only for the lost line.
    virtual bool lost() { return false; }
    // True when a body handed over and not yet taken when the connection was
    // lost is sent by the next connection (the network client keeps its
    // hand-over); the direct link forgets it when its port opens again.
    virtual bool keepsPendingSend() const { return false; }

    // True while the far end answers: the gateway on the direct link (an
    // open port alone says nothing: nothing may be attached), the centre's
    // connection on the network link.
    virtual bool answering() { return connected(); }
    // Ends the connection and returns when the link no longer touches the
    // owner's event.
    virtual void stop() = 0;
    // The longest stop() may wait for the link's own thread before it gives
    // up on it (active() may then still be true).
    virtual uint32_t stopBoundMs() const { return 0; }
    // Wakes the link after a hand-over or an accepted SMS.
    virtual void wake() = 0;
    virtual LINK_HANDOVER& handover() = 0;
    virtual HANDOVER_LOCK& linkLock() = 0;
    // Stored sender length when the number is longer than 15 characters: 15 on
    // the direct link, 16 on the network link (without terminator either way);
    // the same for texts longer than 161: 161 and 162.
    virtual uint32_t numberCut() const = 0;
    virtual uint32_t textCut() const = 0;
};

// The direct link: the administrator form of the SMS service on its TGCOM.
class DIRECT_LINK : public SMSLINK {
public:
    explicit DIRECT_LINK(SMSSERV_ADMIN* service) : service_(service) {}
    bool start(plat::Event* wake) override;
    bool connected() override { return up_; }
    bool active() override { return up_; }
    bool lost() override;
    bool answering() override;
    void stop() override;
    void wake() override {}
    LINK_HANDOVER& handover() override;
    HANDOVER_LOCK& linkLock() override;
    uint32_t numberCut() const override { return 15; }
    uint32_t textCut() const override { return 161; }

private:
    SMSSERV_ADMIN* service_;
    bool up_ = false;
};

// The network link: the client of the centre.
class NETWORK_LINK : public SMSLINK {
public:
    explicit NETWORK_LINK(TGNET* client) : client_(client) {}
    bool start(plat::Event* wake) override;
    bool connected() override;
    bool active() override;
    // The connection to the centre failed while up (a centre restart, crash
    // or reload): treated as the direct link's lost line.
    bool lost() override;
    bool keepsPendingSend() const override { return true; }
    void stop() override;
    uint32_t stopBoundMs() const override { return stopWaitMs; }
    void wake() override;
    LINK_HANDOVER& handover() override;
    HANDOVER_LOCK& linkLock() override;
    uint32_t numberCut() const override { return 16; }
    uint32_t textCut() const override { return 162; }

    // stop closes the socket, which ends a blocked connect or recv at once;
    // the bound only keeps a wedged worker from holding up shutdown for ever.
    static constexpr uint32_t kStopWaitMs = 10000;
    uint32_t stopWaitMs = kStopWaitMs;

private:
    TGNET* client_;
};
