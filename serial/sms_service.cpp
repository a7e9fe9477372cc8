#include "serial/sms_service.h"

#include <cstring>

bool SMSSERV::poll() {
    if (com == nullptr)
        return false;
    // A damaged frame still counts as arrived, so nothing new is sent in that pass, but only a
    // good one can be a reply.
    bool frameArrived = com->inEnded != 0;
    bool goodFrame = frameArrived && com->inStatus == frame::FRAME_OK;
    if (goodFrame && com->inLength >= kMinReceived && com->inFrame[0] == frame::CMD_SMS_RECEIVED)
        smsReceived(com->inFrame + 1, static_cast<uint8_t>(com->inLength - 1));
    afterReception();
    if (com->lineDown.load(std::memory_order_acquire) != 0)
        failWhileDown();
    else
        stepSend(frameArrived, goodFrame);
    return false;
}

// Nothing reaches the gateway while the line is down: the request in progress
// and every waiting one are answered as failed at once instead of after three
// sends into the void.
void SMSSERV::failWhileDown() {
    failure = FAIL_LINE_DOWN;
    if (state != SEND_IDLE && requestPresent())
        lostOnLine(state == QUERY_STATUS || state == WAIT_STATUS);
    state = SEND_IDLE;
    for (int n = 0; n < kFailPerPass && takeUpRequest(); ++n)
        fail(FAIL_LINE_DOWN);
}

void SMSSERV::fail(Failure why) {
    failure = why;
    giveUp();
}

void SMSSERV::lostOnLine(bool) {
    giveUp();
}

bool SMSSERV::sendCommand(const uint8_t* payload, uint8_t length) {
    std::memcpy(com->outFrame, payload, length);
    com->outLength = length;
    return com->sendFrame();
}

bool SMSSERV::sendAcknowledge() {
    const uint8_t ack[] = {frame::ACK, frame::CMD_SMS_RECEIVED};
    return sendCommand(ack, sizeof ack);
}

void SMSSERV::sendSms() {
    if (!requestPresent()) {
        state = SEND_IDLE;
        return;
    }
    if (attempts-- <= 0) {
        fail(lastSendOutcome_);
        state = SEND_IDLE;
        return;
    }
    size_t length = 0;
    if (!requestBody(com->outFrame + 1, &length)) {
        fail(FAIL_NO_BODY);
        state = SEND_IDLE;
        return;
    }
    if (length > kMaxBody)
        length = kMaxBody;
    com->outFrame[0] = frame::CMD_SEND_SMS;
    com->outLength = static_cast<uint8_t>(length + 1);
    com->sendFrame(); // a lost frame shows as a missing reply
    waitPasses = kWaitPasses;
    state = WAIT_TAKEN;
}

void SMSSERV::stepSend(bool frameArrived, bool goodFrame) {
    const uint8_t* in = com->inFrame;
    uint8_t inLength = com->inLength;
    switch (state) {
    case SEND_IDLE:
        if (frameArrived || !takeUpRequest())
            return;
        attempts = kSends;
        state = SEND_SMS;
        sendSms();
        return;
    case SEND_SMS:
        if (!frameArrived)
            sendSms();
        return;
    case WAIT_TAKEN:
        if (goodFrame) {
            if (inLength >= 2 && in[0] == frame::ACK && in[1] == frame::CMD_SEND_SMS) {
                state = QUERY_STATUS;
                unansweredQueries = 0;
            }
            return;
        }
        if (waitPasses == 0) {
            lastSendOutcome_ = FAIL_NOT_TAKEN;
            state = SEND_SMS;
        } else
            --waitPasses;
        return;
    case QUERY_STATUS:
        if (!frameArrived) {
            const uint8_t query[] = {frame::CMD_SEND_STATUS};
            sendCommand(query, sizeof query);
            waitPasses = kWaitPasses;
            state = WAIT_STATUS;
        }
        return;
    case WAIT_STATUS:
        if (goodFrame) {
            if (inLength == 3 && in[0] == frame::ACK && in[1] == frame::CMD_SEND_STATUS) {
                unansweredQueries = 0;
                if (in[2] == STATUS_SENT) {
                    succeed();
                    state = SEND_IDLE;
                } else if (in[2] == STATUS_NOT_SENT) {
                    lastSendOutcome_ = FAIL_NOT_SENT;
                    state = SEND_SMS;
                } else {
                    state = QUERY_STATUS;
                }
            }
            return;
        }
        if (waitPasses != 0) {
            --waitPasses;
            return;
        }
        if (++unansweredQueries >= kSilentQueries) {
            fail(FAIL_NO_STATUS);
            state = SEND_IDLE;
            return;
        }
        state = QUERY_STATUS;
        return;
    default:
        state = SEND_IDLE;
        return;
    }
}
