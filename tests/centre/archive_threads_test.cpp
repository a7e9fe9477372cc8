#include <gtest/gtest.h>

#include <atomic>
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
// serialised, so nobody sees a record half moved and the queue keeps order.
TEST(ArchiveThreads, AppendsAndDrainingClientsSeeOnlyWholeRecordsInOrder) {
    TempDir dir;
    std::string path = dir.file("TGCENTR.SMS");
    SMS_ARCHIVE archive;
    ASSERT_TRUE(archive.createLock());
    ASSERT_TRUE(archive.open(path.c_str()));

    constexpr uint32_t kRecords = 200;
    std::atomic<bool> drained{false};
    std::atomic<int> badReads{0};

    std::thread service([&] {
        for (uint32_t id = 0; id < kRecords; ++id) {
            Bytes p = payload(id);
            if (!archive.append(p.data(), p.size()))
                badReads++;
        }
    });
    std::vector<uint32_t> got;
    std::thread drainer([&] {
        uint8_t r[SMS_RECORD_SIZE];
        while (got.size() < kRecords) {
            if (!archive.read(INDEX_OLDEST, r)) {
                std::this_thread::yield();
                continue;
            }
            if (!wellFormed(r))
                badReads++;
            got.push_back(idOf(r));
            if (!archive.remove(INDEX_OLDEST))
                badReads++;
        }
        drained = true;
    });
    std::thread reader([&] {
        uint8_t r[SMS_RECORD_SIZE];
        uint32_t turn = 0;
        while (!drained) {
            uint32_t n = archive.count();
            if (n > 0 && archive.read(turn % n, r) && !wellFormed(r))
                badReads++;
            if (++turn % 7 == 0)
                archive.unmark(0);
            std::this_thread::yield();
        }
    });
    service.join();
    drainer.join();
    reader.join();

    EXPECT_EQ(badReads.load(), 0);
    ASSERT_EQ(got.size(), kRecords);
    for (uint32_t id = 0; id < kRecords; ++id)
        EXPECT_EQ(got[id], id);
    EXPECT_EQ(archive.count(), 0u);
    archive.close();
    archive.deleteLock();
    EXPECT_EQ(readFile(path).size(), 0u);
}

} // namespace
