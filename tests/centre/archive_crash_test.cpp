// The archive under a power-loss fault model: appends, unmarks and removals
// with the disk "crashing" at each of their changes in turn; every state the
// disk may then be found in (unflushed writes kept in any prefix per file, the
// next one torn, names made or removed since the folder's last flush likewise)
// is opened and must hold the records as they were before the operation in
// flight or after it: each record one that existed, the count n or n - 1 for
// a removal, no removed record back, no unmark reverted.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <vector>

#include "tests/centre/archive_fixture.h"
#include "tests/support/power_loss.h"

using namespace archive_test;

namespace {

// The whole records of the file (a torn tail is no record).
Bytes wholeRecords(const std::string& path) {
    Bytes all = readFile(path);
    all.resize(all.size() - all.size() % SMS_RECORD_SIZE);
    return all;
}

class ArchiveCrashTest : public ::testing::Test {
protected:
    void SetUp() override {
        path = dir.file("TGCENTR.SMS");
        char j[300];
        ASSERT_TRUE(SMS_ARCHIVE::journalPath(path.c_str(), j, sizeof j));
        journal = j;
        ASSERT_TRUE(archive.createLock());
    }
    void TearDown() override {
        archive.deleteLock();
        FileJournal::limitStepBytesForTests(0);
    }

    void run(tgtest::PowerLossDisk& disk, int64_t crashAt, std::vector<Bytes>* states,
             std::vector<int64_t>* starts) {
        std::filesystem::remove(journal);
        std::vector<uint32_t> ids;
        for (uint32_t id = 0; id < 12; ++id)
            ids.push_back(id);
        writeFile(path, records(ids));
        disk.start(crashAt);
        ASSERT_TRUE(archive.open(path.c_str()));
        const Bytes p1 = payload(50), p2 = payload(51);
        const std::vector<std::function<bool()>> script = {
            [&] { return archive.remove(INDEX_OLDEST); },
            [&] { return archive.unmark(0); },
            // The same size as before the removal.
            [&] { return archive.append(p1.data(), p1.size()); },
            [&] { return archive.remove(4); },
            [&] { return archive.unmark(INDEX_OLDEST); },
            [&] { return archive.remove(0); }, // the newest: a cut
            [&] { return archive.append(p2.data(), p2.size()); },
            [&] { return archive.remove(2); },
        };
        for (const auto& op : script) {
            if (states != nullptr)
                states->push_back(wholeRecords(path));
            if (starts != nullptr)
                starts->push_back(disk.changes());
            bool ok = op();
            if (crashAt < 0) {
                EXPECT_TRUE(ok);
            }
        }
        if (states != nullptr)
            states->push_back(wholeRecords(path));
        archive.close();
        disk.stop();
    }

    TempDir dir;
    std::string path, journal;
    SMS_ARCHIVE archive;
};

TEST_F(ArchiveCrashTest, EveryCrashPointLeavesTheRecordsBeforeOrAfterTheOperation) {
    // Removals of the oldest take several journal steps.
    FileJournal::limitStepBytesForTests(4 * SMS_RECORD_SIZE);
    std::vector<Bytes> states;
    std::vector<int64_t> starts;
    int64_t total = 0;
    {
        tgtest::PowerLossDisk probe;
        run(probe, -1, &states, &starts);
        total = probe.changes();
    }
    ASSERT_GT(total, 20);
    int trials = 0, before = 0, after = 0;
    for (int64_t crashAt = 0; crashAt <= total; ++crashAt) { // total: a power cut after it all
        size_t op = 0;
        while (op + 1 < starts.size() && starts[op + 1] <= crashAt)
            ++op;
        tgtest::PowerLossDisk disk;
        run(disk, crashAt, nullptr, nullptr);
        ASSERT_EQ(disk.crashed(), crashAt < total);
        const size_t variants = disk.variants(64);
        for (size_t v = 0; v < variants; ++v) {
            SCOPED_TRACE(testing::Message() << "crash at change " << crashAt << " (operation " << op
                                            << "), disk state " << v);
            disk.materialize(v);
            ASSERT_TRUE(archive.open(path.c_str()));
            archive.close();
            const Bytes now = wholeRecords(path);
            ++trials;
            before += now == states[op];
            after += now == states[op + 1];
            ASSERT_TRUE(now == states[op] || now == states[op + 1])
                << now.size() / SMS_RECORD_SIZE << " records; before "
                << states[op].size() / SMS_RECORD_SIZE << ", after "
                << states[op + 1].size() / SMS_RECORD_SIZE;
        }
    }
    std::printf("power-loss trials: %lld crash points, %d disk states: %d as before the "
                "operation, %d as after\n",
                static_cast<long long>(total), trials, before, after);
    EXPECT_GT(after, 0);
    EXPECT_GT(before, 0);
}

} // namespace
