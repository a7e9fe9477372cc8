// tgserver under a service manager: the notify protocol read from a socket of
// the test's own (NOTIFY_SOCKET), with tg500sim on a pseudo-terminal as the
// gateway and the real 1.1 s clock.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <csignal>
#include <filesystem>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

#include "centre/settings.h"
#include "net/centre_wire.h"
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

const std::string kServer = std::string(TG_BINARY_DIR) + "/centre/tgserver/tgserver";

// A loopback socket: listening when listen is true, else the port is only
// looked up and the socket closed. Gives the port; *fd keeps a listening one.
int loopbackPort(bool listen, int* fd = nullptr) {
    const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof a;
    if (s < 0 || ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &size) != 0 ||
        (listen && ::listen(s, 4) != 0)) {
        if (s >= 0)
            ::close(s);
        return -1;
    }
    if (listen && fd != nullptr)
        *fd = s;
    else
        ::close(s);
    return ntohs(a.sin_port);
}

int connectTo(int port) {
    const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(uint16_t(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        ::close(s);
        return -1;
    }
    return s;
}

bool connects(int port) {
    const int s = connectTo(port);
    if (s >= 0)
        ::close(s);
    return s >= 0;
}

// Asks the centre for its archive count n times on one connection (each
// request is a log line); false when a request goes unanswered.
bool askCounts(int port, int n) {
    const int s = connectTo(port);
    if (s < 0)
        return false;
    const int on = 1;
    ::setsockopt(s, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    timeval t{10, 0};
    ::setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, &t, sizeof t);
    uint8_t request[wire::MAX_REQUEST];
    const size_t length = wire::buildCountRequest(request);
    bool ok = true;
    for (int i = 0; i < n && ok; ++i) {
        uint8_t reply[wire::MAX_REPLY];
        uint32_t count = 0;
        ok = ::send(s, request, length, MSG_NOSIGNAL) == ssize_t(length);
        size_t got = 0;
        while (ok && got < wire::COUNT_REPLY_SIZE) {
            const ssize_t r = ::recv(s, reply + got, sizeof reply - got, 0);
            ok = r > 0;
            got += ok ? size_t(r) : 0;
        }
        ok = ok && wire::countReplyOk(reply, got, &count);
    }
    ::close(s);
    return ok;
}

class DaemonNotify : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(notify_.ok());
        // The settings hold a COM port name of 31 characters at most.
        link_ = "/tmp/tg-notify-" + std::to_string(::getpid());
        settings_ = temp_.file("tgserver.cfg");
    }
    void writeSettings(int port) {
        CENTRE_SETTINGS s;
        defaultSettings(&s);
        s.changed = 1;
        s.tcpPort = uint32_t(port);
        std::snprintf(s.comPort, sizeof s.comPort, "%s", link_.c_str());
        std::snprintf(s.readClient, sizeof s.readClient, "127.0.0.1");
        ASSERT_TRUE(saveSettings(settings_, s));
        ASSERT_TRUE(saveBindAddress(settings_, "127.0.0.1"));
    }
    bool startCentre(DaemonProcess& centre, std::vector<std::string> env = {}, int pipeBytes = 0) {
        env.push_back("NOTIFY_SOCKET=" + notify_.address());
        return centre.start({kServer, "--settings", settings_}, temp_.path(), env, pipeBytes);
    }
    // Messages until a STATUS= that begins with prefix.
    bool waitStatus(const std::string& prefix, int timeoutMs, std::string* status = nullptr) {
        const uint64_t until = plat::monotonicMs() + uint64_t(timeoutMs);
        NotifyMessage m;
        while (plat::monotonicMs() < until) {
            std::string v;
            if (notify_.next(&m, 200) && m.field("STATUS", &v) && v.rfind(prefix, 0) == 0) {
                if (status != nullptr)
                    *status = v;
                return true;
            }
        }
        return false;
    }
    int countWatchdog(int forMs, DaemonProcess* readingOut) {
        int pings = 0;
        const uint64_t until = plat::monotonicMs() + uint64_t(forMs);
        NotifyMessage m;
        while (plat::monotonicMs() < until) {
            if (readingOut != nullptr)
                readingOut->readOut();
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

    void TearDown() override { ::unlink(link_.c_str()); }

    tgtest::TempDir temp_;
    NotifySocket notify_;
    std::string link_, settings_;
};

TEST_F(DaemonNotify, ReadyOnceListeningThenTheLineReloadAndStop) {
    SimProcess::Options o;
    o.link = link_;
    auto sim = std::make_unique<SimProcess>();
    ASSERT_TRUE(sim->start(o)) << sim->error();
    const int port = loopbackPort(false);
    ASSERT_GT(port, 0);
    writeSettings(port);
    DaemonProcess centre;
    ASSERT_TRUE(startCentre(centre));

    std::vector<NotifyMessage> before;
    ASSERT_TRUE(notify_.waitFor("READY", "1", 20000, &before)) << centre.err() << seen();
    // At once: the port takes connections and the archive is open.
    EXPECT_TRUE(connects(port));
    EXPECT_TRUE(fs::exists(temp_.file("TGCENTR.SMS")));
    EXPECT_EQ(before.back().sender, centre.pid());
    std::string status;
    ASSERT_TRUE(before.back().field("STATUS", &status)) << seen();
    EXPECT_EQ(status, "gateway connected on " + link_);

    // The gateway's line goes away (the adapter pulled) and comes back.
    ASSERT_EQ(::kill(sim->pid(), SIGKILL), 0);
    ::unlink(link_.c_str());
    ASSERT_TRUE(waitStatus("gateway line lost: ", 20000, &status)) << seen();
    EXPECT_EQ(status, "gateway line lost: Input/output error");
    sim.reset();
    SimProcess second;
    ASSERT_TRUE(second.start(o)) << second.error();
    ASSERT_TRUE(waitStatus("gateway connected on " + link_, 20000)) << seen();

    // A reload between RELOADING=1 and READY=1, serving after it.
    ASSERT_EQ(::kill(centre.pid(), SIGHUP), 0);
    ASSERT_TRUE(notify_.waitFor("RELOADING", "1", 20000, nullptr)) << seen();
    std::vector<NotifyMessage> reload;
    ASSERT_TRUE(notify_.waitFor("READY", "1", 20000, &reload)) << seen();
    EXPECT_TRUE(connects(port));
    ASSERT_TRUE(reload.back().field("STATUS", &status));
    EXPECT_EQ(status, "gateway connected on " + link_);

    ASSERT_EQ(::kill(centre.pid(), SIGTERM), 0);
    EXPECT_TRUE(notify_.waitFor("STOPPING", "1", 20000, nullptr)) << seen();
    EXPECT_EQ(centre.wait(30000), 0) << centre.err();
    for (const auto& m : notify_.all())
        EXPECT_EQ(m.sender, centre.pid()) << m.text;
}

TEST_F(DaemonNotify, NeverReadyWhenTheServerCannotListen) {
    int taken = -1;
    const int port = loopbackPort(true, &taken);
    ASSERT_GT(port, 0);
    writeSettings(port);
    DaemonProcess centre;
    ASSERT_TRUE(startCentre(centre));
    EXPECT_EQ(centre.wait(30000), 1) << centre.err();
    ::close(taken);
    NotifyMessage m;
    while (notify_.next(&m, 200)) {
    }
    for (const auto& message : notify_.all())
        EXPECT_FALSE(message.field("READY")) << seen();
    EXPECT_NE(centre.err().find("cannot listen on TCP port " + std::to_string(port)),
              std::string::npos)
        << centre.err();
}

// The watchdog hears from the main loop while it turns, and not while it is
// stuck: here on its log output, a pipe that nobody reads (a stalled journal),
// while the rest of the daemon still takes connections.
TEST_F(DaemonNotify, WatchdogPingsWhileServingAndNoneWhileTheMainLoopIsStuck) {
    SimProcess::Options o;
    o.link = link_;
    SimProcess sim;
    ASSERT_TRUE(sim.start(o)) << sim.error();
    const int port = loopbackPort(false);
    writeSettings(port);
    DaemonProcess centre;
    // A ping every 500 ms.
    ASSERT_TRUE(startCentre(centre, {"WATCHDOG_USEC=1000000"}, 4096));
    ASSERT_TRUE(notify_.waitFor("READY", "1", 20000, nullptr)) << centre.err() << seen();
    EXPECT_GE(countWatchdog(2500, &centre), 3) << seen();

    // Log lines beyond what the pipe and the daemon's buffers hold: its next
    // write blocks. Many connections, since a connection's routine request
    // lines beyond a few a second are summarised (its connect and disconnect
    // lines never are).
    for (int i = 0; i < 400; ++i)
        ASSERT_TRUE(askCounts(port, 3)) << i;
    plat::sleepMs(1500);
    NotifyMessage m;
    while (notify_.next(&m, 0)) {
    }
    EXPECT_EQ(countWatchdog(3000, nullptr), 0) << seen();
    // Not the whole process: only its main loop. Requests are still answered.
    EXPECT_TRUE(askCounts(port, 3));

    // Read again: the loop turns and pings.
    EXPECT_GE(countWatchdog(3000, &centre), 1) << seen();
    EXPECT_NE(centre.out().find("Čtení počtu SMS"), std::string::npos);
    ASSERT_EQ(::kill(centre.pid(), SIGTERM), 0);
    EXPECT_EQ(centre.wait(30000), 0) << centre.err();
}

} // namespace
