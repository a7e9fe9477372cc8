// tgsms run under a service manager: the notify protocol read from a socket
// of the test's own (NOTIFY_SOCKET), directly on tg500sim's pseudo-terminal.
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

#include "platform/system.h"
#include "tests/support/harness.h"
#include "tests/support/posix/notify_socket.h"
#include "tests/support/posix/sim_process.h"

namespace fs = std::filesystem;
using tgtest::DaemonProcess;
using tgtest::NotifyMessage;
using tgtest::NotifySocket;
using tgtest::SimProcess;

namespace {

const std::string kSms = std::string(TG_BINARY_DIR) + "/smsadmin/tgsms/tgsms";

class RunNotify : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(notify_.ok()); }

    bool waitStatus(const std::string& prefix, int timeoutMs, std::string* status = nullptr) {
        const uint64_t until = plat::monotonicMs() + uint64_t(timeoutMs);
        NotifyMessage m;
        while (plat::monotonicMs() < until) {
            run_.readOut();
            std::string v;
            if (notify_.next(&m, 200) && m.field("STATUS", &v) && v.rfind(prefix, 0) == 0) {
                if (status != nullptr)
                    *status = v;
                return true;
            }
        }
        return false;
    }
    int countWatchdog(int forMs) {
        int pings = 0;
        const uint64_t until = plat::monotonicMs() + uint64_t(forMs);
        NotifyMessage m;
        while (plat::monotonicMs() < until) {
            run_.readOut();
            if (notify_.next(&m, 50) && m.field("WATCHDOG"))
                ++pings;
        }
        return pings;
    }
    std::string seen() const {
        std::string text;
        for (const auto& m : notify_.all())
            text += "[" + m.text + "] ";
        return text;
    }

    tgtest::TempDir dir_;
    NotifySocket notify_;
    DaemonProcess run_;
};

TEST_F(RunNotify, ReadyWithTheStoreOpenStatusOfTheLineWatchdogAndStop) {
    const std::string link = dir_.file("ttyGATEWAY");
    SimProcess::Options o;
    o.link = link;
    auto sim = std::make_unique<SimProcess>();
    ASSERT_TRUE(sim->start(o)) << sim->error();
    ASSERT_TRUE(run_.start({kSms, "--settings", dir_.file("t.cfg"), "run", "--direct", link},
                           dir_.path(),
                           {"NOTIFY_SOCKET=" + notify_.address(), "WATCHDOG_USEC=1000000"}));

    std::vector<NotifyMessage> before;
    ASSERT_TRUE(notify_.waitFor("READY", "1", 20000, &before)) << run_.err() << seen();
    EXPECT_TRUE(fs::exists(dir_.file("RXHDR.SMS")));
    EXPECT_EQ(before.back().sender, run_.pid());
    std::string status;
    ASSERT_TRUE(before.back().field("STATUS", &status));
    if (status != "gateway connected on " + link) {
        EXPECT_EQ(status, "not connected");
        EXPECT_TRUE(waitStatus("gateway connected on " + link, 20000)) << seen();
    }

    // A ping every 500 ms while the loop turns; none while it stands still.
    EXPECT_GE(countWatchdog(2500), 3) << seen();
    ASSERT_EQ(::kill(run_.pid(), SIGSTOP), 0);
    plat::sleepMs(200);
    NotifyMessage m;
    while (notify_.next(&m, 0)) {
    }
    EXPECT_EQ(countWatchdog(2000), 0) << seen();
    ASSERT_EQ(::kill(run_.pid(), SIGCONT), 0);
    EXPECT_GE(countWatchdog(2000), 1) << seen();

    // The line lost (the adapter pulled) and back.
    ASSERT_EQ(::kill(sim->pid(), SIGKILL), 0);
    ::unlink(link.c_str());
    ASSERT_TRUE(waitStatus("gateway line lost: ", 20000, &status)) << seen();
    EXPECT_EQ(status, "gateway line lost: Input/output error");
    sim.reset();
    SimProcess second;
    ASSERT_TRUE(second.start(o)) << second.error();
    EXPECT_TRUE(waitStatus("gateway connected on " + link, 20000)) << seen();

    ASSERT_EQ(::kill(run_.pid(), SIGTERM), 0);
    EXPECT_TRUE(notify_.waitFor("STOPPING", "1", 20000, nullptr)) << seen();
    EXPECT_EQ(run_.wait(40000), 0) << run_.err();
    for (const auto& message : notify_.all())
        EXPECT_EQ(message.sender, run_.pid()) << message.text;
}

} // namespace
