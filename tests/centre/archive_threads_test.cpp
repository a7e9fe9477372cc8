#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include "tests/centre/archive_fixture.h"

using namespace archive_test;

namespace {

uint32_t idOf(const uint8_t* r) {
    uint32_t id = 0;
    std::memcpy(&id, r + 1, sizeof(id));
    return id;
}

// A whole record as appended by this test, mark set or cleared.
bool wellFormed(const uint8_t* r) {
    Bytes expected = recordOf(idOf(r));
    expected[0] = r[0];
    return (r[0] == MARK_SET || r[0] == MARK_CLEARED) &&
           std::memcmp(r, expected.data(), SMS_RECORD_SIZE) == 0;
}

// The centre's pattern: the service thread appends while one client drains
// the oldest end and another reads, counts and unmarks. Whole operations are
// serialised, so nobody sees a record half moved, no append lands inside a
// removal, and the queue keeps its order. The archive starts with a backlog so
// that every removal has records to move while appends arrive.
TEST(ArchiveThreads, AppendsAndDrainingClientsSeeOnlyWholeRecordsInOrder) {
    TempDir dir;
    std::string path = dir.file("TGCENTR.SMS");
    constexpr uint32_t kBacklog = 300;
    constexpr uint32_t kRecords = 500;
    std::vector<uint32_t> backlog(kBacklog);
    for (uint32_t id = 0; id < kBacklog; ++id)
        backlog[id] = id;
    writeFile(path, records(backlog));
    SMS_ARCHIVE archive;
    ASSERT_TRUE(archive.createLock());
    ASSERT_TRUE(archive.open(path.c_str()));

    std::atomic<bool> drained{false};
    std::atomic<bool> appended{false};
    std::atomic<int> bad{0};
    // A backstop only: a sound run, sanitizers included, ends long before.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(90);

    std::thread service([&] {
        for (uint32_t id = kBacklog; id < kRecords; ++id) {
            Bytes p = payload(id);
            if (!archive.append(p.data(), p.size()))
                bad++;
        }
        appended = true;
    });
    std::vector<uint32_t> got;
    std::thread drainer([&] {
        uint8_t r[SMS_RECORD_SIZE];
        while (got.size() < kRecords && std::chrono::steady_clock::now() < deadline) {
            bool last = appended;
            if (!archive.read(INDEX_OLDEST, r)) {
                if (last)
                    break; // empty after every append: something was lost
                std::this_thread::yield();
                continue;
            }
            if (!wellFormed(r))
                bad++;
            got.push_back(idOf(r));
            if (!archive.remove(INDEX_OLDEST))
                bad++;
        }
        drained = true;
    });
    std::thread reader([&] {
        uint8_t r[SMS_RECORD_SIZE];
        uint32_t turn = 0;
        while (!drained) {
            uint32_t n = archive.count();
            if (n > 0 && archive.read(turn % n, r) && !wellFormed(r))
                bad++;
            if (++turn % 7 == 0)
                archive.unmark(0);
            std::this_thread::yield();
        }
    });
    service.join();
    drainer.join();
    reader.join();

    EXPECT_EQ(bad.load(), 0);
    ASSERT_EQ(got.size(), kRecords);
    for (uint32_t id = 0; id < kRecords; ++id)
        ASSERT_EQ(got[id], id);
    EXPECT_EQ(archive.count(), 0u);
    archive.close();
    archive.deleteLock();
    EXPECT_EQ(readFile(path).size(), 0u);
}

} // namespace
