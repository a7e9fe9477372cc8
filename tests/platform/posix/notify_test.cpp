// The notify protocol's POSIX backend against a socket of the test's own,
// as the service manager would read it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <unistd.h>

#include "platform/notify.h"
#include "platform/system.h"
#include "tests/support/posix/notify_socket.h"

namespace {

class NotifyTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(socket_.ok());
        ::setenv("NOTIFY_SOCKET", socket_.address().c_str(), 1);
        ::unsetenv("WATCHDOG_USEC");
        ::unsetenv("WATCHDOG_PID");
    }
    void TearDown() override {
        ::unsetenv("NOTIFY_SOCKET");
        ::unsetenv("WATCHDOG_USEC");
        ::unsetenv("WATCHDOG_PID");
    }
    std::string nextText(int timeoutMs = 2000) {
        tgtest::NotifyMessage m;
        return socket_.next(&m, timeoutMs) ? m.text : "(none)";
    }

    tgtest::NotifySocket socket_;
};

TEST_F(NotifyTest, EachCallSendsItsFieldsFromThisProcess) {
    plat::notifyReady("gateway connected on /dev/ttyUSB0");
    tgtest::NotifyMessage m;
    ASSERT_TRUE(socket_.next(&m, 2000));
    EXPECT_EQ(m.text, "READY=1\nSTATUS=gateway connected on /dev/ttyUSB0");
    EXPECT_EQ(m.sender, ::getpid());

    plat::notifyReady("");
    EXPECT_EQ(nextText(), "READY=1");
    // A newline in a text would smuggle in a field of its own.
    plat::notifyStatus("gateway line lost: x\nREADY=1");
    EXPECT_EQ(nextText(), "STATUS=gateway line lost: x READY=1");
    plat::notifyReloading();
    const std::string reloading = nextText();
    EXPECT_EQ(reloading.rfind("RELOADING=1\nMONOTONIC_USEC=", 0), 0u) << reloading;
    plat::notifyStopping();
    EXPECT_EQ(nextText(), "STOPPING=1");
}

TEST_F(NotifyTest, WatchdogIntervalIsHalfThePeriodForThisProcessOnly) {
    EXPECT_EQ(plat::watchdogIntervalMs(), 0u);
    ::setenv("WATCHDOG_USEC", "3000000", 1);
    EXPECT_EQ(plat::watchdogIntervalMs(), 1500u);
    ::setenv("WATCHDOG_PID", std::to_string(::getpid()).c_str(), 1);
    EXPECT_EQ(plat::watchdogIntervalMs(), 1500u);
    // Inherited by a child of the daemon: not its watchdog.
    ::setenv("WATCHDOG_PID", std::to_string(::getpid() + 1).c_str(), 1);
    EXPECT_EQ(plat::watchdogIntervalMs(), 0u);
    ::unsetenv("WATCHDOG_PID");
    ::setenv("WATCHDOG_USEC", "junk", 1);
    EXPECT_EQ(plat::watchdogIntervalMs(), 0u);
    ::setenv("WATCHDOG_USEC", "1", 1);
    EXPECT_EQ(plat::watchdogIntervalMs(), 1u);
}

TEST_F(NotifyTest, PingsAtMostOncePerInterval) {
    plat::pingWatchdog(); // no watchdog: nothing
    tgtest::NotifyMessage m;
    EXPECT_FALSE(socket_.next(&m, 100));

    ::setenv("WATCHDOG_USEC", "400000", 1); // a ping every 200 ms
    const uint64_t start = plat::monotonicMs();
    while (plat::monotonicMs() - start < 700) {
        plat::pingWatchdog();
        plat::sleepMs(5);
    }
    int pings = 0;
    while (socket_.next(&m, 0)) {
        EXPECT_EQ(m.text, "WATCHDOG=1");
        ++pings;
    }
    // 700 ms of calls: one at once, then one each 200 ms (a slow machine may miss one).
    EXPECT_GE(pings, 3);
    EXPECT_LE(pings, 4);
}

TEST_F(NotifyTest, WithoutAManagerNothingHappens) {
    ::unsetenv("NOTIFY_SOCKET");
    plat::notifyReady("x");
    plat::notifyStatus("x");
    plat::notifyReloading();
    plat::notifyStopping();
    plat::pingWatchdog();
    tgtest::NotifyMessage m;
    EXPECT_FALSE(socket_.next(&m, 100));
}

} // namespace
