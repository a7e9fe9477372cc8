// The transfer thread end to end on the direct link: the real SMS service on
// the simulated gateway's line with the real 1.1 s clock.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/message.h"
#include "platform/system.h"
#include "serial/sms_service_admin.h"
#include "serial/tgcom.h"
#include "smsadmin/smsadm.h"
#include "tests/serial/sim_link.h"
#include "tests/serial/sim_util.h"
#include "tests/support/harness.h"

namespace {

// Runs the transfer thread against a simulated gateway over a serial line. The fixture starts the
// simulator, hands its port to TGCOM, the service and SMSADM in that order, and receives the
// thread's notifications in a message queue. One test queues a record and follows it to the
// gateway; the other sends a message from the gateway and follows it into the store. Notifications
// tell the tests when a result may be read.
class DirectE2e : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(sim.start()) << sim.error();
        com.portName = sim.portName().c_str();
        service.com = &com;
        adm.smsService = &service;
        adm.storeFolder = dir.path() + "/";
        adm.notifyWindow = queue.handle();
        adm.connectionMode = LINK_DIRECT;
    }
    // The thread must have ended before openCount is read, since until then it may still hold the
    // port.
    void TearDown() override {
        adm.stopTransfer();
        EXPECT_TRUE(adm.waitTransferEnd(30000));
        EXPECT_EQ(com.openCount, 0u);
    }
    // Waits for a notification; the ones before it are dropped.
    bool waitFor(uint32_t code, intptr_t value, uint32_t limitMs) {
        // The limit is checked between waits of up to 500 ms, so the call can run over it by about
        // that much.
        uint64_t until = plat::monotonicMs() + limitMs;
        plat::QueuedMessage m;
        while (plat::monotonicMs() < until)
            if (queue.wait(&m, 500) && m.wParam == code && m.lParam == value)
                return true;
        return false;
    }

    // adm comes last and is therefore destroyed first, before the service, port, queue and folder
    // it was given.
    SimLink sim;
    tgtest::TempDir dir;
    plat::MessageQueue queue;
    TGCOM com;
    SMSSERV_ADMIN service;
    SMSADM adm;
};

TEST_F(DirectE2e, LongTextToTwoRecipientsGoesOutInFourSends) {
    ASSERT_TRUE(adm.openStore());
    std::string text;
    for (int i = 0; i < 200; ++i)
        text += char('a' + i % 26);
    char n[512] = "111;222", t[512] = {};
    std::memcpy(t, text.data(), text.size());
    ASSERT_TRUE(adm.addSent(n, t));
    // The record is queued with the store open on the test's side, which is closed again because
    // the thread opens the store for itself.
    adm.closeStore();
    ASSERT_TRUE(adm.startTransfer());
    ASSERT_TRUE(waitFor(SN_LINK, 1, 10000));
    ASSERT_TRUE(waitFor(SN_FINISHED, 0, 120000));
    uint8_t status = 0, time[6];
    char num[512], txt[512];
    ASSERT_TRUE(adm.readSent(0, &status, time, num, txt));
    EXPECT_EQ(status, TX_SENT);
    std::vector<std::string> taken = simutil::answer(sim, "taken");
    ASSERT_EQ(taken.size(), 4u);
    // 200 characters split into 161 and 39. Both recipients get the first part before either gets
    // the second.
    const std::string p1 = text.substr(0, 161), p2 = text.substr(161);
    const std::string order[4] = {"111 " + p1, "222 " + p1, "111 " + p2, "222 " + p2};
    for (int i = 0; i < 4; ++i)
        EXPECT_NE(taken[i].find(order[i]), std::string::npos) << i << ": " << taken[i];
}

TEST_F(DirectE2e, ReceivedSmsIsStoredBeforeItIsAcknowledged) {
    ASSERT_TRUE(sim.command("repeat 2500"));
    ASSERT_TRUE(adm.startTransfer());
    ASSERT_TRUE(waitFor(SN_LINK, 1, 10000));
    ASSERT_TRUE(sim.command("sms --time 240517123456 777111222 Ahoj"));
    ASSERT_TRUE(waitFor(SN_RECEIVED, 0, 30000));
    uint8_t status = 0, time[6];
    char num[512], txt[512];
    ASSERT_TRUE(adm.readReceived(0, &status, time, num, txt));
    EXPECT_EQ(status, RX_NEW);
    EXPECT_STREQ(num, "777111222");
    EXPECT_STREQ(txt, "Ahoj");
    // The year 24 of the simulated time 240517123456, with its digits swapped.
    EXPECT_EQ(time[0], 0x42);
    // Acknowledged after that, once, and never stored twice.
    uint64_t until = plat::monotonicMs() + 30000;
    // The acknowledgement may reach the gateway some time after the store has the record, so the
    // outbox is polled for up to 30 seconds.
    while (!simutil::answer(sim, "outbox").empty() && plat::monotonicMs() < until)
        plat::sleepMs(200);
    EXPECT_TRUE(simutil::answer(sim, "outbox").empty());
    EXPECT_EQ(simutil::framesWithPayload(sim, {0xA0, 0x23}), 1);
    EXPECT_EQ(adm.countReceived(), 1u);
}

} // namespace
