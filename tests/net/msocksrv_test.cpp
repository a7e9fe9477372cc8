#include <atomic>
#include <thread>

#include "net_support.h"
#include "tests/support/ipv6_loopback.h"

using namespace nettest;

namespace {

constexpr uint32_t kWsaEaddrinuse = 10048;

class TestServer;

// Echoes what it receives until its socket fails or the peer closes, then
// removes itself from the server and destroys itself, as a centre client does.
class EchoProcessor : public MSOCKPROC {
public:
    EchoProcessor(MSOCKSRV* server, std::atomic<int>* live, bool quit)
        : server_(server), live_(live), quitAtOnce_(quit) {
        live_->fetch_add(1);
    }
    // One whose thread never started is destroyed by the accept loop.
    ~EchoProcessor() override {
        if (!ran_)
            live_->fetch_sub(1);
    }

    void run() override {
        ran_ = true;
        uint8_t buffer[64];
        size_t got = 0;
        while (!quitAtOnce_ && receive(buffer, sizeof buffer, &got) && got > 0) {
            if (!send(buffer, got))
                break;
        }
        server_->removeProcessor(this);
        std::atomic<int>* live = live_;
        delete this;
        // Last: the base destructor still closes the socket under the layer's
        // lock, so the test may clean the layer up only after this.
        live->fetch_sub(1);
    }

private:
    MSOCKSRV* server_;
    std::atomic<int>* live_;
    bool quitAtOnce_;
    bool ran_ = false;
};

class TestServer : public MSOCKSRV {
public:
    enum class Make { Echo, QuitAtOnce, Null };

    MSOCKPROC* createProcessor(MSOCKSRV* server) override {
        EXPECT_EQ(server, this);
        made.fetch_add(1);
        if (make == Make::Null)
            return nullptr;
        return new EchoProcessor(server, &live, make == Make::QuitAtOnce);
    }

    bool listEmpty() {
        lockSockets();
        bool empty = processors.first == nullptr && processors.last == nullptr;
        unlockSockets();
        return empty;
    }

    std::atomic<int> live{0};
    std::atomic<int> made{0};
    std::atomic<Make> make{Make::Echo};
};

class ServerTest : public SocketLayerTest {
protected:
    void TearDown() override {
        server.close();
        server.closeAll();
        EXPECT_TRUE(server.waitStopped(kLongWaitMs));
        EXPECT_TRUE(waitUntil([&] { return server.live.load() == 0; }));
        SocketLayerTest::TearDown();
    }

    // Starts the server on a system-chosen port; returns the port.
    uint16_t startListening() {
        server.port = 0;
        EXPECT_TRUE(server.start());
        MSOCKNOTIFY record;
        EXPECT_TRUE(nextNotify(&record));
        EXPECT_EQ(record.kind, uint32_t(NOTIFY_LISTENING));
        EXPECT_EQ(record.localAddress.family, 2);
        EXPECT_EQ(record.localAddress.addrNet, 0u);
        return plat::netToHost16(record.localAddress.portNet);
    }

    bool connectClient(MSOCKET& client, uint16_t port) {
        return client.createStream() &&
               plat::socketConnect(client.currentHandle(), loopbackNet(), port);
    }

    // The loop's last record after a close: NOTIFY_STOPPED, with no error
    // before it (the cancelled accept is the stop) and nothing after it.
    void expectStopSequence() {
        MSOCKNOTIFY record;
        ASSERT_TRUE(nextNotify(&record));
        EXPECT_EQ(record.kind, uint32_t(NOTIFY_STOPPED));
        EXPECT_TRUE(isZeroAddress(record.localAddress));
        ASSERT_TRUE(server.waitStopped(kLongWaitMs));
        EXPECT_FALSE(fetchNotify(&record));
    }

    static bool isZeroAddress(const plat::SockAddr16& a) {
        return a.family == 0 && a.portNet == 0 && a.addrNet == 0;
    }

    TestServer server;
};

} // namespace

// The accept that close() cancels is the orderly stop: its 10004 is kept as
// the server's last error but not posted, so a clean stop logs no error.
TEST_F(ServerTest, CloseFromAnotherThreadStopsWithoutAnError) {
    // A loop held up before its accept stops the same way but has no accept
    // to cancel, hence no 10004: such a round is run again, with more time.
    for (uint32_t round = 0; round < 4; ++round) {
        SCOPED_TRACE(round);
        startListening();
        EXPECT_TRUE(server.loopActive());
        // Let the loop block in accept (from NOTIFY_LISTENING it is a few steps).
        plat::sleepMs(200u << round);
        std::thread closer([&] { server.close(); });
        closer.join();
        MSOCKNOTIFY record;
        ASSERT_TRUE(nextNotify(&record));
        EXPECT_EQ(record.kind, uint32_t(NOTIFY_STOPPED));
        ASSERT_TRUE(server.waitStopped(kLongWaitMs));
        EXPECT_FALSE(fetchNotify(&record));
        EXPECT_FALSE(server.isOpen());
        if (server.lastError == 10004u)
            break;
    }
    EXPECT_EQ(server.lastError, 10004u);
}

TEST_F(ServerTest, PortTakenEndsWithErrorAndOpenSocketThenRestarts) {
    Listener blocker;
    ASSERT_TRUE(blocker.open(/*anyAddress=*/true));
    server.port = blocker.port;
    ASSERT_TRUE(server.start());
    MSOCKNOTIFY record;
    ASSERT_TRUE(nextNotify(&record));
    EXPECT_EQ(record.kind, uint32_t(NOTIFY_ERROR));
    EXPECT_EQ(record.code, kWsaEaddrinuse);
    ASSERT_TRUE(server.waitStopped(kLongWaitMs));
    EXPECT_TRUE(server.isOpen()) << "the socket stays open after a failed bind";
    EXPECT_EQ(server.lastError, kWsaEaddrinuse);
    EXPECT_FALSE(fetchNotify(&record)) << "no NOTIFY_STOPPED after a failed bind";

    // Started again without close, the new loop refuses to replace the open
    // socket; after close it makes a new one and listens.
    ASSERT_TRUE(server.start());
    ASSERT_TRUE(nextNotify(&record));
    EXPECT_EQ(record.kind, uint32_t(NOTIFY_ERROR));
    ASSERT_TRUE(server.waitStopped(kLongWaitMs));
    EXPECT_FALSE(fetchNotify(&record));

    blocker.close();
    server.close();
    ASSERT_TRUE(server.start());
    ASSERT_TRUE(nextNotify(&record));
    EXPECT_EQ(record.kind, uint32_t(NOTIFY_LISTENING));
    EXPECT_EQ(plat::netToHost16(record.localAddress.portNet), server.port);
    server.close();
    expectStopSequence();
}

TEST_F(ServerTest, StartWhileTheLoopRunsIsRefused) {
    startListening();
    EXPECT_FALSE(server.start());
    server.close();
    expectStopSequence();
    ASSERT_TRUE(server.waitStopped(kLongWaitMs));
    startListening(); // the same object starts again with a new socket
}

TEST_F(ServerTest, ProcessorsServeClientsUntilCloseAll) {
    uint16_t port = startListening();
    MSOCKET a, b;
    ASSERT_TRUE(connectClient(a, port));
    ASSERT_TRUE(connectClient(b, port));
    for (MSOCKET* c : {&a, &b}) {
        ASSERT_TRUE(c->send("ping", 4));
        uint8_t buffer[8] = {};
        size_t got = 0;
        ASSERT_TRUE(c->receive(buffer, sizeof buffer, &got));
        EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), got), "ping");
    }
    EXPECT_EQ(server.live.load(), 2);
    EXPECT_FALSE(server.listEmpty());

    // closeAll takes them off the list and closes their sockets; each then
    // ends by itself, and its own removeProcessor finds it already off.
    server.closeAll();
    EXPECT_TRUE(server.listEmpty());
    ASSERT_TRUE(waitUntil([&] { return server.live.load() == 0; }));
    for (MSOCKET* c : {&a, &b}) {
        uint8_t buffer[8];
        size_t got = 99;
        bool ok = c->receive(buffer, sizeof buffer, &got);
        EXPECT_TRUE(!ok || got == 0) << "the centre side is closed";
    }
    server.closeAll(); // on an empty list: nothing
    EXPECT_TRUE(server.isOpen()) << "closeAll leaves the listening socket";
}

TEST_F(ServerTest, ProcessorThatEndsAtOnceLeavesNoTraceOnTheList) {
    server.make = TestServer::Make::QuitAtOnce;
    uint16_t port = startListening();
    for (int i = 0; i < 5; ++i) {
        MSOCKET c;
        ASSERT_TRUE(connectClient(c, port));
        uint8_t buffer[8];
        size_t got = 99;
        bool ok = c.receive(buffer, sizeof buffer, &got);
        EXPECT_TRUE(!ok || got == 0);
    }
    ASSERT_TRUE(waitUntil([&] { return server.made.load() == 5 && server.live.load() == 0; }));
    EXPECT_TRUE(server.listEmpty());
}

TEST_F(ServerTest, NullProcessorClosesTheConnectionAndTheLoopGoesOn) {
    server.make = TestServer::Make::Null;
    uint16_t port = startListening();
    MSOCKET c;
    ASSERT_TRUE(connectClient(c, port));
    uint8_t buffer[8];
    size_t got = 99;
    bool ok = c.receive(buffer, sizeof buffer, &got);
    EXPECT_TRUE(!ok || got == 0);
    EXPECT_EQ(server.made.load(), 1);

    server.make = TestServer::Make::Echo;
    MSOCKET d;
    ASSERT_TRUE(connectClient(d, port));
    ASSERT_TRUE(d.send("x", 1));
    ASSERT_TRUE(d.receive(buffer, sizeof buffer, &got));
    EXPECT_EQ(got, 1u);
}

TEST_F(ServerTest, StopWithConnectedClients) {
    uint16_t port = startListening();
    MSOCKET a;
    ASSERT_TRUE(connectClient(a, port));
    ASSERT_TRUE(waitUntil([&] { return server.live.load() == 1; }));
    server.close();
    expectStopSequence(); // before closeAll, whose processors may post errors of their own
    EXPECT_EQ(server.live.load(), 1) << "closing the server leaves its processors running";
    server.closeAll();
    EXPECT_TRUE(waitUntil([&] { return server.live.load() == 0; }));
    EXPECT_TRUE(server.listEmpty());
}

// A stop with a client connected leaves the centre's side of that connection
// in TIME_WAIT on the port; the next server binds it all the same. A second
// live server on the same port is still refused.
TEST_F(ServerTest, RestartAfterTheCentreClosedAClientRebindsThePort) {
    const uint16_t port = startListening();
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        MSOCKET client;
        ASSERT_TRUE(connectClient(client, port));
        ASSERT_TRUE(client.send("x", 1));
        uint8_t buffer[8];
        size_t got = 0;
        ASSERT_TRUE(client.receive(buffer, sizeof buffer, &got));
        server.close();
        server.closeAll(); // the centre closes first: its side lingers
        ASSERT_TRUE(client.receive(buffer, sizeof buffer, &got));
        EXPECT_EQ(got, 0u);
        client.close();
        expectStopSequence();
        ASSERT_TRUE(waitUntil([&] { return server.live.load() == 0; }));

        server.port = port;
        ASSERT_TRUE(server.start());
        MSOCKNOTIFY record;
        ASSERT_TRUE(nextNotify(&record));
        ASSERT_EQ(record.kind, uint32_t(NOTIFY_LISTENING)) << "code " << record.code;
        EXPECT_EQ(server.waitListenOutcome(kLongWaitMs), MSOCKSRV::LISTEN_UP);
    }
    TestServer second;
    second.port = port;
    ASSERT_TRUE(second.start());
    EXPECT_EQ(second.waitListenOutcome(kLongWaitMs), MSOCKSRV::LISTEN_FAILED);
    // In use (10048), or denied (10013) where Winsock's exclusive holder refuses it.
    EXPECT_TRUE(second.listenError() == kWsaEaddrinuse || second.listenError() == 10013u)
        << second.listenError();
    ASSERT_TRUE(second.waitStopped(kLongWaitMs));
    second.close();
    MSOCKNOTIFY record;
    ASSERT_TRUE(nextNotify(&record));
    EXPECT_EQ(record.code, second.listenError());
}

// With retries on, a taken port is tried again after each pause; the failure
// is posted once, and the server listens as soon as the port is free.
TEST_F(ServerTest, RetryingServerPostsItsFailureOnceAndListensWhenThePortIsFree) {
    Listener blocker;
    ASSERT_TRUE(blocker.open(/*anyAddress=*/true));
    server.port = blocker.port;
    server.listenRetryMs = 50;
    ASSERT_TRUE(server.start());
    EXPECT_EQ(server.waitListenOutcome(kLongWaitMs), MSOCKSRV::LISTEN_FAILED);
    MSOCKNOTIFY record;
    ASSERT_TRUE(nextNotify(&record));
    EXPECT_EQ(record.kind, uint32_t(NOTIFY_ERROR));
    EXPECT_EQ(record.code, kWsaEaddrinuse);
    plat::sleepMs(400); // several more tries
    EXPECT_TRUE(server.loopActive());
    EXPECT_FALSE(fetchNotify(&record)) << "the same failure is posted once";
    blocker.close();
    ASSERT_TRUE(nextNotify(&record));
    EXPECT_EQ(record.kind, uint32_t(NOTIFY_LISTENING));
    EXPECT_EQ(server.listenState(), MSOCKSRV::LISTEN_UP);

    // Closing stops a server in its pause as well.
    Listener second;
    ASSERT_TRUE(second.open(true));
    TestServer waiting;
    waiting.port = second.port;
    waiting.listenRetryMs = 60000;
    ASSERT_TRUE(waiting.start());
    EXPECT_EQ(waiting.waitListenOutcome(kLongWaitMs), MSOCKSRV::LISTEN_FAILED);
    waiting.close();
    EXPECT_TRUE(waiting.waitStopped(kLongWaitMs));
    while (fetchNotify(&record)) {
    }
}

// A client that sends nothing for longer than the idle limit is closed; one
// that keeps asking is not, and once it falls quiet it is closed as well.
TEST_F(ServerTest, IdleConnectionIsClosedAfterTheLimitABusyOneIsNot) {
    constexpr uint32_t kLimitMs = 1500;
    server.idleLimitMs = kLimitMs;
    server.keepAliveIdleMs = 1000;
    server.keepAliveIntervalMs = 1000;
    server.keepAliveCount = 3;
    const uint16_t port = startListening();
    MSOCKET idle, busy;
    // Taken before the connect: the idle client's receive time-out may start
    // well before a slow second connect ends.
    const uint64_t start = plat::monotonicMs();
    ASSERT_TRUE(connectClient(idle, port));
    ASSERT_TRUE(connectClient(busy, port));
    auto ask = [&busy] {
        uint8_t buffer[4];
        size_t got = 0;
        return busy.send("p", 1) && busy.receive(buffer, sizeof buffer, &got) && got == 1;
    };
    bool idleGone = false;
    while (!idleGone && plat::monotonicMs() - start < kLongWaitMs) {
        ASSERT_TRUE(ask()) << "a client asking every 50 ms is kept";
        idleGone = server.live.load() == 1;
        plat::sleepMs(50);
    }
    ASSERT_TRUE(idleGone);
    EXPECT_GE(plat::monotonicMs() - start, kLimitMs - 100) << "not before its limit";
    uint8_t buffer[4];
    size_t got = 99;
    bool ok = idle.receive(buffer, sizeof buffer, &got);
    EXPECT_TRUE(!ok || got == 0) << "the idle client was closed";
    EXPECT_TRUE(ask());
    EXPECT_TRUE(waitUntil([&] { return server.live.load() == 0; })) << "quiet now: closed too";
    MSOCKNOTIFY record;
    bool timedOut = false;
    while (fetchNotify(&record))
        timedOut = timedOut || (record.kind == NOTIFY_ERROR && record.code == 10060u);
    EXPECT_TRUE(timedOut) << "an idle receive ends as timed out";
}

TEST(AcceptErrors, TransientFailuresAreTheResourceAndPendingConnectionOnes) {
    for (uint32_t code : {10024u, 10053u, 10054u, 10055u})
        EXPECT_TRUE(transientAcceptError(code)) << code;
    for (uint32_t code : {0u, 10004u, 10009u, 10022u, 10038u, 10048u, 10093u})
        EXPECT_FALSE(transientAcceptError(code)) << code;
}

namespace {

// Tells the client its address as the server's side of the connection sees
// it, then waits for the client to close.
class PeerTeller : public MSOCKPROC {
public:
    PeerTeller(MSOCKSRV* server, std::atomic<int>* live) : server_(server), live_(live) {
        live_->fetch_add(1);
    }
    void run() override {
        plat::SockAddr16 local = {}, peer = {};
        names(&local, &peer);
        char text[plat::kAddressTextSize];
        plat::addressToText(peer, text);
        send(text, std::strlen(text));
        uint8_t buffer[8];
        size_t got = 0;
        while (receive(buffer, sizeof buffer, &got) && got > 0) {
        }
        server_->removeProcessor(this);
        std::atomic<int>* live = live_;
        delete this;
        live->fetch_sub(1);
    }

private:
    MSOCKSRV* server_;
    std::atomic<int>* live_;
};

class PeerServer : public MSOCKSRV {
public:
    MSOCKPROC* createProcessor(MSOCKSRV* server) override { return new PeerTeller(server, &live); }
    std::atomic<int> live{0};
};

class DualStackTest : public SocketLayerTest {
protected:
    void SetUp() override {
        SocketLayerTest::SetUp();
        if (!tgtest::ipv6LoopbackUsable())
            GTEST_SKIP() << tgtest::kNoIpv6Loopback;
    }
    void TearDown() override {
        server.close();
        server.closeAll();
        EXPECT_TRUE(server.waitStopped(kLongWaitMs));
        EXPECT_TRUE(waitUntil([&] { return server.live.load() == 0; }));
        SocketLayerTest::TearDown();
    }

    uint16_t startListening(uint16_t wantFamily) {
        server.port = 0;
        EXPECT_TRUE(server.start());
        MSOCKNOTIFY record;
        EXPECT_TRUE(nextNotify(&record));
        EXPECT_EQ(record.kind, uint32_t(NOTIFY_LISTENING));
        EXPECT_EQ(record.localAddress.family, wantFamily);
        return plat::netToHost16(record.localAddress.portNet);
    }

    // What the server says the client's address is; "" when no connection.
    std::string peerSeen(const plat::SockAddr16& to) {
        MSOCKET client;
        if (!client.createStream(to.family) || !plat::socketConnectTo(client.currentHandle(), to))
            return "";
        char buffer[plat::kAddressTextSize] = {};
        size_t got = 0;
        if (!client.receive(buffer, sizeof buffer - 1, &got))
            return "";
        return std::string(buffer, got);
    }

    PeerServer server;
};

} // namespace

TEST_F(DualStackTest, ServesIpv6AndNamesIpv4ClientsByTheirDottedAddress) {
    server.dualStack = true;
    const uint16_t port = startListening(plat::kFamilyIpv6);
    EXPECT_EQ(peerSeen(tgtest::ipv6Loopback(port)), "::1");
    // Not ::ffff:127.0.0.1: the reader rule and the log compare dotted IPv4.
    EXPECT_EQ(peerSeen(plat::ipv4Address(loopbackNet(), port)), "127.0.0.1");
}

TEST_F(DualStackTest, BoundToAnIpv4AddressItStaysIpv4Only) {
    server.dualStack = true;
    server.bindAddressNet = loopbackNet();
    const uint16_t port = startListening(plat::kFamilyIpv4);
    EXPECT_EQ(peerSeen(plat::ipv4Address(loopbackNet(), port)), "127.0.0.1");
    EXPECT_EQ(peerSeen(tgtest::ipv6Loopback(port)), "");
}
