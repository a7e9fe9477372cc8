#include <atomic>
#include <thread>

#include "net_support.h"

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

    // The loop's last records: NOTIFY_ERROR from the failing accept, then
    // NOTIFY_STOPPED. When the close came before the loop reached accept
    // there is no error, but never anything after NOTIFY_STOPPED.
    void expectStopSequence(bool requireError = false) {
        MSOCKNOTIFY record;
        ASSERT_TRUE(nextNotify(&record));
        if (record.kind == NOTIFY_ERROR || requireError) {
            EXPECT_EQ(record.kind, uint32_t(NOTIFY_ERROR)) << "the failing accept";
            EXPECT_NE(record.code, 0u);
            ASSERT_TRUE(nextNotify(&record));
        }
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

TEST_F(ServerTest, CloseFromAnotherThreadGivesErrorThenStopped) {
    startListening();
    EXPECT_TRUE(server.loopActive());
    // Let the loop block in accept (from NOTIFY_LISTENING it is a few steps).
    plat::sleepMs(200);
    std::thread closer([&] { server.close(); });
    closer.join();
    expectStopSequence(/*requireError=*/true);
    EXPECT_FALSE(server.isOpen());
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
