// Archive files as only POSIX makes them: kill -9 at random instants while the archive removes its
// oldest record, over and over, on a large file: after each kill the archive, opened again, must
// hold only whole records that were received, in order, with nothing lost but
// the removed ones.
#include <gtest/gtest.h>

#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <random>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "tests/centre/archive_fixture.h"

using namespace archive_test;

namespace {

constexpr uint32_t kRecords = 20000;
constexpr int kTrials = 200;

// Checks the file: every record byte-exact for its id, ids rising by one
// from the first (one record may stand twice in a row), ending at the newest.
::testing::AssertionResult wholeRecordsInOrder(const Bytes& file) {
    if (file.size() % SMS_RECORD_SIZE != 0)
        return ::testing::AssertionFailure() << "size " << file.size();
    if (file.empty())
        return ::testing::AssertionFailure() << "every record is gone";
    uint32_t previous = 0;
    bool twice = false;
    for (size_t at = 0; at < file.size(); at += SMS_RECORD_SIZE) {
        uint32_t id = 0;
        std::memcpy(&id, &file[at + 1], sizeof id);
        if (Bytes(file.begin() + at, file.begin() + at + SMS_RECORD_SIZE) != recordOf(id))
            return ::testing::AssertionFailure()
                   << "record " << at / SMS_RECORD_SIZE << " is mixed";
        if (at > 0 && id != previous + 1) {
            if (id != previous || twice)
                return ::testing::AssertionFailure() << "record " << id << " follows " << previous;
            twice = true;
        }
        previous = id;
    }
    if (previous != kRecords - 1)
        return ::testing::AssertionFailure() << "newest is " << previous;
    return ::testing::AssertionSuccess();
}

void syncFile(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    ::fdatasync(fd);
    ::close(fd);
}

TEST(ArchiveKillTest, KilledDuringRemovalsLeavesOnlyWholeReceivedRecords) {
    TempDir dir;
    const std::string path = dir.file("TGCENTR.SMS");
    char journal[300];
    ASSERT_TRUE(SMS_ARCHIVE::journalPath(path.c_str(), journal, sizeof journal));
    std::vector<uint32_t> ids(kRecords);
    for (uint32_t i = 0; i < kRecords; ++i)
        ids[i] = i;
    const Bytes original = records(ids);

    std::mt19937 random(20261218);
    // Long enough to reach a few removals in, short enough to stop mid-way.
    std::uniform_int_distribution<int> delayUs(0, 60000);
    int midRemoval = 0;
    for (int trial = 0; trial < kTrials; ++trial) {
        SCOPED_TRACE(::testing::Message() << "trial " << trial);
        std::filesystem::remove(journal);
        writeFile(path, original);
        syncFile(path); // or the kills land in the first flush of the copy just written
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            SMS_ARCHIVE archive;
            if (!archive.createLock() || !archive.open(path.c_str()))
                ::_exit(3);
            while (archive.remove(INDEX_OLDEST)) {
            }
            ::_exit(4);
        }
        ::usleep(static_cast<useconds_t>(delayUs(random)));
        ::kill(child, SIGKILL);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status)) << "the removing child ended by itself: " << status;
        const Bytes killed = readFile(path);

        SMS_ARCHIVE archive;
        ASSERT_TRUE(archive.createLock());
        ASSERT_TRUE(archive.open(path.c_str()));
        archive.close();
        archive.deleteLock();
        const Bytes reopened = readFile(path);
        // The open finished a removal the kill cut off in the middle.
        if (reopened != killed)
            ++midRemoval;
        ASSERT_TRUE(wholeRecordsInOrder(reopened));
    }
    // Some kills must land in the middle of moving records, or the trial
    // proves little.
    EXPECT_GT(midRemoval, 0);
    std::printf("%d of %d kills left a removal for the next open to finish\n", midRemoval, kTrials);
}

// A symlink to /dev/null would swallow every SMS after it was acknowledged, a
// FIFO would store nothing: both are refused at open, and said why.
TEST(ArchiveFileKindTest, DeviceAndFifoAreRefused) {
    TempDir dir;
    const std::string toNull = dir.file("null.SMS");
    const std::string fifo = dir.file("fifo.SMS");
    std::filesystem::create_symlink("/dev/null", toNull);
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    for (const std::string& path : {toNull, fifo}) {
        SMS_ARCHIVE archive;
        ASSERT_TRUE(archive.createLock());
        EXPECT_FALSE(archive.open(path.c_str())) << path;
        EXPECT_TRUE(archive.notRegularFile()) << path;
        archive.deleteLock();
    }
    SMS_ARCHIVE archive;
    ASSERT_TRUE(archive.createLock());
    EXPECT_TRUE(archive.open(dir.file("TGCENTR.SMS").c_str()));
    EXPECT_FALSE(archive.notRegularFile());
    archive.close();
    // A link planted as its journal is neither followed nor cut: the archive
    // stays closed and says so, and the link's target keeps its bytes. The
    // archive is made owner-only (received SMS are private).
    struct stat st {};
    ASSERT_EQ(::stat(dir.file("TGCENTR.SMS").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    const std::string victim = dir.file("victim");
    writeFile(victim, Bytes{'k', 'e', 'e', 'p'});
    std::filesystem::create_symlink(victim, dir.file("TGCENTR.SMS.jnl"));
    EXPECT_FALSE(archive.open(dir.file("TGCENTR.SMS").c_str()));
    EXPECT_TRUE(archive.journalMismatch());
    EXPECT_EQ(readFile(victim), (Bytes{'k', 'e', 'e', 'p'}));
    archive.deleteLock();
}

} // namespace
