// A real kill -9 trial: a child process adds and deletes records of a store on
// disk in a loop and is killed at random moments; after each kill the store is
// opened again (with its repair) and every record must read back whole and as
// itself, in order, with the count off by at most the operation in flight.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <random>
#include <string>

#include "smsadmin/store.h"
#include "tests/support/harness.h"

namespace {

const uint8_t kTime[6] = {0x42, 0x10, 0x50, 0x90, 0x70, 0x30};

// Every record carries its id as its number; its text follows from the id.
std::string textFor(uint32_t id) {
    std::string t = std::to_string(id) + ":";
    t.append(1 + (id * 37) % 480, char('a' + id % 26));
    return t.substr(0, 511);
}

bool addRecord(SMSSTORE& s, uint32_t id) {
    std::string n = std::to_string(id), t = textFor(id);
    return s.add(TX_QUEUED, kTime, reinterpret_cast<const uint8_t*>(n.c_str()),
                 uint32_t(n.size() + 1), reinterpret_cast<const uint8_t*>(t.c_str()),
                 uint32_t(t.size() + 1));
}

// What the child is doing, in memory shared with the parent.
struct InFlight {
    std::atomic<uint32_t> countBefore;
    std::atomic<int> op; // 0 none, 1 add, 2 delete
    std::atomic<uint32_t> nextId;
};

[[noreturn]] void childLoop(const std::string& folder, InFlight* f, unsigned seed) {
    SMSSTORE s;
    if (!s.open(folder, TX_HEADER_FILE, TX_TEXT_FILE, TX_JOURNAL_FILE))
        _exit(3);
    std::mt19937 rng(seed);
    for (;;) {
        uint32_t n = s.count();
        bool add = n < 150 || (n < 400 && rng() % 2 == 0);
        f->op.store(0);
        f->countBefore.store(n);
        f->op.store(add ? 1 : 2);
        // Deletes of record 0 (the longest tail) and of random records.
        uint32_t victim = rng() % 4 == 0 ? 0 : rng() % n;
        bool ok = add ? addRecord(s, f->nextId.load()) : s.remove(victim);
        if (!ok)
            _exit(4);
        if (add)
            f->nextId.fetch_add(1);
    }
}

TEST(StoreKillTrial, RandomKillsDuringAddsAndDeletes) {
    tgtest::TempDir dir;
    const std::string folder = dir.path() + "/";
    {
        SMSSTORE s;
        ASSERT_TRUE(s.open(folder, TX_HEADER_FILE, TX_TEXT_FILE, TX_JOURNAL_FILE));
        for (uint32_t id = 0; id < 200; ++id)
            ASSERT_TRUE(addRecord(s, id));
    }
    void* shared =
        mmap(nullptr, sizeof(InFlight), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(shared, MAP_FAILED);
    InFlight* f = new (shared) InFlight;
    f->nextId.store(200);
    std::mt19937 rng(12345);
    int kills = 0, midOp = 0, deletesCut = 0;
    for (int round = 0; round < 300; ++round) {
        SCOPED_TRACE(round);
        f->op.store(0);
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0)
            childLoop(folder, f, unsigned(round));
        // Kill at a random moment after the child has begun its work (slow
        // starts under sanitizers would otherwise kill it before that).
        for (int waited = 0; f->op.load() == 0 && waited < 10000; ++waited)
            ::usleep(1000);
        ::usleep(rng() % 6000);
        ::kill(pid, SIGKILL);
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFSIGNALED(status)) << "child ended by itself: " << WEXITSTATUS(status);
        ++kills;
        int op = f->op.load();
        uint32_t before = f->countBefore.load();
        midOp += op != 0;

        SMSSTORE s;
        ASSERT_TRUE(s.open(folder, TX_HEADER_FILE, TX_TEXT_FILE, TX_JOURNAL_FILE));
        uint32_t n = s.count();
        if (op == 1) {
            EXPECT_TRUE(n == before || n == before + 1) << before << " -> " << n;
        } else if (op == 2) {
            EXPECT_TRUE(n == before || n == before - 1) << before << " -> " << n;
            deletesCut += n == before;
        }
        long last = -1;
        for (uint32_t i = 0; i < n; ++i) {
            uint8_t st, time[6];
            char number[512], text[512];
            ASSERT_TRUE(s.read(i, &st, time, number, text));
            long id = std::strtol(number, nullptr, 10);
            ASSERT_GT(id, last) << "record " << i << " out of order or repeated";
            ASSERT_EQ(std::string(text), textFor(uint32_t(id))) << "record " << i;
            last = id;
        }
        // An add that was cut off leaves the id unused; keep ids increasing.
        if (op == 1 && n == before + 1)
            f->nextId.fetch_add(1);
    }
    EXPECT_EQ(kills, 300);
    EXPECT_GT(midOp, 250);
    RecordProperty("deletes_cut_before_done", deletesCut);
    munmap(shared, sizeof(InFlight));
}

} // namespace
