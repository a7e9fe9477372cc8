/*
 * Drives the event, the critical section, the shared lock and the thread calls with real threads.
 * Most thread bodies are plain functions that take a pointer to a small struct on the test's stack
 * and report through atomics or an event in it. Blocking is shown by sleeping 50 or 100 ms and
 * finding a flag or count unchanged, which a slow machine cannot turn into a false failure.
 * Progress is shown by joining the thread or by a wait with a generous limit.
 */
#include <gtest/gtest.h>

#include <functional>

#include <atomic>
#include <cstring>

#include "platform/sync.h"
#include "platform/system.h"
#include "platform/thread.h"
#include "tests/support/wait.h"

namespace {

// Upper limit for waits that are expected to succeed; they return as soon as the signal comes, so
// the full 20 s pass only when something is broken.
constexpr uint32_t kLongMs = 20000;

TEST(Event, TimedWaitTimesOutAndAutoResetConsumesTheSignal) {
    plat::Event e;
    EXPECT_FALSE(e.wait(0)) << "not created";
    ASSERT_TRUE(e.create());
    uint64_t start = plat::monotonicMs();
    EXPECT_FALSE(e.wait(150));
    // 10 ms less than the wait asked for, to allow for coarse clocks and timers.
    EXPECT_GE(plat::monotonicMs() - start, 140u);
    e.set();
    e.set(); // a second set before a wait is still one signal
    EXPECT_TRUE(e.wait(0));
    EXPECT_FALSE(e.wait(0)) << "the wait consumed it";
    // A reset takes back a signal that no wait has consumed yet.
    e.set();
    e.reset();
    EXPECT_FALSE(e.wait(0));
    e.destroy();
    EXPECT_FALSE(e.created());

    plat::Event initially;
    // Created already signalled: the first wait passes and consumes that signal, the second finds
    // nothing.
    ASSERT_TRUE(initially.create(true));
    EXPECT_TRUE(initially.wait(0));
    EXPECT_FALSE(initially.wait(0));
}

// One instance serves both waiting threads, so woken adds up over the two.
struct Waker {
    plat::Event* event;
    std::atomic<int>* woken;
};

void waitOnce(void* p) {
    Waker* w = static_cast<Waker*>(p);
    // A wait that times out is not counted, so woken holds only real releases.
    if (w->event->wait(kLongMs))
        w->woken->fetch_add(1);
}

TEST(Event, OneSetReleasesOneWaiter) {
    plat::Event e;
    ASSERT_TRUE(e.create());
    std::atomic<int> woken{0};
    Waker w{&e, &woken};
    plat::ThreadHandle a, b;
    ASSERT_TRUE(plat::startThread(waitOnce, &w, 8192, &a));
    ASSERT_TRUE(plat::startThread(waitOnce, &w, 8192, &b));
    // No need to know that the threads are waiting yet: the signal stays until a wait consumes it,
    // and only one of them can.
    e.set();
    EXPECT_TRUE(tgtest::waitUntil([&] { return woken.load() >= 1; }));
    plat::sleepMs(100); // give a wrongly woken second waiter time to show
    EXPECT_EQ(woken.load(), 1);
    // Releases the remaining waiter; without this its join would last until the 20 s wait ran out.
    e.set();
    plat::joinThread(a);
    plat::joinThread(b);
    EXPECT_EQ(woken.load(), 2);
}

struct Contender {
    plat::CriticalSection* section;
    std::atomic<bool> entered{false};
};

void enterOnce(void* p) {
    Contender* c = static_cast<Contender*>(p);
    c->section->lock();
    c->entered.store(true);
    c->section->unlock();
}

TEST(CriticalSection, ReentrantAndHeldUntilTheLastUnlock) {
    plat::CriticalSection cs;
    cs.lock(); // not created: nothing happens
    cs.unlock();
    ASSERT_TRUE(cs.create());
    ASSERT_TRUE(cs.create()) << "a second create is a no-op";
    // Two locks by the same thread: a section that is not reentrant would hang here.
    cs.lock();
    cs.lock();
    Contender c;
    c.section = &cs;
    plat::ThreadHandle t;
    ASSERT_TRUE(plat::startThread(enterOnce, &c, 8192, &t));
    plat::sleepMs(50);
    EXPECT_FALSE(c.entered.load());
    // The depth goes from 2 to 1, so the other thread must stay outside.
    cs.unlock();
    plat::sleepMs(50);
    EXPECT_FALSE(c.entered.load()) << "still held once";
    cs.unlock();
    plat::joinThread(t);
    EXPECT_TRUE(c.entered.load());
    cs.destroy();
    EXPECT_FALSE(cs.created());
    cs.lock();
    cs.unlock();
}

// The entering event says that the thread is about to ask for the lock, and inside that it got it.
// The event must be created before the thread starts.
struct SharedUser {
    SharedUser(plat::SharedLock* l, bool x) : lock(l), exclusive(x) {}
    plat::SharedLock* lock;
    bool exclusive;
    std::atomic<bool> inside{false};
    plat::Event entering;
};

void holdBriefly(void* p) {
    SharedUser* u = static_cast<SharedUser*>(p);
    u->entering.set();
    if (u->exclusive)
        u->lock->lock();
    else
        u->lock->lock_shared();
    u->inside.store(true);
    if (u->exclusive)
        u->lock->unlock();
    else
        u->lock->unlock_shared();
}

// Readers share; a writer excludes them; and a waiting writer holds back new
// readers, so a stream of readers cannot starve it.
TEST(SharedLock, ReadersShareWritersExcludeAndAWaitingWriterGoesFirst) {
    plat::SharedLock lock;
    lock.lock(); // not created: nothing happens
    lock.unlock();
    ASSERT_TRUE(lock.create());
    ASSERT_TRUE(lock.create()) << "a second create is a no-op";

    lock.lock_shared();
    SharedUser reader{&lock, false};
    ASSERT_TRUE(reader.entering.create());
    plat::ThreadHandle t;
    ASSERT_TRUE(plat::startThread(holdBriefly, &reader, 8192, &t));
    // The test still holds its shared lock here, so this join returns only if the reader got in
    // beside it.
    plat::joinThread(t);
    EXPECT_TRUE(reader.inside.load()) << "a second reader shares the lock";

    SharedUser writer{&lock, true};
    SharedUser late{&lock, false};
    ASSERT_TRUE(writer.entering.create());
    ASSERT_TRUE(late.entering.create());
    plat::ThreadHandle w, r;
    ASSERT_TRUE(plat::startThread(holdBriefly, &writer, 8192, &w));
    // After this signal the thread has yet to reach its lock call; the short sleep that follows
    // gives it time to queue up. The late reader must not start before the writer is queued, or it
    // would simply share the lock.
    ASSERT_TRUE(writer.entering.wait(20000));
    plat::sleepMs(50);
    EXPECT_FALSE(writer.inside.load()) << "the writer waits for the reader";
    ASSERT_TRUE(plat::startThread(holdBriefly, &late, 8192, &r));
    ASSERT_TRUE(late.entering.wait(20000));
    plat::sleepMs(50);
    EXPECT_FALSE(late.inside.load()) << "a new reader waits behind the waiting writer";
    // Ends the last shared hold, which lets the writer in and then the reader queued behind it;
    // both joins depend on it.
    lock.unlock_shared();
    plat::joinThread(w);
    plat::joinThread(r);
    EXPECT_TRUE(writer.inside.load());
    EXPECT_TRUE(late.inside.load());

    lock.lock();
    SharedUser blocked{&lock, false};
    ASSERT_TRUE(blocked.entering.create());
    ASSERT_TRUE(plat::startThread(holdBriefly, &blocked, 8192, &t));
    plat::sleepMs(50);
    EXPECT_FALSE(blocked.inside.load()) << "readers wait for the writer";
    lock.unlock();
    plat::joinThread(t);
    EXPECT_TRUE(blocked.inside.load());
    lock.destroy();
    EXPECT_FALSE(lock.created());
}

// The done event is set last, so whoever has waited for it can read runs and id.
struct Work {
    std::atomic<int> runs{0};
    std::atomic<uint64_t> id{0};
    plat::Event done;
    size_t stackUse = 0;
};

void work(void* p) {
    Work* w = static_cast<Work*>(p);
    if (w->stackUse > 0) {
        // Touch the stack as deep as the callers' buffers go.
        volatile char buffer[32 * 1024];
        std::memset(const_cast<char*>(buffer), 1, sizeof buffer);
        // Every byte was set to 1, so this adds 1 whatever the index, the same as the light
        // branch. With stackUse 1 it reads buffer[1].
        w->runs.fetch_add(buffer[w->stackUse % sizeof buffer]);
    } else {
        w->runs.fetch_add(1);
    }
    w->id.store(plat::currentThreadId());
    w->done.set();
}

// A creation that fails leaves the object not created (lock and wait then do
// nothing, so owners must check), and a later creation can still succeed.
TEST(SyncCreation, FailedCreationSaysSoAndALaterOneWorks) {
    plat::CriticalSection section;
    plat::SharedLock shared;
    plat::Event event;
    const std::function<bool()> creates[] = {[&] { return section.create(); },
                                             [&] { return shared.create(); },
                                             [&] { return event.create(false); }};
    const std::function<bool()> created[] = {[&] { return section.created(); },
                                             [&] { return shared.created(); },
                                             [&] { return event.created(); }};
    for (size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        // Makes just the next creation fail, so of the two create calls below the first fails and
        // the second works.
        plat::failSyncCreations(1);
        EXPECT_FALSE(creates[i]());
        EXPECT_FALSE(created[i]());
        EXPECT_TRUE(creates[i]());
        EXPECT_TRUE(created[i]());
    }
    EXPECT_FALSE(plat::Event().wait(0)); // a wait on nothing returns at once
}

TEST(Thread, JoinableRunsItsFunctionAndReportsTheEnd) {
    Work w;
    ASSERT_TRUE(w.done.create());
    plat::ThreadHandle t;
    ASSERT_TRUE(plat::startThread(work, &w, 8192, &t));
    ASSERT_TRUE(static_cast<bool>(t));
    ASSERT_TRUE(w.done.wait(kLongMs));
    // The event is set from inside the thread function, so the thread may still be running when
    // the wait above returns; its end has to be polled for.
    for (int i = 0; i < 4000 && !plat::threadFinished(t); ++i)
        plat::yieldThread(), plat::sleepMs(1);
    EXPECT_TRUE(plat::threadFinished(t));
    plat::joinThread(t);
    EXPECT_FALSE(static_cast<bool>(t));
    EXPECT_EQ(w.runs.load(), 1);
    EXPECT_NE(w.id.load(), plat::currentThreadId());
    EXPECT_NE(w.id.load(), 0u);
}

TEST(Thread, DetachedAndReleasedThreadsRun) {
    Work w;
    ASSERT_TRUE(w.done.create());
    // Without a handle to fill, the thread starts detached and its event is the only sign that it
    // ran.
    ASSERT_TRUE(plat::startThread(work, &w, 8192, nullptr));
    ASSERT_TRUE(w.done.wait(kLongMs));
    plat::ThreadHandle t;
    ASSERT_TRUE(plat::startThread(work, &w, 8192, &t));
    plat::releaseThread(t);
    EXPECT_FALSE(static_cast<bool>(t));
    // The first wait consumed the first run's signal, so this one can only be met by the second
    // run.
    ASSERT_TRUE(w.done.wait(kLongMs));
    EXPECT_EQ(w.runs.load(), 2);
}

// Detached threads that end at once, before their start has returned: the
// start must not touch what the ended thread freed (the sanitizer trees see it).
TEST(Thread, DetachedThreadsEndingAtOnceLeaveNothingBehind) {
    // Static, so the lambda needs no capture and can be passed as a plain function. It is set back
    // to 0 below in case the test runs more than once in a process.
    static std::atomic<int> ended{0};
    ended = 0;
    constexpr int kThreads = 300;
    for (int i = 0; i < kThreads; ++i) {
        ASSERT_TRUE(plat::startThread([](void*) { ended.fetch_add(1); }, nullptr, 8192, nullptr));
    }
    for (int waited = 0; ended.load() < kThreads && waited < 20000; waited += 10) {
        plat::sleepMs(10);
    }
    EXPECT_EQ(ended.load(), kThreads);
}

// Threads are asked for 8192 bytes; what they run must still fit.
TEST(Thread, ASmallStackRequestStillHoldsOrdinaryFrames) {
    Work w;
    // Any value above 0 selects the branch with the 32 KiB buffer, four times the 8192 bytes
    // requested, so startThread has to provide more stack than it was asked for.
    w.stackUse = 1;
    ASSERT_TRUE(w.done.create());
    plat::ThreadHandle t;
    ASSERT_TRUE(plat::startThread(work, &w, 8192, &t));
    ASSERT_TRUE(w.done.wait(kLongMs));
    plat::joinThread(t);
    EXPECT_EQ(w.runs.load(), 1);
}

TEST(Thread, NullFunctionIsRefused) {
    plat::ThreadHandle t;
    EXPECT_FALSE(plat::startThread(nullptr, nullptr, 8192, &t));
    EXPECT_FALSE(static_cast<bool>(t));
    // An empty handle counts as finished, so polling one that never got a thread ends at once.
    EXPECT_TRUE(plat::threadFinished(t));
}

} // namespace
