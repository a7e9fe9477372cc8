// The accept loop against the system's own limits, natively: running out of
// descriptors, and a peer that vanished without FIN or RST.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <string>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

#include "tests/net/net_support.h"

using namespace nettest;

#ifndef TG_RUNTIME_NEEDS_DESCRIPTORS
#define TG_RUNTIME_NEEDS_DESCRIPTORS 0
#endif

namespace {

class Echo : public MSOCKPROC {
public:
    Echo(MSOCKSRV* server, std::atomic<int>* live) : server_(server), live_(live) { ++*live_; }
    void run() override {
        uint8_t buffer[16];
        size_t got = 0;
        while (receive(buffer, sizeof buffer, &got) && got > 0 && send(buffer, got)) {
        }
        server_->removeProcessor(this);
        std::atomic<int>* live = live_;
        delete this;
        --*live;
    }

private:
    MSOCKSRV* server_;
    std::atomic<int>* live_;
};

class EchoServer : public MSOCKSRV {
public:
    MSOCKPROC* createProcessor(MSOCKSRV* server) override { return new Echo(server, &live); }
    std::atomic<int> live{0};
};

class AcceptLimits : public SocketLayerTest {
protected:
    void TearDown() override {
        server.close();
        server.closeAll();
        EXPECT_TRUE(server.waitStopped(kLongWaitMs));
        EXPECT_TRUE(waitUntil([&] { return server.live.load() == 0; }));
        SocketLayerTest::TearDown();
    }
    uint16_t startListening() {
        server.port = 0;
        EXPECT_TRUE(server.start());
        MSOCKNOTIFY record;
        EXPECT_TRUE(nextNotify(&record));
        EXPECT_EQ(record.kind, uint32_t(NOTIFY_LISTENING));
        return plat::netToHost16(record.localAddress.portNet);
    }
    static int rawClient(uint16_t port, int fd = ::socket(AF_INET, SOCK_STREAM, 0)) {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(port);
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0)
            return -1;
        return fd;
    }
    EchoServer server;
};

// Out of descriptors, accept fails with EMFILE: the failure is logged once
// and waited out, and the waiting clients are served once descriptors are free.
// (An accept that is already blocked holds the descriptor it will return, so
// one client may still get through after the limit bites; the next cannot.)
TEST_F(AcceptLimits, RunningOutOfDescriptorsIsSurvived) {
    if (TG_RUNTIME_NEEDS_DESCRIPTORS)
        GTEST_SKIP() << "the sanitizer runtime fails without descriptors of its own";
    const uint16_t port = startListening();
    int fds[2] = {::socket(AF_INET, SOCK_STREAM, 0), ::socket(AF_INET, SOCK_STREAM, 0)};
    ASSERT_GE(fds[0], 0);
    ASSERT_GE(fds[1], 0);
    rlimit before{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &before), 0);
    rlimit low = before;
    low.rlim_cur = 256;
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &low), 0);
    std::vector<int> fillers;
    for (int fd; (fd = ::dup(0)) >= 0;)
        fillers.push_back(fd);
    ASSERT_EQ(errno, EMFILE);
    for (int fd : fds) {
        ASSERT_GE(rawClient(port, fd), 0) << "connect needs no descriptor";
        ASSERT_EQ(::send(fd, "ab", 2, 0), 2);
    }
    MSOCKNOTIFY record;
    ASSERT_TRUE(nextNotify(&record));
    EXPECT_EQ(record.kind, uint32_t(NOTIFY_ERROR));
    EXPECT_EQ(record.code, 10024u);
    plat::sleepMs(5 * MSOCKSRV::kAcceptPauseMs); // several failing tries
    EXPECT_FALSE(fetchNotify(&record)) << "one log line for the whole run of failures";
    EXPECT_TRUE(server.loopActive());
    EXPECT_LE(server.live.load(), 1);

    for (int fd : fillers)
        ::close(fd);
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &before), 0);
    for (int fd : fds) {
        char reply[4] = {};
        ASSERT_EQ(::recv(fd, reply, sizeof reply, 0), 2) << "served once descriptors came back";
        EXPECT_EQ(std::string(reply, 2), "ab");
        ::close(fd);
    }
}

// A peer whose socket vanished without a word (closed in repair mode: no FIN,
// no RST) is found by the keep-alive probe, and the connection ends.
TEST_F(AcceptLimits, VanishedPeerIsReapedByKeepAlive) {
    server.keepAliveIdleMs = 1000;
    server.keepAliveIntervalMs = 1000;
    server.keepAliveCount = 2;
    const uint16_t port = startListening();
    const int client = rawClient(port);
    ASSERT_GE(client, 0);
    ASSERT_TRUE(waitUntil([&] { return server.live.load() == 1; }));
    int on = 1;
    if (setsockopt(client, IPPROTO_TCP, TCP_REPAIR, &on, sizeof on) != 0) {
        ::close(client);
        GTEST_SKIP() << "closing without FIN needs CAP_NET_ADMIN";
    }
    ::close(client);
    EXPECT_TRUE(waitUntil([&] { return server.live.load() == 0; }))
        << "the connection of the vanished peer is still there";
}

} // namespace
