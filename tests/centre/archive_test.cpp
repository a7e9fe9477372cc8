#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "tests/centre/archive_fixture.h"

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

// More newer records than one move chunk holds, removed from several places.
TEST_F(ArchiveTest, RemoveMovesTailsLongerThanOneChunk) {
    const uint32_t n = SMS_ARCHIVE::kMoveChunkRecords * 2 + 77;
    std::vector<uint32_t> ids(n);
    for (uint32_t i = 0; i < n; ++i)
        ids[i] = i;
    openWith(records(ids));
    for (uint32_t index : {INDEX_OLDEST, n - 1 - SMS_ARCHIVE::kMoveChunkRecords, 5u, 0u}) {
        size_t position = index == INDEX_OLDEST ? 0 : ids.size() - 1 - index;
        ids.erase(ids.begin() + static_cast<std::ptrdiff_t>(position));
        ASSERT_TRUE(archive.remove(index)) << index;
        ASSERT_TRUE(sameBytes(readFile(path), records(ids))) << index;
    }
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
    for (int i = 0; i < 100; ++i) {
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

// Fails the n-th file call (counted from arm()) and, when sticky, every call
// after it; a failing read or write first transfers `partial` bytes.
class FaultyArchive : public SMS_ARCHIVE {
public:
    void arm(int failAt, bool sticky = false, size_t partial = 0) {
        calls_ = 0;
        log_.clear();
        failAt_ = failAt;
        sticky_ = sticky;
        partial_ = partial;
        failed_ = false;
    }
    int calls() const { return calls_; }
    bool failed() const { return failed_; }
    // Every call since arm(), as "Flush/second", "SetEnd/main", ...
    const std::vector<std::string>& log() const { return log_; }

protected:
    size_t faultLimit(FileCall call, Handle handle, size_t bytes) override {
        static const char* const names[] = {"OpenSecond", "Read",   "Write", "Seek",
                                            "Size",       "SetEnd", "Flush", "OpenJournal"};
        static const char* const handles[] = {"/main", "/second", "/journal"};
        log_.push_back(std::string(names[static_cast<int>(call)]) +
                       handles[static_cast<int>(handle)]);
        ++calls_;
        if (failAt_ == 0 || calls_ < failAt_ || (!sticky_ && calls_ > failAt_))
            return bytes;
        failed_ = true;
        if (call == FileCall::Read || call == FileCall::Write)
            return partial_ < bytes ? partial_ : 0;
        return 0;
    }

private:
    int calls_ = 0;
    int failAt_ = 0;
    bool sticky_ = false;
    size_t partial_ = 0;
    bool failed_ = false;
    std::vector<std::string> log_;
};

class ArchiveFaultTest : public ::testing::Test {
protected:
    void SetUp() override { path = dir.file("TGCENTR.SMS"); }
    void TearDown() override { archive.close(); }
    // A fresh archive with these bytes: a journal a failed removal left for
    // the next open belongs to the old content.
    void openWith(const Bytes& bytes) {
        archive.close();
        char journal[300];
        ASSERT_TRUE(SMS_ARCHIVE::journalPath(path.c_str(), journal, sizeof journal));
        std::filesystem::remove(journal);
        writeFile(path, bytes);
        ASSERT_TRUE(archive.open(path.c_str()));
    }

    TempDir dir;
    std::string path;
    FaultyArchive archive;
};

TEST_F(ArchiveFaultTest, FailedAppendLeavesNoPartialRecord) {
    const Bytes before = records({1, 2});
    const Bytes p = payload(3);
    archive.arm(0);
    openWith(before);
    ASSERT_TRUE(archive.append(p.data(), p.size()));
    const int calls = archive.calls();
    for (size_t partial : {size_t{0}, size_t{1}, size_t{100}, size_t{191}}) {
        for (int failAt = 1; failAt <= calls; ++failAt) {
            openWith(before);
            archive.arm(failAt, false, partial);
            EXPECT_FALSE(archive.append(p.data(), p.size())) << failAt << "/" << partial;
            archive.arm(0);
            EXPECT_EQ(readFile(path), before) << failAt << "/" << partial;
            EXPECT_EQ(archive.count(), 2u) << failAt << "/" << partial;
        }
    }
}

TEST_F(ArchiveFaultTest, FailedReadAndUnmarkReportFailure) {
    openWith(records({1, 2}));
    archive.arm(0);
    ASSERT_TRUE(archive.unmark(0));
    const int calls = archive.calls();
    for (int failAt = 1; failAt <= calls; ++failAt) {
        openWith(records({1, 2}));
        uint8_t out[SMS_RECORD_SIZE];
        archive.arm(failAt);
        EXPECT_FALSE(archive.read(0, out)) << failAt;
        archive.arm(failAt);
        EXPECT_FALSE(archive.unmark(0)) << failAt;
        archive.arm(0);
        EXPECT_EQ(readFile(path), records({1, 2}));
    }
    // The count is the size kept in memory: it asks the failing file nothing.
    openWith(records({1, 2}));
    archive.arm(1, true);
    EXPECT_EQ(archive.count(), 2u);
    EXPECT_EQ(archive.calls(), 0);
}

// The moved records must be on the disk before the file is cut: the other
// order can leave, after a power loss, a file cut short of its newest record.
TEST_F(ArchiveFaultTest, RemoveFlushesTheMovedRecordsBeforeTheCut) {
    openWith(records({1, 2, 3}));
    archive.arm(0);
    ASSERT_TRUE(archive.remove(INDEX_OLDEST));
    const auto& log = archive.log();
    auto flush = std::find(log.begin(), log.end(), "Flush/second");
    auto cut = std::find(log.begin(), log.end(), "SetEnd/main");
    ASSERT_NE(flush, log.end());
    ASSERT_NE(cut, log.end());
    EXPECT_LT(flush, cut);
    EXPECT_EQ(std::find(flush, log.end(), "Write/second"), log.end());
    EXPECT_EQ(std::count(log.begin(), log.end(), "Write/main"), 0);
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

const RemoveCase kRemoveCases[] = {
    {1, INDEX_OLDEST},
    {3, INDEX_OLDEST},
    {3, 1},
    {3, 0},
    {SMS_ARCHIVE::kMoveChunkRecords * 2 + 40, INDEX_OLDEST},
    {SMS_ARCHIVE::kMoveChunkRecords * 2 + 40, SMS_ARCHIVE::kMoveChunkRecords},
};

// Every single failing call of a removal, whole or torn: the removal either
// reports failure with the archive exactly as before, so a client retrying
// "delete oldest" deletes the same one, or (a failure in cleaning up its
// journal, once the cut is done) reports success with the right result.
TEST_F(ArchiveFaultTest, RemoveFailingAnySingleCallLeavesTheArchiveAsItWas) {
    for (const RemoveCase& c : kRemoveCases) {
        const std::vector<uint32_t> ids = idsUpTo(c.records);
        std::vector<uint32_t> expectedIds = ids;
        expectedIds.erase(expectedIds.begin() +
                          (c.index == INDEX_OLDEST ? 0 : ids.size() - 1 - c.index));
        const Bytes before = records(ids);
        const Bytes after = records(expectedIds);

        openWith(before);
        archive.arm(0);
        ASSERT_TRUE(archive.remove(c.index));
        const int calls = archive.calls();
        for (size_t partial : {size_t{0}, size_t{100}, size_t{SMS_RECORD_SIZE + 50}}) {
            for (int failAt = 1; failAt <= calls; ++failAt) {
                SCOPED_TRACE(::testing::Message()
                             << c.records << " records, index " << c.index << ", call " << failAt
                             << ", partial " << partial);
                openWith(before);
                archive.arm(failAt, false, partial);
                bool removed = archive.remove(c.index);
                ASSERT_TRUE(archive.failed());
                const std::string failedCall = archive.log()[failAt - 1];
                archive.arm(0);
                if (removed) {
                    EXPECT_NE(failedCall.find("/journal"), std::string::npos) << failedCall;
                    ASSERT_TRUE(sameBytes(readFile(path), after));
                    continue;
                }
                ASSERT_TRUE(sameBytes(readFile(path), before));
                // And the archive still works afterwards.
                ASSERT_TRUE(archive.remove(c.index));
                ASSERT_TRUE(sameBytes(readFile(path), after));
            }
        }
    }
}

// When the disk stops answering for good mid-removal, even the undo fails:
// the removal still reports failure (or success, when only its journal's
// clean-up failed), and once the archive is opened again no record but the
// removed one is missing and none is mixed (one may be there twice).
TEST_F(ArchiveFaultTest, RemoveOnAFailingDiskLosesNoOtherRecord) {
    for (const RemoveCase& c : kRemoveCases) {
        const std::vector<uint32_t> ids = idsUpTo(c.records);
        const uint32_t removedId = ids[c.index == INDEX_OLDEST ? 0 : ids.size() - 1 - c.index];
        const Bytes before = records(ids);
        openWith(before);
        archive.arm(0);
        ASSERT_TRUE(archive.remove(c.index));
        const int calls = archive.calls();
        for (int failAt = 1; failAt <= calls; ++failAt) {
            SCOPED_TRACE(::testing::Message()
                         << c.records << " records, index " << c.index << ", call " << failAt);
            openWith(before);
            archive.arm(failAt, true);
            archive.remove(c.index);
            archive.arm(0);
            archive.close();
            ASSERT_TRUE(archive.open(path.c_str()));
            Bytes now = readFile(path);
            ASSERT_EQ(now.size() % SMS_RECORD_SIZE, 0u);
            std::map<uint32_t, int> seen;
            for (size_t at = 0; at < now.size(); at += SMS_RECORD_SIZE) {
                uint32_t id = 0;
                std::memcpy(&id, &now[at + 1], sizeof(id));
                ASSERT_EQ(Bytes(now.begin() + at, now.begin() + at + SMS_RECORD_SIZE),
                          recordOf(id));
                ++seen[id];
            }
            for (uint32_t id : ids) {
                if (id != removedId) {
                    EXPECT_GE(seen[id], 1) << id;
                }
            }
        }
    }
}

// The process dies at a call of a removal, that call torn after `partial`
// bytes (a kill cuts a large write at a page boundary): nothing after it runs.
struct Died {};

class DyingArchive : public SMS_ARCHIVE {
public:
    void arm(int dieAt, size_t partial) {
        calls_ = 0;
        dieAt_ = dieAt;
        partial_ = partial;
    }
    int calls() const { return calls_; }

protected:
    // A read or write at dieAt transfers `partial` bytes; the process is
    // gone before the next call.
    size_t faultLimit(FileCall call, Handle, size_t bytes) override {
        ++calls_;
        if (dieAt_ == 0 || calls_ < dieAt_)
            return bytes;
        if (calls_ == dieAt_ && (call == FileCall::Read || call == FileCall::Write))
            return partial_ < bytes ? partial_ : bytes;
        throw Died{};
    }

private:
    int calls_ = 0;
    int dieAt_ = 0;
    size_t partial_ = 0;
};

// A removal that dies at any call, its write torn or whole, leaves after the
// next open whole records only, in order, none lost but the removed one.
TEST_F(ArchiveFaultTest, RemovalDyingAtAnyCallLeavesWholeRecordsAfterReopen) {
    const uint32_t n = SMS_ARCHIVE::kMoveChunkRecords * 2 + 40;
    const std::vector<uint32_t> ids = idsUpTo(n);
    const Bytes before = records(ids);
    const Bytes after = records(std::vector<uint32_t>(ids.begin() + 1, ids.end()));
    int calls = 0;
    {
        DyingArchive probe;
        openWith(before);
        archive.close();
        ASSERT_TRUE(probe.open(path.c_str()));
        probe.arm(0, 0);
        ASSERT_TRUE(probe.remove(INDEX_OLDEST));
        calls = probe.calls();
    }
    for (size_t partial : {size_t{0}, size_t{4096}, size_t{4096 * 7}}) {
        for (int dieAt = 1; dieAt <= calls; ++dieAt) {
            SCOPED_TRACE(::testing::Message() << "call " << dieAt << ", partial " << partial);
            openWith(before);
            archive.close();
            {
                DyingArchive dying;
                ASSERT_TRUE(dying.open(path.c_str()));
                dying.arm(dieAt, partial);
                try {
                    dying.remove(INDEX_OLDEST);
                } catch (const Died&) {
                }
            }
            ASSERT_TRUE(archive.open(path.c_str()));
            const Bytes now = readFile(path);
            EXPECT_TRUE(sameBytes(now, before) || sameBytes(now, after));
        }
    }
}

// A complete journal that does not fit the archive (the file was changed
// behind the centre's back) is not applied: open fails and changes nothing.
TEST_F(ArchiveFaultTest, JournalOfAnotherFileIsNotApplied) {
    const std::vector<uint32_t> ids = idsUpTo(3);
    openWith(records(ids));
    archive.arm(0);
    ASSERT_TRUE(archive.remove(INDEX_OLDEST));
    const auto& log = archive.log();
    const int firstMove =
        static_cast<int>(std::find(log.begin(), log.end(), "Write/second") - log.begin()) + 1;
    openWith(records(ids));
    archive.close();
    {
        // Dies at the first write of the move: the journal is complete.
        DyingArchive dying;
        ASSERT_TRUE(dying.open(path.c_str()));
        dying.arm(firstMove, 0);
        EXPECT_THROW(dying.remove(INDEX_OLDEST), Died);
    }
    ASSERT_TRUE(sameBytes(readFile(path), records(ids)));
    const Bytes other = records({7});
    writeFile(path, other);
    EXPECT_FALSE(archive.open(path.c_str()));
    EXPECT_TRUE(archive.journalMismatch());
    EXPECT_TRUE(sameBytes(readFile(path), other));
}

} // namespace
