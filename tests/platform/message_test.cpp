/*
 * Checks the message queue that lets other threads reach a reader through a window handle.
 * postMessage() adds a message with its two parameters, and wait() takes the oldest one or gives
 * up after a timeout in milliseconds. The tests cover order, handles that outlive their queue,
 * selective removal and the wake-up of a sleeping reader.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "platform/message.h"
#include "platform/thread.h"

namespace {

struct Poster {
    plat::WindowHandle window;
    uint32_t base;
};

void postHundred(void* p) {
    Poster* poster = static_cast<Poster*>(p);
    // Both parameters follow from i, wParam as i and lParam as -i, so the reader can check order
    // and contents together.
    for (uint32_t i = 0; i < 100; ++i)
        plat::postMessage(poster->window, poster->base, i, -static_cast<intptr_t>(i));
}

TEST(MessageQueue, MessagesArriveInPostingOrderWithTheirParameters) {
    plat::MessageQueue q;
    ASSERT_NE(q.handle(), nullptr);
    plat::QueuedMessage m{};
    EXPECT_FALSE(q.wait(&m, 10)) << "empty";
    // The higher number is posted first, so a queue sorted by message number would fail here.
    ASSERT_TRUE(plat::postMessage(q.handle(), 0x420, 0, 0));
    ASSERT_TRUE(plat::postMessage(q.handle(), 0x400, 7, -9));
    ASSERT_TRUE(q.wait(&m, 1000));
    EXPECT_EQ(m.message, 0x420u);
    ASSERT_TRUE(q.wait(&m, 1000));
    EXPECT_EQ(m.message, 0x400u);
    EXPECT_EQ(m.wParam, 7u);
    EXPECT_EQ(m.lParam, -9);
    EXPECT_FALSE(q.wait(&m, 10));

    // From another thread, still in order.
    Poster poster{q.handle(), 0x401};
    plat::ThreadHandle t;
    ASSERT_TRUE(plat::startThread(postHundred, &poster, 8192, &t));
    for (uint32_t i = 0; i < 100; ++i) {
        ASSERT_TRUE(q.wait(&m, 20000)) << i;
        EXPECT_EQ(m.message, 0x401u);
        EXPECT_EQ(m.wParam, i);
        EXPECT_EQ(m.lParam, -static_cast<intptr_t>(i));
    }
    plat::joinThread(t);
}

TEST(MessageQueue, PostingToADestroyedQueueFails) {
    auto q = std::make_unique<plat::MessageQueue>();
    plat::WindowHandle old = q->handle();
    ASSERT_TRUE(plat::postMessage(old, 0x400, 0, 0));
    // The queue goes away with one message still unread, and its handle is stale from here on.
    q.reset();
    EXPECT_FALSE(plat::postMessage(old, 0x400, 0, 0));
    // A later queue never takes over the old handle.
    plat::MessageQueue next;
    // A reused handle would let a late poster reach a queue that was never meant for it.
    EXPECT_NE(next.handle(), old);
    EXPECT_FALSE(plat::postMessage(old, 0x400, 0, 0));
    plat::QueuedMessage m{};
    EXPECT_FALSE(next.wait(&m, 10));
    EXPECT_FALSE(plat::postMessage(nullptr, 0x400, 0, 0));
}

// A reader that has already done what some messages announce drops them
// all at once; the others stay in order.
TEST(MessageQueue, DiscardRemovesOneKindAndKeepsTheRest) {
    plat::MessageQueue q;
    // The two kinds alternate, so discard() has to take messages from between others without
    // disturbing their order.
    for (uint32_t i = 0; i < 3; ++i) {
        ASSERT_TRUE(plat::postMessage(q.handle(), 0x420, 0, 0));
        ASSERT_TRUE(plat::postMessage(q.handle(), 0x401, i, 0));
    }
    EXPECT_EQ(q.discard(0x420), 3u);
    EXPECT_EQ(q.discard(0x420), 0u);
    plat::QueuedMessage m{};
    for (uint32_t i = 0; i < 3; ++i) {
        ASSERT_TRUE(q.wait(&m, 0)) << "a queued message needs no waiting";
        EXPECT_EQ(m.message, 0x401u);
        EXPECT_EQ(m.wParam, i);
    }
    EXPECT_FALSE(q.wait(&m, 0));
}

// Many posters and one reader that keeps falling asleep on an empty queue:
// every message arrives, none is lost to a wake-up that came too early.
TEST(MessageQueue, SleepingReaderMissesNoPostFromManyThreads) {
    plat::MessageQueue q;
    constexpr uint32_t kThreads = 4;
    constexpr uint32_t kEach = 2000;
    std::vector<std::thread> posters;
    for (uint32_t t = 0; t < kThreads; ++t) {
        posters.emplace_back([&q, t] {
            for (uint32_t i = 0; i < kEach; ++i) {
                // The message number tells the poster and wParam its running count, so the reader
                // can follow four independent sequences.
                plat::postMessage(q.handle(), 0x400 + t, i, 0);
                // A pause now and then gives the reader a chance to empty the queue and fall
                // asleep again.
                if (i % 64 == 0)
                    std::this_thread::yield();
            }
        });
    }
    uint32_t next[kThreads] = {};
    plat::QueuedMessage m{};
    for (uint32_t n = 0; n < kThreads * kEach; ++n) {
        ASSERT_TRUE(q.wait(&m, 20000)) << n;
        // A number below 0x400 would wrap round to a huge value, so the one check below guards
        // both ends of the index.
        uint32_t t = m.message - 0x400;
        ASSERT_LT(t, kThreads);
        EXPECT_EQ(m.wParam, next[t]) << "each poster's messages in its order";
        // Taken from the message and not just counted up, so one lost message fails once and not
        // for the rest of the run.
        next[t] = uint32_t(m.wParam) + 1;
    }
    for (std::thread& t : posters)
        t.join();
    // After 4 * 2000 = 8000 messages nothing may be left, which rules out duplicates.
    EXPECT_FALSE(q.wait(&m, 10));
}

} // namespace
