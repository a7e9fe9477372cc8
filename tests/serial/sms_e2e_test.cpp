// The administrator form end to end: a real connection on the simulated
// gateway's line, the real 1.1 s read clock, the owner protocol on this thread.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "platform/sync.h"
#include "platform/system.h"
#include "serial/sms_service_admin.h"
#include "serial/tgcom.h"
#include "tests/serial/sim_link.h"
#include "tests/serial/sim_util.h"
#include "tests/support/wait.h"

namespace {

using Bytes = std::vector<uint8_t>;

class SmsAdminE2e : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(sim.start()) << sim.error();
        ASSERT_TRUE(event.create());
        com.portName = sim.portName().c_str();
        sms.com = &com;
        sms.event = &event;
        ASSERT_TRUE(sms.open());
    }
    void TearDown() override {
        sms.close();
        sms.event = nullptr;
        EXPECT_EQ(com.openCount, 0u);
    }
    void request(const Bytes& body) { ASSERT_TRUE(sms.handOver(body.data(), body.size())); }
    bool waitDone(uint32_t limitMs) {
        uint64_t start = plat::monotonicMs();
        while (sms.txDone == 0 && plat::monotonicMs() - start < limitMs)
            event.wait(500);
        return sms.txDone == 1;
    }

    SimLink sim;
    plat::Event event;
    TGCOM com;
    SMSSERV_ADMIN sms;
    const Bytes body = {'6', '0', '2', '1', '2', '3', 0, 'A', 'h', 'o', 'j', 0};
};

TEST_F(SmsAdminE2e, SentAfterTwoPendingStatuses) {
    ASSERT_TRUE(sim.command("status 1 1 3"));
    request(body);
    ASSERT_TRUE(waitDone(60000));
    EXPECT_EQ(sms.txOk, 1);
    EXPECT_EQ(sms.txPending, 0);
    std::vector<std::string> taken = simutil::answer(sim, "taken");
    ASSERT_EQ(taken.size(), 1u);
    EXPECT_NE(taken[0].find("602123 Ahoj"), std::string::npos) << taken[0];
    Bytes send = {0x22};
    send.insert(send.end(), body.begin(), body.end());
    EXPECT_EQ(simutil::framesWithPayload(sim, send), 1);
    EXPECT_EQ(simutil::framesWithPayload(sim, {0x24}), 3);
}

TEST_F(SmsAdminE2e, SilentGatewayFailsAfterThreeSendsInAbout16Seconds) {
    ASSERT_TRUE(sim.command("drop-reply 1"));
    uint64_t start = plat::monotonicMs();
    request(body);
    ASSERT_TRUE(waitDone(60000));
    uint64_t took = plat::monotonicMs() - start;
    EXPECT_EQ(sms.txOk, 0);
    // 15 passes of 1.1 s after it was taken up, plus up to one pass before.
    EXPECT_GE(took, 14000u);
    EXPECT_LE(took, 25000u);
    Bytes send = {0x22};
    send.insert(send.end(), body.begin(), body.end());
    EXPECT_EQ(simutil::framesWithPayload(sim, send), 3);
    EXPECT_EQ(simutil::framesWithPayload(sim, {0x24}), 0);
}

TEST_F(SmsAdminE2e, ReceivedSmsIsAcknowledgedOnlyOnceTheOwnerStoredIt) {
    // Repeats further apart than one read time-out, so that a silent pass (in
    // which the acknowledgement goes out) follows the owner's accept.
    ASSERT_TRUE(sim.command("repeat 2500"));
    ASSERT_TRUE(sim.command("sms --time 240517123456 777111222 Ahoj"));
    uint64_t start = plat::monotonicMs();
    while (sms.rxReady == 0 && plat::monotonicMs() - start < 30000)
        event.wait(500);
    ASSERT_EQ(sms.rxReady, 1);
    sms.lock();
    Bytes got(sizeof sms.rxPayload);
    got.resize(sms.takeReceived(got.data(), got.size()));
    sms.unlock();
    Bytes expected = {0x42, 0x50, 0x71, 0x21, 0x43, 0x65};
    for (const char* s : {"777111222", "Ahoj"})
        expected.insert(expected.end(), s, s + std::strlen(s) + 1);
    EXPECT_EQ(got, expected);
    // Not stored yet: the report keeps coming (every 3 s), unacknowledged.
    std::vector<std::string> outbox;
    EXPECT_TRUE(tgtest::waitUntil(
        [&] {
            outbox = simutil::answer(sim, "outbox");
            return outbox.size() == 1 && outbox[0].rfind("report 0 ", 0) == 0 &&
                   outbox[0].rfind("report 0 1 ", 0) == std::string::npos;
        },
        30000, 200))
        << (outbox.empty() ? "empty outbox" : outbox[0]);
    EXPECT_EQ(simutil::framesWithPayload(sim, {0xA0, 0x23}), 0);
    // The owner stores it now, and again whenever the report comes back before
    // the acknowledgement went out (a repeat cancels the pending one).
    start = plat::monotonicMs();
    bool empty = false;
    while (!empty && plat::monotonicMs() - start < 30000) {
        if (sms.rxReady == 1)
            sms.acceptReceived();
        event.wait(200);
        empty = simutil::answer(sim, "outbox").empty();
    }
    EXPECT_TRUE(empty);
    EXPECT_GE(simutil::framesWithPayload(sim, {0xA0, 0x23}), 1);
}

} // namespace
