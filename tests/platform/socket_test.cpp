/*
 * Exercises the socket layer over real loopback TCP connections, with no outside network needed.
 * The fixture starts the socket system for each test, records the sockets its helpers create and
 * closes them before shutting the system down. The tests go from plain exchange and error codes to
 * the handle rules: a closed handle stays dead, its value is not issued again, and closing it
 * releases a thread blocked on it. Those last cases run blockOnSocket on a second thread and talk
 * to it through a Blocked record. Byte order, address text and error text are checked without the
 * fixture.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/socket.h"
#include "platform/sync.h"
#include "platform/system.h"
#include "platform/thread.h"

namespace {

// Winsock error numbers, which the tests expect from socketLastError in whichever build runs.
constexpr uint32_t kWsaEnotsock = 10038;
constexpr uint32_t kWsaEaddrinuse = 10048;
constexpr uint32_t kWsaEconnrefused = 10061;
// Limit for waits that should end almost at once; it is used up only when something hangs.
constexpr uint32_t kLongMs = 20000;

uint32_t loopback() {
    // 127.0.0.1 in network order, whatever the host order.
    uint32_t a;
    const unsigned char bytes[4] = {127, 0, 0, 1};
    // Copying bytes keeps their order in memory, which is what network order means. On a
    // little-endian host the value reads as 0x0100007F.
    std::memcpy(&a, bytes, 4);
    return a;
}

// The owned list holds what TearDown must close, and sockets a test has already closed stay in it.
// Closing them again does no harm because a closed handle is refused and its value is not
// reissued, so the second close cannot hit another socket.
class SocketTest : public testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(plat::socketsStartupRaw()); }
    void TearDown() override {
        for (plat::SocketHandle s : owned)
            plat::socketClose(s);
        plat::socketsCleanupRaw();
    }

    // Uses EXPECT because a function that returns a value cannot contain ASSERT. After a failed
    // create the invalid handle goes into the list too, and closing that merely returns false.
    plat::SocketHandle stream() {
        plat::SocketHandle s = plat::socketCreate(plat::SocketType::Stream);
        EXPECT_NE(s, plat::kInvalidSocket) << plat::socketLastError();
        owned.push_back(s);
        return s;
    }

    // Gives the port in host order, the form socketBind and socketConnect take it in, although
    // they take the address in network order.
    uint16_t portOf(plat::SocketHandle s) {
        plat::SockAddr16 a{};
        EXPECT_TRUE(plat::socketLocalName(s, &a));
        return plat::netToHost16(a.portNet);
    }

    // A listener on a system-chosen loopback port.
    plat::SocketHandle listener(uint16_t* port) {
        plat::SocketHandle s = stream();
        // Port 0 lets the system pick a free one, so the number can only be read back after the
        // bind. This keeps tests from colliding over a fixed port.
        EXPECT_TRUE(plat::socketBind(s, loopback(), 0)) << plat::socketLastError();
        EXPECT_TRUE(plat::socketListen(s, 5)) << plat::socketLastError();
        *port = portOf(s);
        return s;
    }

    // Connected pair: client and accepted server side.
    void connectedPair(plat::SocketHandle* client, plat::SocketHandle* server) {
        uint16_t port = 0;
        plat::SocketHandle l = listener(&port);
        *client = stream();
        // Connecting before accepting works on a single thread because the system completes the
        // connection into the listener's backlog; socketAccept then only picks it up.
        ASSERT_TRUE(plat::socketConnect(*client, loopback(), port)) << plat::socketLastError();
        *server = plat::socketAccept(l);
        ASSERT_NE(*server, plat::kInvalidSocket) << plat::socketLastError();
        owned.push_back(*server);
    }

    std::vector<plat::SocketHandle> owned;
};

TEST_F(SocketTest, LoopbackExchangeNamesAndOrderlyEnd) {
    plat::SocketHandle client, server;
    connectedPair(&client, &server);
    size_t n = 0;
    ASSERT_TRUE(plat::socketSend(client, "hello", 5, &n));
    EXPECT_EQ(n, 5u);
    char buffer[16] = {};
    size_t got = 0, total = 0;
    // TCP keeps no message boundaries, so the five bytes may arrive in pieces. The loop appends at
    // buffer + total and also stops on an error or an early end.
    while (total < 5 && plat::socketRecv(server, buffer + total, sizeof buffer - total, &got) &&
           got > 0)
        total += got;
    EXPECT_EQ(std::string(buffer, total), "hello");

    plat::SockAddr16 local{}, peer{};
    ASSERT_TRUE(plat::socketLocalName(server, &local));
    ASSERT_TRUE(plat::socketPeerName(server, &peer));
    // 2 is AF_INET.
    EXPECT_EQ(local.family, 2);
    EXPECT_EQ(peer.family, 2);
    EXPECT_EQ(peer.addrNet, loopback());
    EXPECT_EQ(plat::netToHost16(peer.portNet), portOf(client));
    for (uint8_t z : peer.zero)
        EXPECT_EQ(z, 0);
    char text[16];
    plat::ipv4ToText(peer.addrNet, text);
    EXPECT_STREQ(text, "127.0.0.1");

    // The peer closes: one recv gives true with 0 bytes.
    ASSERT_TRUE(plat::socketClose(client));
    // A value the call could not leave by chance, so the 0 below shows that socketRecv wrote it.
    got = 99;
    EXPECT_TRUE(plat::socketRecv(server, buffer, sizeof buffer, &got));
    EXPECT_EQ(got, 0u);
}

TEST_F(SocketTest, BindOnAPortInUseAndConnectToAClosedPort) {
    uint16_t port = 0;
    listener(&port);
    plat::SocketHandle second = stream();
    EXPECT_FALSE(plat::socketBind(second, loopback(), port));
    EXPECT_EQ(plat::socketLastError(), kWsaEaddrinuse);

    // A bound socket that does not listen holds the port but accepts nothing.
    plat::SocketHandle holder = stream();
    ASSERT_TRUE(plat::socketBind(holder, loopback(), 0));
    plat::SocketHandle client = stream();
    EXPECT_FALSE(plat::socketConnect(client, loopback(), portOf(holder)));
    EXPECT_EQ(plat::socketLastError(), kWsaEconnrefused);

    plat::SockAddr16 a{};
    EXPECT_FALSE(plat::socketPeerName(holder, &a)) << "not connected";
}

TEST_F(SocketTest, AClosedHandleStaysInvalidAndIsNeverIssuedAgain) {
    std::set<plat::SocketHandle> seen;
    std::vector<plat::SocketHandle> closed;
    // Closing at once invites the system to hand out the same underlying socket number again each
    // round, which is when a handle equal to that number would repeat.
    for (int i = 0; i < 200; ++i) {
        plat::SocketHandle s = plat::socketCreate(plat::SocketType::Stream);
        ASSERT_NE(s, plat::kInvalidSocket);
        EXPECT_TRUE(seen.insert(s).second) << "handle " << s << " issued twice";
        EXPECT_TRUE(plat::socketIsValid(s));
        ASSERT_TRUE(plat::socketClose(s));
        closed.push_back(s);
    }
    plat::SocketHandle live = stream();
    EXPECT_EQ(seen.count(live), 0u);
    for (plat::SocketHandle s : closed) {
        EXPECT_FALSE(plat::socketIsValid(s));
        EXPECT_FALSE(plat::socketClose(s)) << "closing twice";
        // Starts at 1 so that the 0 below proves the failed receive cleared it.
        size_t n = 1;
        char c;
        EXPECT_FALSE(plat::socketRecv(s, &c, 1, &n));
        EXPECT_EQ(n, 0u);
        EXPECT_EQ(plat::socketLastError(), kWsaEnotsock);
        EXPECT_FALSE(plat::socketBind(s, loopback(), 0));
        EXPECT_EQ(plat::socketAccept(s), plat::kInvalidSocket);
    }
    EXPECT_FALSE(plat::socketIsValid(plat::kInvalidSocket));
    EXPECT_FALSE(plat::socketClose(plat::kInvalidSocket));
    EXPECT_NE(plat::socketCreate(plat::SocketType::Datagram), plat::kInvalidSocket);
}

// The table's per-call bookkeeping is lock-free: threads creating, using and
// closing sockets side by side, and others calling on handles that are being
// closed under them, must never see a closed handle come back to life nor a
// call admitted on it.
TEST_F(SocketTest, HandlesStayUniqueAndClosedUnderConcurrentUseAndClose) {
    constexpr int kThreads = 4;
    constexpr int kRounds = 300;
    std::atomic<int> bad{0};
    // Sized before the threads start and never resized; each thread appends only to its own
    // element, so no lock is needed.
    std::vector<std::vector<plat::SocketHandle>> issued(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < kRounds; ++i) {
                plat::SocketHandle s = plat::socketCreate(plat::SocketType::Stream);
                if (s == plat::kInvalidSocket) {
                    bad++;
                    continue;
                }
                issued[t].push_back(s);
                // Another thread calls on s while this one closes it.
                std::atomic<bool> go{false};
                // Results are ignored here, since a call may succeed before the close or fail
                // after it. What counts is the state once the close is done.
                std::thread user([&] {
                    go = true;
                    for (int k = 0; k < 50; ++k) {
                        plat::SockAddr16 a{};
                        plat::socketLocalName(s, &a);
                    }
                });
                // Waits until the other thread is running, so that the close is likely to fall
                // among its 50 calls.
                while (!go)
                    std::this_thread::yield();
                if (!plat::socketClose(s))
                    bad++;
                // The join must come before the end of the round, because the thread refers to s
                // and go by reference.
                user.join();
                plat::SockAddr16 a{};
                // The order matters: the error code is read only after socketLocalName has failed,
                // so it belongs to that call.
                if (plat::socketIsValid(s) || plat::socketLocalName(s, &a) ||
                    plat::socketLastError() != kWsaEnotsock)
                    bad++;
            }
        });
    }
    for (std::thread& t : threads)
        t.join();
    EXPECT_EQ(bad.load(), 0);
    std::set<plat::SocketHandle> all;
    // The lists are merged only after the joins. A duplicate between two threads shows up here,
    // where neither could have noticed it alone.
    for (auto& list : issued)
        for (plat::SocketHandle s : list) {
            EXPECT_TRUE(all.insert(s).second) << "handle " << s << " issued twice";
            EXPECT_FALSE(plat::socketClose(s));
        }
}

// Shared by a test and the thread running blockOnSocket. The test fills in socket and accept
// before starting the thread, and reads failed and error after returned is set. The record lives
// on the test's stack, so the thread must be joined before it goes out of scope.
struct Blocked {
    plat::SocketHandle socket = plat::kInvalidSocket;
    bool accept = true;
    plat::Event entering;
    plat::Event returned;
    std::atomic<bool> failed{false};
    std::atomic<uint32_t> error{0};
};

void blockOnSocket(void* p) {
    Blocked* b = static_cast<Blocked*>(p);
    // Set before the call, so it means about to block, not blocked. The racing test closes the
    // socket within this gap.
    b->entering.set();
    bool failed;
    if (b->accept) {
        plat::SocketHandle got = plat::socketAccept(b->socket);
        failed = got == plat::kInvalidSocket;
        if (!failed)
            plat::socketClose(got);
    } else {
        char buffer[8];
        size_t n = 0;
        failed = !plat::socketRecv(b->socket, buffer, sizeof buffer, &n);
    }
    // Read on the thread that made the call, before signalling. It means something only when
    // failed is true.
    b->error.store(plat::socketLastError());
    b->failed.store(failed);
    // Comes last, so that whoever waits on it finds both results stored.
    b->returned.set();
}

// How servers and client connections are stopped: the blocked call fails at
// once when another thread closes its socket.
TEST_F(SocketTest, CloseFromAnotherThreadWakesABlockedAcceptAndRecv) {
    for (bool accept : {true, false}) {
        SCOPED_TRACE(accept ? "accept" : "recv");
        Blocked b;
        b.accept = accept;
        ASSERT_TRUE(b.entering.create());
        ASSERT_TRUE(b.returned.create());
        uint16_t port = 0;
        plat::SocketHandle client = plat::kInvalidSocket;
        if (accept) {
            // Nobody connects to this listener, and in the other case the client stays open and
            // silent, so only the close can end the call.
            b.socket = listener(&port);
        } else {
            connectedPair(&client, &b.socket);
        }
        plat::ThreadHandle t;
        ASSERT_TRUE(plat::startThread(blockOnSocket, &b, 8192, &t));
        ASSERT_TRUE(b.entering.wait(kLongMs));
        // Must come before the close: still waiting after 200 ms shows that the thread is blocked,
        // so the wake-up below is the work of the close.
        EXPECT_FALSE(b.returned.wait(200)) << "the call blocks until the close";
        ASSERT_TRUE(plat::socketClose(b.socket));
        EXPECT_TRUE(b.returned.wait(5000));
        plat::joinThread(t);
        EXPECT_TRUE(b.failed.load());
        EXPECT_NE(b.error.load(), 0u);
        EXPECT_FALSE(plat::socketIsValid(b.socket));
    }
}

// A close may land anywhere between a thread taking the handle and its call
// reaching the system; the call must still end.
TEST_F(SocketTest, CloseRacingAnAcceptNeverLeavesItBlocked) {
    for (int round = 0; round < 60; ++round) {
        Blocked b;
        ASSERT_TRUE(b.entering.create());
        ASSERT_TRUE(b.returned.create());
        uint16_t port = 0;
        b.socket = listener(&port);
        plat::ThreadHandle t;
        ASSERT_TRUE(plat::startThread(blockOnSocket, &b, 8192, &t));
        ASSERT_TRUE(b.entering.wait(kLongMs));
        // Spreads the close over three moments: at once, after a yield, and after 1 ms, when the
        // accept is probably already waiting. The 60 rounds give each 20 tries.
        if (round % 3 == 1)
            plat::yieldThread();
        else if (round % 3 == 2)
            plat::sleepMs(1);
        ASSERT_TRUE(plat::socketClose(b.socket));
        ASSERT_TRUE(b.returned.wait(5000)) << "round " << round;
        plat::joinThread(t);
        EXPECT_TRUE(b.failed.load());
    }
}

TEST(SocketBytes, ByteOrderAndDottedText) {
    EXPECT_EQ(plat::netToHost16(plat::hostToNet16(5010)), 5010);
    // 0x1392 is 5010 again; network order puts the high byte 0x13 first in memory on any host.
    uint16_t net = plat::hostToNet16(0x1392);
    const unsigned char* b = reinterpret_cast<const unsigned char*>(&net);
    EXPECT_EQ(b[0], 0x13);
    EXPECT_EQ(b[1], 0x92);
    struct {
        unsigned char bytes[4];
        const char* text;
    } cases[] = {{{0, 0, 0, 0}, "0.0.0.0"},
                 {{255, 255, 255, 255}, "255.255.255.255"},
                 {{10, 0, 100, 9}, "10.0.100.9"}};
    for (const auto& c : cases) {
        uint32_t a;
        std::memcpy(&a, c.bytes, 4);
        char text[16];
        plat::ipv4ToText(a, text);
        EXPECT_STREQ(text, c.text);
    }
}

} // namespace

namespace {

// Connection options of the server side: a receive with a time-out fails as
// timed out (10060) in both builds, keep-alive is accepted on a connection,
// and each option on a closed handle fails.
TEST_F(SocketTest, ReceiveTimeoutFailsAsTimedOutAndOptionsNeedAnOpenSocket) {
    plat::SocketHandle client = plat::kInvalidSocket, server = plat::kInvalidSocket;
    connectedPair(&client, &server);
    EXPECT_TRUE(plat::socketSetKeepAlive(server, 1000, 1000, 3)) << plat::socketLastError();
    // The client never sends, so the receive can end only through this limit. The check below
    // accepts 150 ms to allow for timer and clock granularity.
    ASSERT_TRUE(plat::socketSetReceiveTimeout(server, 200)) << plat::socketLastError();
    uint8_t buffer[4];
    size_t got = 99;
    const uint64_t start = plat::monotonicMs();
    EXPECT_FALSE(plat::socketRecv(server, buffer, sizeof buffer, &got));
    EXPECT_EQ(plat::socketLastError(), 10060u);
    EXPECT_GE(plat::monotonicMs() - start, 150u);
    EXPECT_EQ(got, 0u);

    // A handle that was valid once and is now closed; each option call must refuse it.
    plat::SocketHandle gone = stream();
    plat::socketClose(gone);
    EXPECT_FALSE(plat::socketSetRebind(gone));
    EXPECT_FALSE(plat::socketSetKeepAlive(gone, 1000, 1000, 3));
    EXPECT_FALSE(plat::socketSetReceiveTimeout(gone, 100));
}

TEST(SocketErrorText, TheSystemsWordsForACode) {
    EXPECT_NE(plat::socketErrorText(10048), "");
    // Two codes with different texts rule out one generic message for everything, and the next
    // check rules out a text that merely repeats the number.
    EXPECT_NE(plat::socketErrorText(10048), plat::socketErrorText(10013));
    EXPECT_EQ(plat::socketErrorText(10048).find("10048"), std::string::npos);
}

} // namespace
