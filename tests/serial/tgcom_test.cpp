#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "tests/serial/fake_com.h"

namespace {

// Records each poll in a shared log; consumes the pass when told to.
struct RecordingService : TGSERVICE {
    RecordingService(char n, std::string* l) : name(n), log(l) {}
    bool poll() override {
        *log += name;
        return consume;
    }
    char name;
    std::string* log;
    bool consume = false;
};

TEST(TGCOM, PollsAttachedServicesInAttachOrderUntilOneConsumes) {
    FakeCom com;
    std::string log;
    RecordingService a('a', &log), b('b', &log), c('c', &log);
    for (RecordingService* s : {&a, &b, &c}) {
        s->com = &com;
        ASSERT_TRUE(s->open());
    }
    EXPECT_EQ(com.openCount, 3u);
    com.passSilence();
    EXPECT_EQ(log, "abc");
    log.clear();
    b.consume = true;
    com.passFrame({0xA0, 0x22});
    EXPECT_EQ(log, "ab");
    log.clear();
    b.close();
    com.passSilence();
    EXPECT_EQ(log, "ac");
    EXPECT_EQ(com.openCount, 2u);
    a.close();
    c.close();
    EXPECT_EQ(com.openCount, 0u);
    EXPECT_EQ(com.first, nullptr);
    log.clear();
    com.passSilence();
    EXPECT_EQ(log, "");
}

TEST(TGSERVICE, FailedOpenLeavesItDetachedAndItsLockInert) {
    std::string log;
    RecordingService s('s', &log);
    EXPECT_FALSE(s.open()); // no connection
    FakeCom com;
    com.refuseOpen = true;
    s.com = &com;
    EXPECT_FALSE(s.open());
    EXPECT_EQ(s.sectionReady, 0);
    EXPECT_EQ(com.first, nullptr);
    s.lock(); // does nothing, and must not leave anything held
    s.unlock();
    // close of a detached service leaves the connection's count alone.
    com.refuseOpen = false;
    RecordingService other('o', &log);
    other.com = &com;
    ASSERT_TRUE(other.open());
    s.close();
    EXPECT_EQ(com.openCount, 1u);
    com.passSilence();
    EXPECT_EQ(log, "o");
    other.close();
    EXPECT_EQ(com.openCount, 0u);
}

TEST(TGSERVICE, OpenCloseCanRepeat) {
    FakeCom com;
    std::string log;
    RecordingService s('s', &log);
    s.com = &com;
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(s.open());
        EXPECT_EQ(s.sectionReady, 1);
        com.passSilence();
        s.close();
        EXPECT_EQ(s.sectionReady, 0);
        EXPECT_EQ(com.openCount, 0u);
    }
    EXPECT_EQ(log, "sss");
}

TEST(COMTP, LockEntersOnlyWhileOpenAndUnlockMatchesIt) {
    FakeCom com;
    com.lock(); // openCount 0: nothing entered
    com.unlock();
    ASSERT_TRUE(com.open());
    com.lock();
    // The last close lowers the count while the lock is held; the matching
    // unlock still leaves the section.
    com.openCount = 0;
    com.unlock();
    com.openCount = 1;
    bool entered = false;
    std::thread other([&] {
        com.lock();
        entered = true;
        com.unlock();
    });
    other.join();
    EXPECT_TRUE(entered);
    com.close();
}

} // namespace
