// The administrator form of the SMS service, pass by pass through a fake
// connection: every pass is one frame, one garbled frame or one silent read.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "platform/sync.h"
#include "serial/sms_service_admin.h"
#include "tests/serial/fake_com.h"

namespace {

using Bytes = FakeCom::Bytes;

const Bytes kTaken = {0xA0, 0x22};
const Bytes kQuery = {0x24};
const Bytes kAck = {0xA0, 0x23};
Bytes status(uint8_t s) {
    return {0xA0, 0x24, s};
}
// A received SMS: 0x23, time stamp 24-05-17 12:34:56 (tens low, units high), sender, text.
Bytes received(const char* sender, const char* text) {
    Bytes p = {0x23, 0x42, 0x50, 0x71, 0x21, 0x43, 0x65};
    p.insert(p.end(), sender, sender + std::strlen(sender) + 1);
    p.insert(p.end(), text, text + std::strlen(text) + 1);
    return p;
}

class SmsAdminTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(event.create());
        sms.com = &com;
        sms.event = &event;
        ASSERT_TRUE(sms.open());
    }
    void TearDown() override {
        sms.close();
        sms.event = nullptr;
    }

    // The owner's side of a send request.
    void request(const Bytes& body) { ASSERT_TRUE(sms.handOver(body.data(), body.size())); }
    Bytes sendFrameFor(const Bytes& body) {
        Bytes f = {0x22};
        f.insert(f.end(), body.begin(), body.end());
        return f;
    }
    void expectSent(std::vector<Bytes> frames) { EXPECT_EQ(com.takeSent(), frames); }
    void expectFinished(uint8_t ok) {
        EXPECT_EQ(sms.txDone, 1);
        EXPECT_EQ(sms.txOk, ok);
        EXPECT_EQ(sms.txPending, 0);
        EXPECT_EQ(sms.state, SMSSERV::SEND_IDLE);
        EXPECT_TRUE(event.wait(0));
    }

    FakeCom com;
    plat::Event event;
    SMSSERV_ADMIN sms;
    const Bytes body = {'6', '0', '2', 0, 'A', 'h', 'o', 'j', 0};
};

TEST_F(SmsAdminTest, SentAfterPendingStatuses) {
    request(body);
    com.passSilence();
    expectSent({sendFrameFor(body)});
    EXPECT_EQ(sms.state, SMSSERV::WAIT_TAKEN);
    com.passFrame(kTaken);
    EXPECT_EQ(sms.state, SMSSERV::QUERY_STATUS);
    expectSent({});
    for (uint8_t pending : {1, 2, 0x55}) {
        com.passSilence();
        expectSent({kQuery});
        com.passFrame(status(pending));
        EXPECT_EQ(sms.state, SMSSERV::QUERY_STATUS);
        EXPECT_EQ(sms.txDone, 0);
    }
    com.passSilence();
    expectSent({kQuery});
    com.passFrame(status(3));
    expectFinished(1);
    com.passSilence(10);
    expectSent({});
}

TEST_F(SmsAdminTest, CommandsGoOutOnlyInPassesWithoutAFrame) {
    request(body);
    com.passFrame({0xA0, 0x25, 0x40}); // unrelated reply
    com.passBad({0x22});               // garbled frame: still a frame
    expectSent({});
    EXPECT_EQ(sms.state, SMSSERV::SEND_IDLE);
    com.passSilence();
    expectSent({sendFrameFor(body)});
    com.passFrame(kTaken);
    com.passFrame({0xA0, 0x25, 0x40});
    expectSent({});
    EXPECT_EQ(sms.state, SMSSERV::QUERY_STATUS);
    com.passSilence();
    expectSent({kQuery});
    com.passFrame(status(0)); // not sent: send again, on a silent pass only
    EXPECT_EQ(sms.state, SMSSERV::SEND_SMS);
    com.passFrame({0xA0, 0x25, 0x40});
    expectSent({});
    com.passSilence();
    expectSent({sendFrameFor(body)});
}

TEST_F(SmsAdminTest, SilentGatewayFailsAfterThreeSendsInFifteenPasses) {
    request(body);
    std::vector<int> sendPasses;
    int pass = 0;
    while (sms.txDone == 0 && pass < 100) {
        com.passSilence();
        if (!com.takeSent().empty())
            sendPasses.push_back(pass);
        ++pass;
    }
    EXPECT_EQ(sendPasses, (std::vector<int>{0, 5, 10}));
    EXPECT_EQ(pass, 16); // finished in pass 15: 15 x 1.1 s after it was taken up
    expectFinished(0);
}

TEST_F(SmsAdminTest, GarbledRepliesCountAsSilence) {
    request(body);
    com.passSilence();
    com.takeSent();
    com.passBad({0xA0, 0x22}); // a damaged taken reply is no reply
    EXPECT_EQ(sms.state, SMSSERV::WAIT_TAKEN);
    EXPECT_EQ(sms.waitPasses, 2);
    com.passBad({}, frame::FRAME_BAD_END);
    com.passSilence(2);
    EXPECT_EQ(sms.state, SMSSERV::SEND_SMS);
    com.passSilence();
    expectSent({sendFrameFor(body)});
}

TEST_F(SmsAdminTest, StatusZeroUsesTheSameThreeSends) {
    request(body);
    for (int send = 0; send < 3; ++send) {
        com.passSilence();
        expectSent({sendFrameFor(body)});
        com.passFrame(kTaken);
        com.passSilence();
        expectSent({kQuery});
        com.passFrame(status(0));
    }
    EXPECT_EQ(sms.txDone, 0);
    com.passSilence(); // the fourth need to send fails the request
    expectSent({});
    expectFinished(0);
}

TEST_F(SmsAdminTest, StatusIsAskedWithoutLimit) {
    request(body);
    com.passSilence();
    com.passFrame(kTaken);
    com.takeSent();
    int queries = 0;
    for (int pass = 0; pass < 200; ++pass) {
        com.passSilence();
        queries += static_cast<int>(com.takeSent().size());
    }
    EXPECT_EQ(queries, 40); // one 0x24 every fifth silent pass
    EXPECT_EQ(sms.txDone, 0);
    EXPECT_EQ(sms.state == SMSSERV::WAIT_STATUS || sms.state == SMSSERV::QUERY_STATUS, true);
}

TEST_F(SmsAdminTest, ReplyShapes) {
    request(body);
    com.passSilence();
    com.passFrame({0xA0, 0x22, 0x07, 0x08}); // taken with extra bytes
    EXPECT_EQ(sms.state, SMSSERV::QUERY_STATUS);
    com.passSilence();
    com.takeSent();
    const Bytes ignored[] = {
        {0xA0, 0x24, 3, 0}, {0xA0, 0x24}, {0xA0, 0x22}, {0xA1, 0x24, 3}, {0x24, 3}};
    for (const Bytes& reply : ignored) {
        com.passFrame(reply);
        EXPECT_EQ(sms.state, SMSSERV::WAIT_STATUS);
        EXPECT_EQ(sms.waitPasses, 3); // neither a reply nor a wait pass
    }
    com.passFrame(status(3));
    expectFinished(1);
}

TEST_F(SmsAdminTest, ReceptionDuringASendLeavesTheSendAlone) {
    request(body);
    com.passSilence();
    com.takeSent();
    com.passSilence();
    EXPECT_EQ(sms.waitPasses, 2);
    com.passFrame(received("777", "Hi"));
    EXPECT_EQ(sms.rxReady, 1);
    EXPECT_EQ(sms.state, SMSSERV::WAIT_TAKEN);
    EXPECT_EQ(sms.waitPasses, 2);
    expectSent({});
    com.passFrame(kTaken);
    com.passSilence();
    expectSent({kQuery});
    com.passSilence();
    EXPECT_EQ(sms.waitPasses, 2);
    com.passFrame(received("778", "Yo"));
    EXPECT_EQ(sms.state, SMSSERV::WAIT_STATUS);
    EXPECT_EQ(sms.waitPasses, 2);
    com.passFrame(status(3));
    EXPECT_EQ(sms.txOk, 1);
}

TEST_F(SmsAdminTest, ReceivedSmsIsAcknowledgedOnlyAfterTheOwnerTookIt) {
    Bytes frame9 = {0x23, 1, 2, 3, 4, 5, 6, 0, 0};          // time stamp, empty number, empty text
    com.passFrame(Bytes(frame9.begin(), frame9.end() - 1)); // 8 bytes: ignored
    EXPECT_EQ(sms.rxReady, 0);
    EXPECT_FALSE(event.wait(0));
    com.passBad(frame9); // garbled: ignored
    EXPECT_EQ(sms.rxReady, 0);
    com.passFrame(frame9);
    EXPECT_EQ(sms.rxReady, 1);
    EXPECT_EQ(sms.rxLength, 8);
    EXPECT_EQ(Bytes(sms.rxPayload, sms.rxPayload + 8), Bytes(frame9.begin() + 1, frame9.end()));
    EXPECT_TRUE(event.wait(0));
    com.passSilence(3);
    expectSent({}); // not stored yet: no acknowledgement

    // The owner stores it; the acknowledgement goes out in the next pass, once,
    // even a pass that brings a frame.
    sms.rxReady = 0;
    sms.rxAccepted = 1;
    com.passFrame({0xA0, 0x25, 0x10});
    expectSent({kAck});
    EXPECT_EQ(sms.rxAccepted, 0);
    com.passSilence(2);
    expectSent({});
}

TEST_F(SmsAdminTest, AnSmsNotYetTakenIsReplaced) {
    com.passFrame(received("111", "first"));
    Bytes second = received("222", "second, longer");
    com.passFrame(second);
    EXPECT_EQ(sms.rxLength, second.size() - 1);
    EXPECT_EQ(Bytes(sms.rxPayload, sms.rxPayload + sms.rxLength),
              Bytes(second.begin() + 1, second.end()));
}

TEST_F(SmsAdminTest, LongestReceivedAndSentPayloadsFit) {
    Bytes big(255, 'x');
    big[0] = 0x23;
    com.passFrame(big);
    EXPECT_EQ(sms.rxLength, 254);
    // A body longer than a frame can carry is cut to 254 bytes.
    sms.lock();
    std::memset(sms.txPayload, 'y', sizeof sms.txPayload);
    sms.txLength = 255;
    sms.txPending = 1;
    sms.unlock();
    com.passSilence();
    auto sent = com.takeSent();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].size(), 255u);
}

TEST_F(SmsAdminTest, OpenStartsClean) {
    request(body);
    com.passSilence();
    com.takeSent();
    sms.rxReady = 1;
    sms.close();
    EXPECT_EQ(com.openCount, 0u);
    ASSERT_TRUE(sms.open());
    EXPECT_EQ(sms.state, SMSSERV::SEND_IDLE);
    EXPECT_EQ(sms.txPending, 0);
    EXPECT_EQ(sms.rxReady, 0);
    com.passSilence();
    expectSent({});
}

} // namespace

// A gateway that repeats its report in every pass still gets the
// acknowledgement once the owner has stored the report, and the
// acknowledgement answers the report that was stored.
TEST_F(SmsAdminTest, RepeatedReportIsAcknowledgedOnceStored) {
    Bytes report = received("602", "again");
    com.passFrame(report);
    uint8_t got[256];
    uint32_t serial = 0;
    size_t n = sms.takeReceived(got, sizeof got, &serial);
    ASSERT_EQ(n, report.size() - 1);
    com.passFrame(report); // repeated before the owner is done: the same offer
    EXPECT_TRUE(sms.acceptReceived(serial));
    com.passFrame(report); // repeated again, faster than a silent pass
    expectSent({kAck});
    EXPECT_EQ(sms.rxReady, 0);

    // The report changes between taking and accepting: nothing is accepted
    // and no acknowledgement goes out for the one that was not stored.
    com.passFrame(received("111", "first"));
    ASSERT_GT(sms.takeReceived(got, sizeof got, &serial), 0u);
    com.passFrame(received("222", "second"));
    EXPECT_FALSE(sms.acceptReceived(serial));
    com.passSilence(2);
    expectSent({});
    EXPECT_EQ(sms.rxReady, 1);
}
