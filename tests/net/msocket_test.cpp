#include <atomic>
#include <thread>
#include <vector>

#include "net_support.h"

using namespace nettest;

namespace {

constexpr uint32_t kWsaEinval = 10022;
constexpr uint32_t kWsaEnotconn = 10057;

bool isZero(const plat::SockAddr16& a) {
    static const plat::SockAddr16 zero = {};
    return std::memcmp(&a, &zero, sizeof a) == 0;
}

// A connected loopback pair: client made through MSOCKET, server side attached.
struct Pair {
    Listener listener;
    MSOCKET client;
    MSOCKET server;

    bool open() {
        if (!listener.open() || !client.createStream())
            return false;
        if (!plat::socketConnect(client.currentHandle(), loopbackNet(), listener.port))
            return false;
        plat::SocketHandle accepted = plat::socketAccept(listener.handle);
        if (accepted == plat::kInvalidSocket)
            return false;
        server.attach(accepted);
        return true;
    }
};

} // namespace

TEST(SocketLayerNotStarted, EveryOperationFailsAndTouchesNothing) {
    ASSERT_FALSE(socketsStarted());
    MSOCKET s;
    EXPECT_FALSE(s.createStream());
    EXPECT_FALSE(s.createDatagram());
    EXPECT_EQ(s.handle, plat::kInvalidSocket);
    EXPECT_FALSE(s.isOpen());
    s.close();
    uint8_t buffer[4];
    size_t got = 77;
    EXPECT_FALSE(s.receive(buffer, sizeof buffer, &got));
    EXPECT_EQ(got, 0u);
    EXPECT_FALSE(s.send("x", 1));
    s.lastError = 5;
    s.reportError();
    EXPECT_EQ(s.lastError, 5u);
    lockSockets(); // no-ops, must not block or crash
    unlockSockets();

    plat::MessageQueue window;
    setNotifyWindow(window.handle());
    postNotify(&s, NOTIFY_ERROR);
    MSOCKNOTIFY record;
    EXPECT_FALSE(fetchNotify(&record));
    plat::QueuedMessage m;
    EXPECT_FALSE(window.wait(&m, 0));
    dropNotifies();
}

TEST(SocketLayerNotStarted, AfterCleanupOperationsFailAgain) {
    ASSERT_TRUE(socketsStartup());
    {
        MSOCKET s;
        EXPECT_TRUE(s.createStream());
    }
    socketsCleanup();
    MSOCKET s;
    EXPECT_FALSE(s.createStream());
    EXPECT_FALSE(s.isOpen());
}

// Kinds a program queues beside the layer's own.
constexpr uint32_t kProgramKindA = NOTIFY_PROGRAM_FIRST;
constexpr uint32_t kProgramKindB = NOTIFY_PROGRAM_FIRST + 2;
constexpr uint32_t kProgramKindC = NOTIFY_PROGRAM_FIRST + 1;

TEST_F(SocketLayerTest, NotifyQueueHonoursTheWindowAndKeepsOrder) {
    postNotify(nullptr, kProgramKindA);
    postNotify(nullptr, kProgramKindB);
    // Turning notifications off keeps what is queued and queues nothing new.
    setNotifyWindow(nullptr);
    postNotify(nullptr, kProgramKindC);
    MSOCKNOTIFY record;
    ASSERT_TRUE(fetchNotify(&record));
    EXPECT_EQ(record.kind, uint32_t(kProgramKindA));
    EXPECT_EQ(record.code, 0u);
    EXPECT_TRUE(isZero(record.localAddress));
    EXPECT_TRUE(isZero(record.peerAddress));
    EXPECT_EQ(record.prev, nullptr);
    EXPECT_EQ(record.next, nullptr);
    ASSERT_TRUE(fetchNotify(&record));
    EXPECT_EQ(record.kind, uint32_t(kProgramKindB));
    EXPECT_FALSE(fetchNotify(&record));

    // One WM_SOCKNOTIFY for both (the second came while the first was
    // pending), both parameters 0.
    plat::QueuedMessage m;
    ASSERT_TRUE(window.wait(&m, kLongWaitMs));
    EXPECT_EQ(m.message, WM_SOCKNOTIFY);
    EXPECT_EQ(m.wParam, 0u);
    EXPECT_EQ(m.lParam, 0);
    EXPECT_FALSE(window.wait(&m, 0));

    // The reader found the queue empty: the next record wakes it again, once.
    setNotifyWindow(window.handle());
    postNotify(nullptr, kProgramKindA);
    postNotify(nullptr, kProgramKindB);
    EXPECT_EQ(window.discard(WM_SOCKNOTIFY), 1u);
    // A reader that stops early has what is left announced anew.
    ASSERT_TRUE(fetchNotify(&record));
    renewNotify();
    EXPECT_EQ(window.discard(WM_SOCKNOTIFY), 1u);
    ASSERT_TRUE(fetchNotify(&record));
    EXPECT_EQ(record.kind, uint32_t(kProgramKindB));
    EXPECT_FALSE(fetchNotify(&record));
    renewNotify(); // nothing left: no message
    EXPECT_EQ(window.discard(WM_SOCKNOTIFY), 0u);
}

// A flood of routine records fills at most half the queue and the rest are
// refused (the caller summarises them); records of every other kind are all
// kept, in order, however full the queue is.
TEST_F(SocketLayerTest, RoutineRecordsAreBoundedAndOthersAreAllKept) {
    const plat::SockAddr16 none = {};
    size_t refused = 0;
    for (int i = 0; i < 100000; ++i)
        refused += postRoutineWith(kProgramKindA, none, none) ? 0 : 1;
    const size_t queued = queuedNotifies();
    EXPECT_GT(queued, 0u);
    EXPECT_LE(queued, size_t(4096));
    EXPECT_EQ(refused, 100000 - queued);
    // Beyond the queue's size: the kept records overflow and are all there.
    constexpr uint32_t kKept = 10000;
    for (uint32_t i = 0; i < kKept; ++i)
        postNotifyWith(1000 + i, none, none, i);
    EXPECT_FALSE(postRoutineWith(kProgramKindA, none, none)) << "no routine record while full";
    MSOCKNOTIFY record;
    size_t routine = 0;
    uint32_t next = 0;
    while (fetchNotify(&record)) {
        if (record.kind == kProgramKindA) {
            EXPECT_EQ(next, 0u) << "routine records come first";
            ++routine;
            continue;
        }
        EXPECT_EQ(record.kind, 1000 + next);
        EXPECT_EQ(record.code, next);
        ++next;
    }
    EXPECT_EQ(routine, queued);
    EXPECT_EQ(next, kKept);
    EXPECT_EQ(queuedNotifies(), 0u);
    EXPECT_TRUE(postRoutineWith(kProgramKindA, none, none)) << "room again once drained";
}

TEST_F(SocketLayerTest, DropNotifiesFreesEverythingAndTurnsOff) {
    for (int i = 0; i < 5; ++i)
        postNotify(nullptr, kProgramKindA);
    dropNotifies(); // ASan reports a leak if a record survives
    MSOCKNOTIFY record;
    EXPECT_FALSE(fetchNotify(&record));
    postNotify(nullptr, kProgramKindA);
    EXPECT_FALSE(fetchNotify(&record));
}

// Connection threads queue their records without the layer's lock while a
// reader drains them in batches: every record arrives once, each thread's in
// its order, with at most one message each; and a drop racing the posters leaves
// nothing behind (ASan reports a leak otherwise).
TEST_F(SocketLayerTest, RecordsFromManyThreadsArriveOnceEachInTheirOrder) {
    constexpr uint32_t kThreads = 4;
    constexpr uint32_t kEach = 1500;
    std::vector<std::thread> posters;
    for (uint32_t t = 0; t < kThreads; ++t) {
        posters.emplace_back([t] {
            const plat::SockAddr16 none = {};
            for (uint32_t i = 0; i < kEach; ++i) {
                // Both kinds of post share the queue.
                if (t % 2 != 0)
                    postNotifyWith(1000 + t * kEach + i, none, none);
                else
                    postNotify(nullptr, 1000 + t * kEach + i);
            }
        });
    }
    uint32_t next[kThreads] = {};
    uint32_t got = 0;
    MSOCKNOTIFY batch[16];
    const uint64_t start = plat::monotonicMs();
    while (got < kThreads * kEach && plat::monotonicMs() - start < kLongWaitMs) {
        size_t n = got % 2 ? fetchNotifies(batch, 16) : (fetchNotify(batch) ? 1 : 0);
        for (size_t k = 0; k < n; ++k) {
            uint32_t v = batch[k].kind - 1000;
            uint32_t t = v / kEach;
            ASSERT_LT(t, kThreads);
            EXPECT_EQ(v % kEach, next[t]);
            next[t] = v % kEach + 1;
        }
        got += uint32_t(n);
        if (n == 0)
            std::this_thread::yield();
    }
    for (std::thread& t : posters)
        t.join();
    EXPECT_EQ(got, kThreads * kEach);
    EXPECT_EQ(fetchNotifies(batch, 16), 0u);
    // At most one message per record, and none left pending unanswered.
    const size_t messages = window.discard(WM_SOCKNOTIFY);
    EXPECT_GE(messages, 1u);
    EXPECT_LE(messages, size_t(kThreads * kEach));

    std::thread late([] {
        const plat::SockAddr16 none = {};
        for (uint32_t i = 0; i < kEach; ++i) {
            postNotify(nullptr, kProgramKindA);
            postNotifyWith(kProgramKindB, none, none);
        }
    });
    plat::sleepMs(1);
    dropNotifies();
    late.join();
    EXPECT_FALSE(fetchNotify(batch)) << "nothing queued after notifications went off";
}

TEST_F(SocketLayerTest, ErrorNotifyCarriesTheCodeAndAddresses) {
    Pair pair;
    ASSERT_TRUE(pair.open());
    // A second create on an open socket would leak it: refused, socket kept.
    plat::SocketHandle before = pair.client.currentHandle();
    EXPECT_FALSE(pair.client.createStream());
    EXPECT_EQ(pair.client.currentHandle(), before);
    EXPECT_EQ(pair.client.lastError, kWsaEinval);
    MSOCKNOTIFY record;
    ASSERT_TRUE(nextNotify(&record));
    EXPECT_EQ(record.kind, uint32_t(NOTIFY_ERROR));
    EXPECT_EQ(record.code, kWsaEinval);
    EXPECT_EQ(record.localAddress.family, 2);
    EXPECT_EQ(record.localAddress.addrNet, loopbackNet());
    EXPECT_EQ(record.peerAddress.family, 2);
    EXPECT_EQ(plat::netToHost16(record.peerAddress.portNet), pair.listener.port);

    // A listening socket has only a local address; a closed one has neither.
    MSOCKET listening;
    listening.attach(pair.listener.handle);
    pair.listener.handle = plat::kInvalidSocket;
    postNotify(&listening, NOTIFY_LISTENING);
    ASSERT_TRUE(nextNotify(&record));
    EXPECT_EQ(record.kind, uint32_t(NOTIFY_LISTENING));
    EXPECT_EQ(plat::netToHost16(record.localAddress.portNet), pair.listener.port);
    EXPECT_TRUE(isZero(record.peerAddress));
    listening.close();
    postNotify(&listening, NOTIFY_STOPPED);
    ASSERT_TRUE(nextNotify(&record));
    EXPECT_TRUE(isZero(record.localAddress));
    EXPECT_TRUE(isZero(record.peerAddress));
}

TEST_F(SocketLayerTest, SendReceiveAndPeerClose) {
    Pair pair;
    ASSERT_TRUE(pair.open());
    ASSERT_TRUE(pair.client.send("\x1C\x02\x00", 3));
    uint8_t buffer[16] = {};
    size_t got = 0;
    ASSERT_TRUE(pair.server.receive(buffer, sizeof buffer, &got));
    EXPECT_EQ(got, 3u);
    EXPECT_EQ(std::memcmp(buffer, "\x1C\x02\x00", 3), 0);

    pair.client.close();
    EXPECT_FALSE(pair.client.isOpen());
    pair.client.close(); // closing an invalid handle does nothing
    got = 99;
    EXPECT_TRUE(pair.server.receive(buffer, sizeof buffer, &got));
    EXPECT_EQ(got, 0u);
    EXPECT_TRUE(pair.server.isOpen());
    EXPECT_FALSE(pair.client.send("x", 1)) << "no socket";
    MSOCKNOTIFY record;
    EXPECT_FALSE(fetchNotify(&record)) << "no socket call was made, so no error";
}

TEST_F(SocketLayerTest, FailedCallReportsAndLeavesTheSocketOpen) {
    MSOCKET s;
    ASSERT_TRUE(s.createStream());
    uint8_t buffer[4];
    size_t got = 99;
    EXPECT_FALSE(s.receive(buffer, sizeof buffer, &got)); // not connected
    EXPECT_EQ(got, 0u);
    EXPECT_EQ(s.lastError, kWsaEnotconn);
    EXPECT_TRUE(s.isOpen());
    MSOCKNOTIFY record;
    ASSERT_TRUE(nextNotify(&record));
    EXPECT_EQ(record.kind, uint32_t(NOTIFY_ERROR));
    EXPECT_EQ(record.code, kWsaEnotconn);
}

TEST_F(SocketLayerTest, CloseFromAnotherThreadEndsABlockedReceive) {
    Pair pair;
    ASSERT_TRUE(pair.open());
    std::atomic<size_t> count{99};
    std::thread reader([&] {
        uint8_t buffer[8];
        size_t got = 99;
        pair.server.receive(buffer, sizeof buffer, &got);
        count = got;
    });
    // Give the reader time to block; the outcome is the same if it has not yet.
    plat::sleepMs(50);
    pair.server.close();
    reader.join();
    // The join returning is the point. The call ends at once: as a failure (Winsock, or a call that
    // came after the close) or as an end of stream (a shut-down BSD socket). Either way nothing was
    // received and the processor's loop ends.
    EXPECT_EQ(count.load(), 0u);
    EXPECT_FALSE(pair.server.isOpen());
}

TEST_F(SocketLayerTest, AttachClosesThePreviousSocket) {
    MSOCKET s;
    ASSERT_TRUE(s.createStream());
    plat::SocketHandle old = s.currentHandle();
    plat::SocketHandle fresh = plat::socketCreate(plat::SocketType::Stream);
    ASSERT_NE(fresh, plat::kInvalidSocket);
    s.attach(fresh);
    EXPECT_FALSE(plat::socketIsValid(old));
    EXPECT_EQ(s.currentHandle(), fresh);
}

TEST_F(SocketLayerTest, DatagramSocket) {
    MSOCKET s;
    EXPECT_TRUE(s.createDatagram());
    EXPECT_TRUE(s.isOpen());
}
