// tgsms run under a service manager: the notify protocol read from a socket
// of the test's own (NOTIFY_SOCKET), directly on tg500sim's pseudo-terminal.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <csignal>
#include <filesystem>
#include <memory>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

#include "centre/settings.h"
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
const std::string kServer = std::string(TG_BINARY_DIR) + "/centre/tgserver/tgserver";

// A free loopback port (looked up, not held).
int freePort() {
    const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof a;
    // The port in a is left zero, so bind lets the kernel choose a free one, and getsockname then
    // writes that choice back into a.
    const bool ok = s >= 0 && ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
                    ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &size) == 0;
    if (s >= 0)
        ::close(s);
    // The port comes back in network byte order, hence ntohs. A failure of any of the three calls
    // gives -1, which the caller rejects by asking for a port above 0.
    return ok ? ntohs(a.sin_port) : -1;
}

// Each test starts tgsms with the address of notify_ in its environment, then disturbs what it is
// connected to and checks the messages that arrive. Both waiting helpers consume messages as they
// go, so a status passed over by one wait cannot satisfy a later one.
class RunNotify : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(notify_.ok()); }

    // Waits for a message whose STATUS begins with prefix and, if asked, hands back the whole
    // status. The clock is checked only between reads, so the wait can end a little after
    // timeoutMs.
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
    // Counts for the whole of forMs with no early return, which lets a result of 0 show silence.
    // Messages without WATCHDOG are dropped here, status changes included.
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
    // Streamed into the assertions, so the text is built only when one fails.
    std::string seen() const {
        std::string text;
        for (const auto& m : notify_.all())
            text += "[" + m.text + "] ";
        return text;
    }

    // Members are destroyed in reverse order: run_ goes first, while its socket and directory
    // still exist.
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
    // WATCHDOG_USEC is in microseconds, so this is one second; pings at half of it give about five
    // in the 2500 ms window below, of which three are enough.
    ASSERT_TRUE(run_.start({kSms, "--settings", dir_.file("t.cfg"), "run", "--direct", link},
                           dir_.path(),
                           {"NOTIFY_SOCKET=" + notify_.address(), "WATCHDOG_USEC=1000000"}));

    std::vector<NotifyMessage> before;
    ASSERT_TRUE(notify_.waitFor("READY", "1", 20000, &before)) << run_.err() << seen();
    EXPECT_TRUE(fs::exists(dir_.file("RXHDR.SMS")));
    EXPECT_EQ(before.back().sender, run_.pid());
    std::string status;
    ASSERT_TRUE(before.back().field("STATUS", &status));
    // READY may come before or after the line is connected, so both statuses are accepted. The
    // wait is only for the second case: if the connected status came with READY, it is already
    // consumed.
    if (status != "gateway connected on " + link) {
        EXPECT_EQ(status, "not connected");
        EXPECT_TRUE(waitStatus("gateway connected on " + link, 20000)) << seen();
    }

    // A ping every 500 ms while the loop turns; none while it stands still.
    EXPECT_GE(countWatchdog(2500), 3) << seen();
    ASSERT_EQ(::kill(run_.pid(), SIGSTOP), 0);
    plat::sleepMs(200);
    NotifyMessage m;
    // Empties the queue of pings sent before the stop, which would otherwise be counted as sent by
    // the stopped process.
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
    // The same options put the new simulator at the same link path, and tgsms, still running, has
    // to find it again by itself.
    ASSERT_TRUE(second.start(o)) << second.error();
    EXPECT_TRUE(waitStatus("gateway connected on " + link, 20000)) << seen();

    ASSERT_EQ(::kill(run_.pid(), SIGTERM), 0);
    EXPECT_TRUE(notify_.waitFor("STOPPING", "1", 20000, nullptr)) << seen();
    EXPECT_EQ(run_.wait(40000), 0) << run_.err();
    for (const auto& message : notify_.all())
        EXPECT_EQ(message.sender, run_.pid()) << message.text;
}

// As the packaged unit runs it: through the centre on this host, whose
// going away and return the status line follows.
TEST_F(RunNotify, StatusFollowsTheLinkToTheCentre) {
    SimProcess sim;
    ASSERT_TRUE(sim.start()) << sim.error();
    const int port = freePort();
    ASSERT_GT(port, 0);
    CENTRE_SETTINGS cs;
    defaultSettings(&cs);
    cs.changed = 1;
    cs.tcpPort = uint32_t(port);
    std::snprintf(cs.comPort, sizeof cs.comPort, "%s", sim.slavePath().c_str());
    const std::string centreSettings = dir_.file("centre.cfg");
    ASSERT_TRUE(saveSettings(centreSettings, cs));
    ASSERT_TRUE(saveBindAddress(centreSettings, "127.0.0.1"));
    tgtest::TempDir centreDir;
    auto centre = std::make_unique<DaemonProcess>();
    ASSERT_TRUE(centre->start({kServer, "--settings", centreSettings}, centreDir.path(), {}));
    // The centre must be listening before tgsms starts. The text is matched as the server prints
    // it, so rewording that message breaks this wait.
    ASSERT_TRUE(centre->waitForOut("Server spuštěn na portu", 20000)) << centre->err();

    const std::string at = "127.0.0.1:" + std::to_string(port);
    ASSERT_TRUE(run_.start({kSms, "--settings", dir_.file("t.cfg"), "run", "--network", at},
                           dir_.path(), {"NOTIFY_SOCKET=" + notify_.address()}));
    ASSERT_TRUE(notify_.waitFor("READY", "1", 20000, nullptr)) << run_.err() << seen();
    const std::string connected = "connected to the centre at " + at;
    std::string status;
    ASSERT_TRUE(notify_.all().back().field("STATUS", &status));
    // As with the direct line, the link may already be up at READY, and then no further status is
    // awaited.
    if (status != connected) {
        EXPECT_TRUE(waitStatus(connected, 20000)) << seen();
    }

    // SIGKILL gives the centre no chance to say goodbye, so tgsms must notice the loss itself. The
    // exit result is ignored here, unlike at the end.
    ASSERT_EQ(::kill(centre->pid(), SIGKILL), 0);
    centre->wait(20000);
    EXPECT_TRUE(waitStatus("no link to the centre at " + at, 20000)) << seen();
    centre = std::make_unique<DaemonProcess>();
    // The same settings file means the same port, so the address tgsms was given becomes valid
    // again.
    ASSERT_TRUE(centre->start({kServer, "--settings", centreSettings}, centreDir.path(), {}));
    EXPECT_TRUE(waitStatus(connected, 30000)) << seen();

    // tgsms is stopped first, with the centre still up, and each must then exit with 0 on SIGTERM.
    ASSERT_EQ(::kill(run_.pid(), SIGTERM), 0);
    EXPECT_EQ(run_.wait(40000), 0) << run_.err();
    ASSERT_EQ(::kill(centre->pid(), SIGTERM), 0);
    EXPECT_EQ(centre->wait(30000), 0) << centre->err();
}

} // namespace
