#include <gtest/gtest.h>

#include <memory>

#include "platform/message.h"
#include "platform/thread.h"

namespace {

struct Poster {
    plat::WindowHandle window;
    uint32_t base;
};

void postHundred(void* p) {
    Poster* poster = static_cast<Poster*>(p);
    for (uint32_t i = 0; i < 100; ++i)
        plat::postMessage(poster->window, poster->base, i, -static_cast<intptr_t>(i));
}

TEST(MessageQueue, MessagesArriveInPostingOrderWithTheirParameters) {
    plat::MessageQueue q;
    ASSERT_NE(q.handle(), nullptr);
    plat::QueuedMessage m{};
    EXPECT_FALSE(q.wait(&m, 10)) << "empty";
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
    q.reset();
    EXPECT_FALSE(plat::postMessage(old, 0x400, 0, 0));
    // A later queue never takes over the old handle.
    plat::MessageQueue next;
    EXPECT_NE(next.handle(), old);
    EXPECT_FALSE(plat::postMessage(old, 0x400, 0, 0));
    plat::QueuedMessage m{};
    EXPECT_FALSE(next.wait(&m, 10));
    EXPECT_FALSE(plat::postMessage(nullptr, 0x400, 0, 0));
}

} // namespace
