// SMSSERV: the SMS service of a gateway connection, run entirely inside poll
// on the connection's reader thread. Each pass it takes a received SMS (if the
// pass brought one), lets the form acknowledge it, and advances the send state
// machine: send 0x22 + body, wait for the taken reply A0 22, then ask 0x24
// until A0 24 reports 3 (sent) or 0 (send again, at most 3 sends in all).
//
// Counting is in passes: every pass is one frame or one 1.1 s silent read.
// Commands go out only in a pass without a frame; a received SMS arriving
// during a wait neither counts as the reply nor uses up a wait pass.
//
// The two forms (administrator: flags and buffers shared with one owner thread;
// centre: a queue of SMS requests) differ only in the hooks below.
#pragma once
#include <cstddef>
#include <cstdint>

#include "serial/tgcom.h"

class SMSSERV : public TGSERVICE {
public:
    enum SendState : int {
        SEND_IDLE = 0,
        SEND_SMS = 1,
        WAIT_TAKEN = 2,
        QUERY_STATUS = 3,
        WAIT_STATUS = 4
    };
    static constexpr uint8_t STATUS_NOT_SENT = 0;
    static constexpr uint8_t STATUS_SENT = 3;
    static constexpr size_t kMaxBody = 254;    // 0x22 + body fits one frame
    static constexpr uint8_t kMinReceived = 9; // 0x23, time stamp, two empty texts
    static constexpr int kSends = 3;
    static constexpr int kWaitPasses = 3;
    // While the line is down: requests failed per pass at most.
    static constexpr int kFailPerPass = 64;

    // Always false: the SMS service never keeps a frame from later services.
    bool poll() override;

    int state = SEND_IDLE;
    int attempts = 0;
    int waitPasses = 0;
    // Status queries in a row that got no reply. A gateway that took the SMS
    // and then stopped answering fails it after kSilentQueries of them (50
    // passes, 55 s) instead of leaving it being sent for ever. Far more than
    // the three unanswered sends that fail an SMS not taken: this one the
    // gateway has, and a noisy line that loses a reply now and then must not
    // fail an SMS that went out.
    int unansweredQueries = 0;
    static constexpr int kSilentQueries = 10;

    // Why the request given up last was not sent, set before giveUp: the
    // gateway never answered A0 22 to the last send, reported the last send
    // not sent (status 0), took it and then left the status queries
    // unanswered, the line went down, or the request had no body.
    enum Failure : uint8_t {
        FAIL_NOT_TAKEN,
        FAIL_NOT_SENT,
        FAIL_NO_STATUS,
        FAIL_LINE_DOWN,
        FAIL_NO_BODY
    };
    Failure failure = FAIL_NOT_TAKEN;

protected:
    // A good received-SMS frame: payload after the 0x23, length 8..254.
    virtual void smsReceived(const uint8_t* payload, uint8_t length) = 0;
    // Every pass, after reception (the administrator form acknowledges here).
    virtual void afterReception() {}
    // SEND_IDLE on a silent pass: take up a request; true when there is one.
    virtual bool takeUpRequest() = 0;
    // Whether the request being worked on still exists.
    virtual bool requestPresent() = 0;
    // Copies the body (at most kMaxBody bytes) into out; false when the request
    // has no body to send, which makes it fail.
    virtual bool requestBody(uint8_t* out, size_t* length) = 0;
    virtual void succeed() = 0;
    virtual void giveUp() = 0;
    // The line went down with the request in progress; taken: the gateway had
    // already answered A0 22 for it. Both forms give up by default.
    virtual void lostOnLine(bool taken);

    // Sends the acknowledgement A0 23 of a received SMS.
    bool sendAcknowledge();

private:
    void failWhileDown();
    // giveUp with failure set to why.
    void fail(Failure why);
    void stepSend(bool frameArrived, bool goodFrame);
    void sendSms();
    bool sendCommand(const uint8_t* payload, uint8_t length);

    Failure lastSendOutcome_ = FAIL_NOT_TAKEN; // why the SMS is being sent again
};
