// TGCOM, the gateway connection: a shared-port COMTP whose reader thread
// receives one frame (or one silent read time-out) per pass and offers it to
// every attached TGSERVICE in the order they attached, until one consumes it.
//
// A dead line (cable or adapter gone: every read fails at once) is noticed on
// the first failed read: the reader closes the port, reports lineLost once,
// goes on with one 1.1 s pass at a time (services see lineDown and fail their
// requests) and every kReopenPauseMs tries to open the port again by name;
// when that works it reports lineBack.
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
    // The first open also forgets a line lost by the previous reader, so that
    // lineDown never speaks of an earlier connection once open returned.
    // With retryMissingPort, a first open whose port cannot be opened still
    // succeeds: the reader starts with the line down (lineDown 1, port.lastError
    // saying why) and tries the port as after a lost line, so a device that
    // appears later (an adapter plugged in after boot) is taken up.
    bool open() override;
    bool retryMissingPort = false;
    // The system's error of the last open that found no port; written before
    // the reader starts, so other threads read it without racing it.
    uint32_t openError = 0;
    // The reader loop: while openCount > 0, receive and dispatch.
    void run() override;
    // The shared-port form never calls it.
    void portFailed() override {}

    // One pass after the receive attempt: polls every attached service until one
    // returns true. Taking each next link inside the lock keeps a concurrent
    // attach or detach from tearing the walk.
    void dispatch();

    MQO& services() { return *this; }

    static constexpr uint32_t kReopenPauseMs = 2000;
    // Written by the reader thread; 1 from the failed read until the port works again.
    std::atomic<uint8_t> lineDown{0};

protected:
    // Reader thread, once per change: the line failed in call with error (the
    // port is closed now), or the reopened port is set up again.
    virtual void lineLost(uint32_t error, const char* call);
    virtual void lineBack();

private:
    // Written by open before the reader starts, read by the reader.
    bool startsDown_ = false;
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
