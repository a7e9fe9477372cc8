// The administrator form of the SMS service, pass by pass through a fake
// connection: every pass is one frame, one garbled frame or one silent read.
// Its hand-over and reception; the send state machine both forms share is
// tested over both in tests/centre/sms_service_forms_test.cpp.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "platform/sync.h"
#include "serial/sms_service_admin.h"
#include "tests/serial/fake_com.h"
#include "tests/serial/sms_frames.h"

namespace {

using Bytes = FakeCom::Bytes;
using namespace smsframes;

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

// A report stored whose acknowledgement never reached the gateway (the line
// went, or the acknowledgement was lost on it) comes again: that repeat is
// acknowledged, not offered to be stored a second time, also after the
// connection was opened anew. Another report is offered as always.
TEST_F(SmsAdminTest, AStoredReportThatComesAgainIsAcknowledgedNotStoredTwice) {
    const Bytes report = received("602", "once");
    com.passFrame(report);
    uint8_t got[256];
    uint32_t serial = 0;
    ASSERT_GT(sms.takeReceived(got, sizeof got, &serial), 0u);
    EXPECT_TRUE(sms.acceptReceived(serial));
    sms.close(); // the line went before the acknowledgement
    ASSERT_TRUE(sms.open());
    expectSent({});
    for (int repeat = 0; repeat < 2; ++repeat) { // the second: the ack was lost
        SCOPED_TRACE(repeat);
        com.passFrame(report);
        expectSent({kAck});
        EXPECT_EQ(sms.rxReady, 0);
        EXPECT_EQ(sms.takeReceived(got, sizeof got, &serial), 0u);
    }
    com.passFrame(received("602", "twice"));
    expectSent({});
    EXPECT_EQ(sms.rxReady, 1);
}

// The line goes with a send in progress: once the gateway has answered A0 22
// it has the SMS, and sending it again after the line is back could deliver
// it twice; before that the send failed only for the line, and the owner
// hands it over again.
TEST(SmsAdminLineLost, SendInProgressCountsAsSentOnlyOnceTaken) {
    struct Case {
        const char* name;
        bool taken;
        int state;
        uint8_t ok;
    };
    const Case cases[] = {
        {"frame out, no reply yet", false, SMSSERV::WAIT_TAKEN, 0},
        {"taken, status asked", true, SMSSERV::WAIT_STATUS, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeCom com;
        plat::Event event;
        ASSERT_TRUE(event.create());
        SMSSERV_ADMIN sms;
        sms.com = &com;
        sms.event = &event;
        ASSERT_TRUE(sms.open());
        const Bytes body = {'6', '0', '2', 0, 'A', 'h', 'o', 'j', 0};
        ASSERT_TRUE(sms.handOver(body.data(), body.size()));
        com.passSilence();
        if (c.taken) {
            com.passFrame(kTaken);
            com.passSilence();
        }
        EXPECT_EQ(sms.state, c.state);
        com.lineDown.store(1);
        com.passSilence();
        EXPECT_EQ(sms.txDone, 1);
        EXPECT_EQ(sms.txOk, c.ok);
        EXPECT_EQ(sms.state, SMSSERV::SEND_IDLE);
        // Nothing goes out on the dead line, and a new request fails at once.
        com.takeSent();
        ASSERT_TRUE(sms.handOver(body.data(), body.size()));
        com.passSilence();
        EXPECT_EQ(sms.txDone, 1);
        EXPECT_EQ(sms.txOk, 0);
        EXPECT_TRUE(com.takeSent().empty());
        sms.close();
        sms.event = nullptr;
    }
}

// The administrator says the gateway is there once it has answered, not when
// the port opens: with nothing else to do it asks for the signal strength
// every fifth silent pass, and a gateway silent for 19 passes (three probes
// and the 4 passes the last reply may take) is no longer answering.
TEST_F(SmsAdminTest, GatewayAnswersAreWatchedWithProbesOnAnIdleLine) {
    sms.close();
    sms.probeGateway = true;
    ASSERT_TRUE(sms.open());
    const Bytes probe = {0x25};
    EXPECT_EQ(sms.gatewayAnswering, 0);
    com.passSilence();
    expectSent({probe}); // at once on an idle line
    EXPECT_EQ(sms.gatewayAnswering, 0);
    com.passFrame({0xA0, 0x25, 20});
    EXPECT_EQ(sms.gatewayAnswering, 1);
    EXPECT_TRUE(event.wait(0));
    std::vector<int> probes;
    int pass = 1;
    while (sms.gatewayAnswering != 0 && pass < 100) {
        com.passSilence();
        if (!com.takeSent().empty())
            probes.push_back(pass);
        ++pass;
    }
    EXPECT_EQ(probes, (std::vector<int>{5, 10, 15}));
    EXPECT_EQ(pass, 20);
    EXPECT_TRUE(event.wait(0));
    // Any good frame is an answer; a garbled one is not.
    com.passBad({0xA0, 0x25, 20});
    EXPECT_EQ(sms.gatewayAnswering, 0);
    com.passFrame(received("777", "Hi"));
    EXPECT_EQ(sms.gatewayAnswering, 1);
    // No probe while a send is in progress: its own commands are the test.
    com.takeSent();
    request(body);
    for (int i = 0; i < 12; ++i)
        com.passSilence();
    for (const Bytes& f : com.takeSent())
        EXPECT_NE(f, probe);
}
