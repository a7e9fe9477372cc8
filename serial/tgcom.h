// TGCOM, the gateway connection: a shared-port COMTP whose reader thread
// receives one frame (or one silent read time-out) per pass and offers it to
// every attached TGSERVICE in the order they attached, until one consumes it.
//
// Locks: the connection's lock (COMTP::lock) guards only the links of the
// service list; poll runs with no lock held. A service's own section guards
// what it shares with its owner's threads. No thread holds both at once.
#pragma once
#include <atomic>
#include <cstdint>

#include "platform/sync.h"
#include "serial/comtp.h"
#include "util/mqo.h"

class TGSERVICE;

class TGCOM : public COMTP, public MQO {
public:
    // The reader loop: while openCount > 0, receive and dispatch.
    void run() override;
    // The shared-port form never calls it.
    void portFailed() override {}

    // One pass after the receive attempt: polls every attached service until one
    // returns true. Taking each next link inside the lock keeps a concurrent
    // attach or detach from tearing the walk.
    void dispatch();

    MQO& services() { return *this; }
};

// A service attached to a TGCOM; polled on the reader thread once per pass.
class TGSERVICE : public MQNODE {
public:
    TGSERVICE() = default;
    virtual ~TGSERVICE();
    TGSERVICE(const TGSERVICE&) = delete;
    TGSERVICE& operator=(const TGSERVICE&) = delete;

    // Opens the connection once on this service's behalf, creates section and
    // appends the service to the connection's list; false (and still detached)
    // without a connection or when the port cannot be opened.
    virtual bool open();
    // Detaches and closes the connection once (the last close waits for the
    // reader thread), then deletes section. A detached service changes nothing.
    virtual void close();
    // Looks at the connection's in* fields and does one step of work; true when
    // the frame is consumed and no later service should see this pass.
    virtual bool poll() = 0;

    // The service's own lock; both do nothing while section does not exist.
    void lock();
    void unlock();

    TGCOM* com = nullptr;
    plat::CriticalSection section;
    std::atomic<uint8_t> sectionReady{0};

protected:
    // The two halves of close, for services that must act between them.
    void detach();
    void deleteSection();

private:
    bool attached_ = false; // owner thread only
};
