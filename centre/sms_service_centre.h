// The centre form of the SMS service: send requests are SMS objects queued by
// the client connections and finished through their SOURCE; every received SMS
// is appended to the archive and acknowledged once the append succeeded.
//
// Threads: poll runs on the connection's reader thread and alone touches
// current; client connection threads call enqueue; queue and accepting are
// guarded by the service's lock, and every finish runs inside it. An enqueue
// may be on its way into the lock while close runs on the owner's thread:
// close first turns accepting off, then waits until no enqueue is between its
// check of accepting and its unlock, and only then deletes the lock.
#pragma once
#include <atomic>
#include <cstdint>

#include "serial/sms.h"
#include "serial/sms_service.h"
#include "util/mqo.h"

class SMS_ARCHIVE;

class SMSSERV_CENTRE : public SMSSERV {
public:
    bool open() override;
    // Stops accepting, detaches (waiting for the reader thread when this was the
    // last open), then destroys every queued request and the one in progress,
    // which reports 0 to each.
    void close() override;

    // Requests that may wait at once (the one being sent not counted): at
    // about 16 s each for a silent gateway, a full queue is two minutes of
    // work, and one busy client must not hold the gateway for longer.
    static constexpr size_t kQueueLimit = 8;

    // Appends sms to the queue and takes ownership; false (the caller keeps and
    // destroys it) while the service is not open or is closing, and while the
    // queue holds kQueueLimit requests.
    bool enqueue(SMS* sms);

    SMS_ARCHIVE* archive = nullptr; // set once at start-up
    MQO queue;                      // waiting requests, oldest first
    SMS* current = nullptr;         // the request being sent; reader thread only
    std::atomic<uint8_t> accepting{0};

protected:
    void smsReceived(const uint8_t* payload, uint8_t length) override;
    bool takeUpRequest() override;
    bool requestPresent() override;
    bool requestBody(uint8_t* out, size_t* length) override;
    void succeed() override;
    void giveUp() override;

private:
    void finishCurrent(uint8_t result);

    size_t queued_ = 0; // entries of queue, under the lock
    // enqueue calls past their first look at accepting; close waits for none
    // to be left before it empties the queue and deletes the lock.
    std::atomic<uint32_t> enqueuing_{0};
    // Reader thread: an append failed and none has succeeded since (the
    // failure is logged once, not once per retry of the gateway).
    bool archiveFailing_ = false;
};
