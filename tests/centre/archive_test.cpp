#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "tests/centre/archive_fixture.h"
#include "tests/support/failing_disk.h"

using namespace archive_test;

namespace {

class ArchiveTest : public ::testing::Test {
protected:
    void SetUp() override {
        path = dir.file("TGCENTR.SMS");
        ASSERT_TRUE(archive.createLock());
    }
    void TearDown() override {
        archive.close();
        archive.deleteLock();
    }
    // Starts the archive on a file holding exactly `bytes`.
    void openWith(const Bytes& bytes) {
        archive.close();
        writeFile(path, bytes);
        ASSERT_TRUE(archive.open(path.c_str()));
    }
    Bytes readRecord(uint32_t index) {
        Bytes out(SMS_RECORD_SIZE, 0xEE);
        if (!archive.read(index, out.data()))
            return {};
        return out;
    }

    TempDir dir;
    std::string path;
    SMS_ARCHIVE archive;
};

TEST_F(ArchiveTest, OpenCreatesAnEmptyFileWhereNoRecordIsAddressable) {
    ASSERT_TRUE(archive.open(path.c_str()));
    EXPECT_TRUE(archive.isOpen());
    EXPECT_TRUE(std::filesystem::exists(path));
    EXPECT_EQ(archive.count(), 0u);
    for (uint32_t index : {0u, 1u, INDEX_OLDEST}) {
        uint8_t out[SMS_RECORD_SIZE];
        EXPECT_FALSE(archive.read(index, out)) << index;
        EXPECT_FALSE(archive.remove(index)) << index;
        EXPECT_FALSE(archive.unmark(index)) << index;
    }
    EXPECT_EQ(readFile(path).size(), 0u);
}

TEST_F(ArchiveTest, OpenKeepsExistingRecordsAndFailsWhereNoFileCanBe) {
    openWith(records({1, 2}));
    EXPECT_EQ(archive.count(), 2u);
    EXPECT_EQ(readRecord(0), recordOf(2));

    SMS_ARCHIVE other;
    EXPECT_FALSE(other.open(dir.file("missing-dir/TGCENTR.SMS").c_str()));
    EXPECT_FALSE(other.isOpen());
    EXPECT_FALSE(other.open(""));
    EXPECT_FALSE(other.open(nullptr));
}

TEST_F(ArchiveTest, ClosedArchiveFailsEveryOperation) {
    uint8_t out[SMS_RECORD_SIZE];
    const uint8_t p[3] = {1, 2, 3};
    EXPECT_FALSE(archive.append(p, sizeof(p)));
    EXPECT_EQ(archive.count(), 0u);
    EXPECT_FALSE(archive.read(INDEX_OLDEST, out));
    EXPECT_FALSE(archive.remove(0));
    EXPECT_FALSE(archive.unmark(0));
}

TEST_F(ArchiveTest, AppendStoresByteExactRecords) {
    struct Case {
        size_t length;
    } cases[] = {{0}, {1}, {5}, {190}, {191}, {192}, {200}, {255}};
    ASSERT_TRUE(archive.open(path.c_str()));
    Bytes expected;
    for (const Case& c : cases) {
        Bytes p = payload(static_cast<uint32_t>(c.length), c.length);
        ASSERT_TRUE(archive.append(p.data(), p.size())) << c.length;
        Bytes r = record(p);
        expected.insert(expected.end(), r.begin(), r.end());
    }
    EXPECT_EQ(readFile(path), expected);
    EXPECT_EQ(archive.count(), std::size(cases));

    // Spelled out once: 5 bytes are followed by 186 zero bytes, 200 keep 191.
    Bytes five = readRecord(5);
    ASSERT_EQ(five.size(), SMS_RECORD_SIZE);
    EXPECT_EQ(five[0], MARK_SET);
    EXPECT_TRUE(std::all_of(five.begin() + 6, five.end(), [](uint8_t b) { return b == 0; }));
    Bytes long200 = readRecord(1);
    Bytes p200 = payload(200, 200);
    EXPECT_TRUE(std::equal(long200.begin() + 1, long200.end(), p200.begin()));
    EXPECT_FALSE(archive.append(nullptr, 3));
    EXPECT_EQ(archive.count(), std::size(cases));
}

TEST_F(ArchiveTest, IndexesCountFromTheNewestAndOldestIsOffsetZero) {
    openWith(records({10}));
    EXPECT_EQ(readRecord(0), recordOf(10));
    EXPECT_EQ(readRecord(INDEX_OLDEST), recordOf(10));
    EXPECT_TRUE(readRecord(1).empty());

    openWith(records({1, 2, 3}));
    EXPECT_EQ(readRecord(0), recordOf(3));
    EXPECT_EQ(readRecord(1), recordOf(2));
    EXPECT_EQ(readRecord(2), recordOf(1));
    EXPECT_EQ(readRecord(INDEX_OLDEST), recordOf(1));
    EXPECT_TRUE(readRecord(3).empty());
}

// (index + 1) * 192 wraps in 32 bits to 192 for index 2^26 and to 384 for
// 2^26 + 1: with 32-bit arithmetic those would address the newest records.
TEST_F(ArchiveTest, IndexesBeyondThirtyTwoBitsFailInsteadOfWrapping) {
    openWith(records({1, 2, 3}));
    for (uint32_t index : {0x04000000u, 0x04000001u, 0x55555555u, 0xFFFFFFFEu}) {
        uint8_t out[SMS_RECORD_SIZE];
        EXPECT_FALSE(archive.read(index, out)) << index;
        EXPECT_FALSE(archive.unmark(index)) << index;
        EXPECT_FALSE(archive.remove(index)) << index;
    }
    EXPECT_EQ(readFile(path), records({1, 2, 3}));
}

TEST_F(ArchiveTest, RemoveClosesTheGap) {
    struct Case {
        std::vector<uint32_t> before;
        uint32_t index;
        std::vector<uint32_t> after;
    } cases[] = {
        {{1}, 0, {}},           {{1}, INDEX_OLDEST, {}}, {{1, 2, 3}, INDEX_OLDEST, {2, 3}},
        {{1, 2, 3}, 2, {2, 3}}, {{1, 2, 3}, 1, {1, 3}},  {{1, 2, 3}, 0, {1, 2}},
    };
    for (const Case& c : cases) {
        openWith(records(c.before));
        EXPECT_TRUE(archive.remove(c.index)) << c.index;
        EXPECT_EQ(readFile(path), records(c.after)) << c.index;
        EXPECT_EQ(archive.count(), c.after.size());
    }
}

// More newer records than one journal step holds, removed from several places.
TEST_F(ArchiveTest, RemoveMovesTailsLongerThanOneStep) {
    const uint32_t chunk = 100;
    FileJournal::limitStepBytesForTests(chunk * SMS_RECORD_SIZE);
    const uint32_t n = chunk * 2 + 77;
    std::vector<uint32_t> ids(n);
    for (uint32_t i = 0; i < n; ++i)
        ids[i] = i;
    openWith(records(ids));
    for (uint32_t index : {INDEX_OLDEST, n - 1 - chunk, 5u, 0u}) {
        size_t position = index == INDEX_OLDEST ? 0 : ids.size() - 1 - index;
        ids.erase(ids.begin() + static_cast<std::ptrdiff_t>(position));
        ASSERT_TRUE(archive.remove(index)) << index;
        ASSERT_TRUE(sameBytes(readFile(path), records(ids))) << index;
    }
    FileJournal::limitStepBytesForTests(0);
}

TEST_F(ArchiveTest, UnmarkChangesOnlyTheMarkByte) {
    openWith(records({1, 2, 3}));
    ASSERT_TRUE(archive.unmark(1));
    ASSERT_TRUE(archive.unmark(INDEX_OLDEST));
    Bytes expected = records({1, 2, 3});
    expected[0] = MARK_CLEARED;
    expected[SMS_RECORD_SIZE] = MARK_CLEARED;
    EXPECT_EQ(readFile(path), expected);
    EXPECT_EQ(readRecord(1), record(payload(2), MARK_CLEARED));
    EXPECT_EQ(readRecord(0), recordOf(3));
}

// A crash during an append can leave part of a record at the end. Those
// bytes are not a record: every index keeps addressing the same whole record,
// and the next append or removal cuts them off.
// The oldest record is read without asking the size: a file holding only the
// start of a record must still have none, and one whole record is found.
TEST_F(ArchiveTest, OldestNeedsAWholeRecord) {
    const Bytes whole = recordOf(1);
    for (size_t length : {size_t{0}, size_t{1}, size_t{SMS_RECORD_SIZE - 1}}) {
        SCOPED_TRACE(length);
        openWith(Bytes(whole.begin(), whole.begin() + length));
        EXPECT_TRUE(readRecord(INDEX_OLDEST).empty());
    }
    openWith(whole);
    EXPECT_EQ(readRecord(INDEX_OLDEST), whole);
}

// Readers go without the lock (and copy the last record read): while
// appends, removals and unmarks run, every read that succeeds gives one whole
// record as it stood, and once the changes stop every index reads what the
// file holds.
TEST_F(ArchiveTest, ReadsBesideChangesGiveWholeRecordsAndNoStaleCopy) {
    openWith({});
    auto payloadOf = [](uint8_t id) { return Bytes(SMS_RECORD_SIZE - 1, id); };
    for (uint8_t id = 1; id <= 4; ++id)
        ASSERT_TRUE(archive.append(payloadOf(id).data(), SMS_RECORD_SIZE - 1));
    std::atomic<bool> stop{false};
    std::atomic<int> mixed{0};
    std::vector<std::thread> readers;
    for (int t = 0; t < 3; ++t) {
        readers.emplace_back([&, t] {
            uint8_t out[SMS_RECORD_SIZE];
            const uint32_t index = t == 0 ? INDEX_OLDEST : uint32_t(t - 1);
            while (!stop.load()) {
                if (!archive.read(index, out))
                    continue;
                const bool markOk = out[0] == MARK_SET || out[0] == MARK_CLEARED;
                if (!markOk || std::count(out + 1, out + SMS_RECORD_SIZE, out[1]) !=
                                   std::ptrdiff_t(SMS_RECORD_SIZE - 1))
                    mixed.fetch_add(1);
            }
        });
    }
    uint8_t next = 5;
    // Enough turns for a read to fall between a change's seek and its write
    // or cut, which on Win32 moved the change to the read's place.
    for (int i = 0; i < 400; ++i) {
        ASSERT_TRUE(archive.append(payloadOf(next).data(), SMS_RECORD_SIZE - 1));
        next = uint8_t(next % 250 + 1);
        ASSERT_TRUE(archive.unmark(1));
        ASSERT_TRUE(archive.remove(i % 2 == 0 ? INDEX_OLDEST : 2));
    }
    stop = true;
    for (std::thread& t : readers)
        t.join();
    EXPECT_EQ(mixed.load(), 0);
    const Bytes file = readFile(path);
    ASSERT_EQ(archive.count(), file.size() / SMS_RECORD_SIZE);
    for (uint32_t i = 0; i < archive.count(); ++i) {
        const size_t at = file.size() - (i + 1) * SMS_RECORD_SIZE;
        EXPECT_EQ(readRecord(i), Bytes(file.begin() + at, file.begin() + at + SMS_RECORD_SIZE));
        EXPECT_EQ(readRecord(i), readRecord(i)) << "a copy agrees with the file";
    }
    EXPECT_EQ(readRecord(INDEX_OLDEST), Bytes(file.begin(), file.begin() + SMS_RECORD_SIZE));
}

TEST_F(ArchiveTest, TornTailIsNotARecordAndDoesNotShiftIndexes) {
    Bytes torn = records({1, 2, 3});
    Bytes partial = recordOf(4);
    torn.insert(torn.end(), partial.begin(), partial.begin() + 100);

    openWith(torn);
    EXPECT_EQ(archive.count(), 3u);
    EXPECT_EQ(readRecord(0), recordOf(3));
    EXPECT_EQ(readRecord(2), recordOf(1));
    EXPECT_EQ(readRecord(INDEX_OLDEST), recordOf(1));
    EXPECT_TRUE(readRecord(3).empty());
    ASSERT_TRUE(archive.unmark(0));
    Bytes unmarked = torn;
    unmarked[2 * SMS_RECORD_SIZE] = MARK_CLEARED;
    EXPECT_EQ(readFile(path), unmarked);

    openWith(torn);
    Bytes p = payload(9);
    ASSERT_TRUE(archive.append(p.data(), p.size()));
    EXPECT_EQ(readFile(path), records({1, 2, 3, 9}));

    struct Case {
        uint32_t index;
        std::vector<uint32_t> after;
    } cases[] = {{INDEX_OLDEST, {2, 3}}, {1, {1, 3}}, {0, {1, 2}}};
    for (const Case& c : cases) {
        openWith(torn);
        ASSERT_TRUE(archive.remove(c.index)) << c.index;
        EXPECT_EQ(readFile(path), records(c.after)) << c.index;
    }

    // Less than one record in all.
    openWith(Bytes(partial.begin(), partial.begin() + 191));
    EXPECT_EQ(archive.count(), 0u);
    EXPECT_TRUE(readRecord(INDEX_OLDEST).empty());
    ASSERT_TRUE(archive.append(p.data(), p.size()));
    EXPECT_EQ(readFile(path), records({9}));
}

// ---- injected faults -----------------------------------------------------

class ArchiveFaultTest : public ::testing::Test {
protected:
    void SetUp() override {
        path = dir.file("TGCENTR.SMS");
        char j[300];
        ASSERT_TRUE(SMS_ARCHIVE::journalPath(path.c_str(), j, sizeof j));
        journal = j;
    }
    void TearDown() override {
        disk.disarm();
        archive.close();
    }
    // A fresh archive with these bytes and no journal.
    void openWith(const Bytes& bytes) {
        disk.disarm();
        archive.close();
        std::filesystem::remove(journal);
        writeFile(path, bytes);
        ASSERT_TRUE(archive.open(path.c_str()));
    }

    TempDir dir;
    std::string path, journal;
    tgtest::FailingDisk disk;
    SMS_ARCHIVE archive;
};

TEST_F(ArchiveFaultTest, FailedAppendOrUnmarkLeavesTheArchiveAsItWas) {
    const Bytes before = records({1, 2});
    const Bytes p = payload(3);
    for (size_t partial : {size_t{0}, size_t{1}, size_t{100}, size_t{191}}) {
        for (int failAt = 1; failAt <= 2; ++failAt) {
            openWith(before);
            disk.arm(failAt, false, partial);
            const bool appended = archive.append(p.data(), p.size());
            EXPECT_TRUE(disk.failed() ? !appended : appended) << failAt << "/" << partial;
            disk.disarm();
            if (!appended) {
                EXPECT_EQ(readFile(path), before) << failAt << "/" << partial;
            }
            // The count kept in memory follows what the file holds.
            EXPECT_EQ(archive.count(), appended ? 3u : 2u) << failAt << "/" << partial;
        }
    }
    openWith(before);
    disk.arm(1);
    EXPECT_FALSE(archive.unmark(0));
    disk.disarm();
    EXPECT_EQ(readFile(path), before);
}

struct RemoveCase {
    uint32_t records;
    uint32_t index;
};

std::vector<uint32_t> idsUpTo(uint32_t n) {
    std::vector<uint32_t> ids(n);
    for (uint32_t i = 0; i < n; ++i)
        ids[i] = i + 100;
    return ids;
}

// Journal steps of 40 records: the long cases take several.
constexpr uint32_t kStepRecords = 40;
const RemoveCase kRemoveCases[] = {
    {1, INDEX_OLDEST},
    {3, INDEX_OLDEST},
    {3, 1},
    {3, 0},
    {kStepRecords * 2 + 7, INDEX_OLDEST},
    {kStepRecords * 2 + 7, kStepRecords},
};

class StepLimit {
public:
    StepLimit() { FileJournal::limitStepBytesForTests(kStepRecords * SMS_RECORD_SIZE); }
    ~StepLimit() { FileJournal::limitStepBytesForTests(0); }
};

// Every single failing change of a removal, whole or torn: the removal
// either reports failure with the archive exactly as before (the journal
// could not take a step), so a client retrying "delete oldest" deletes the
// same one, or reports success with the right result (a step that failed
// in the archive was made again).
TEST_F(ArchiveFaultTest, RemoveFailingAnySingleChangeLeavesTheArchiveAsItWasOrDone) {
    StepLimit steps;
    for (const RemoveCase& c : kRemoveCases) {
        const std::vector<uint32_t> ids = idsUpTo(c.records);
        std::vector<uint32_t> expectedIds = ids;
        expectedIds.erase(expectedIds.begin() +
                          (c.index == INDEX_OLDEST ? 0 : ids.size() - 1 - c.index));
        const Bytes before = records(ids);
        const Bytes after = records(expectedIds);

        openWith(before);
        disk.arm(0);
        ASSERT_TRUE(archive.remove(c.index));
        const int changes = disk.changes();
        for (size_t partial : {size_t{0}, size_t{100}, size_t{SMS_RECORD_SIZE + 50}}) {
            for (int failAt = 1; failAt <= changes; ++failAt) {
                SCOPED_TRACE(::testing::Message()
                             << c.records << " records, index " << c.index << ", change " << failAt
                             << ", partial " << partial);
                openWith(before);
                disk.arm(failAt, false, partial);
                bool removed = archive.remove(c.index);
                ASSERT_TRUE(disk.failed());
                disk.disarm();
                if (removed) {
                    ASSERT_TRUE(sameBytes(readFile(path), after));
                    continue;
                }
                // A step not taken leaves no trace; a removal of several
                // steps stops between two (and the next open finishes it).
                archive.close();
                ASSERT_TRUE(archive.open(path.c_str()));
                const Bytes now = readFile(path);
                ASSERT_TRUE(sameBytes(now, before) || sameBytes(now, after));
                if (sameBytes(now, before)) {
                    ASSERT_TRUE(archive.remove(c.index));
                    ASSERT_TRUE(sameBytes(readFile(path), after));
                }
            }
        }
    }
}

// When the disk stops answering for good mid-removal, the removal reports
// failure (or success, when only its last cleanup failed), and once the
// archive is opened again it is as before or as after: no record lost but
// the removed one, none there twice, none mixed.
TEST_F(ArchiveFaultTest, RemoveOnAFailingDiskIsWholeAfterReopen) {
    StepLimit steps;
    for (const RemoveCase& c : kRemoveCases) {
        const std::vector<uint32_t> ids = idsUpTo(c.records);
        std::vector<uint32_t> expectedIds = ids;
        expectedIds.erase(expectedIds.begin() +
                          (c.index == INDEX_OLDEST ? 0 : ids.size() - 1 - c.index));
        const Bytes before = records(ids);
        const Bytes after = records(expectedIds);
        openWith(before);
        disk.arm(0);
        ASSERT_TRUE(archive.remove(c.index));
        const int changes = disk.changes();
        for (int failAt = 1; failAt <= changes; ++failAt) {
            SCOPED_TRACE(::testing::Message()
                         << c.records << " records, index " << c.index << ", change " << failAt);
            openWith(before);
            disk.arm(failAt, true);
            archive.remove(c.index);
            archive.close();
            disk.disarm();
            ASSERT_TRUE(archive.open(path.c_str()));
            const Bytes now = readFile(path);
            ASSERT_TRUE(sameBytes(now, before) || sameBytes(now, after));
        }
    }
}

// A complete journal that does not fit the archive (the file was changed
// behind the centre's back) is not applied: open fails and changes nothing.
TEST_F(ArchiveFaultTest, JournalOfAnotherFileIsNotApplied) {
    std::vector<uint32_t> ids = idsUpTo(4);
    openWith(records(ids));
    ASSERT_TRUE(archive.remove(INDEX_OLDEST)); // opens what a removal needs
    ids.erase(ids.begin());
    // Every change of the archive itself fails: the journal is complete.
    disk.arm(0, false, 0, path);
    EXPECT_FALSE(archive.remove(INDEX_OLDEST));
    archive.close();
    disk.disarm();
    ASSERT_TRUE(sameBytes(readFile(path), records(ids)));
    const Bytes other = records({7});
    writeFile(path, other);
    EXPECT_FALSE(archive.open(path.c_str()));
    EXPECT_TRUE(archive.journalMismatch());
    EXPECT_TRUE(sameBytes(readFile(path), other));
    // The journal of the earlier version is refused the same way.
    std::filesystem::remove(journal);
    writeFile(journal, Bytes{'T', 'G', 'C', 'J', 'N', 'L', '1', 0, 1, 2, 3});
    EXPECT_FALSE(archive.open(path.c_str()));
    EXPECT_TRUE(archive.journalMismatch());
}

} // namespace
