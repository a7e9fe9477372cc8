/*
 * Checks the file layer on real files in a temporary folder: opening, sharing, positions and
 * sizes, lock files, and replacing a file so that a power cut cannot spoil it. Small helpers build
 * the options and move whole texts in and out, and the fixture gives each test its own folder with
 * a path where no file exists yet. For the power cuts a recording disk counts the changes of a
 * replacement, stops it at each of them in turn and rebuilds the possible disk states, in which
 * the target is then read back.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/file.h"
#include "tests/support/harness.h"
#include "tests/support/power_loss.h"

namespace {

// Three of the parameters are plain bools told apart by position alone: write, then shared after
// the disposition, then writeThrough.
plat::FileOptions opts(bool write, plat::Disposition d, bool shared, bool writeThrough = false) {
    plat::FileOptions o;
    o.write = write;
    o.disposition = d;
    o.shared = shared;
    o.writeThrough = writeThrough;
    return o;
}

bool writeAll(plat::File& f, const std::string& text) {
    size_t n = 0;
    // A short write counts as a failure, even if the call itself succeeded.
    return f.write(text.data(), text.size(), &n) && n == text.size();
}

std::string readAll(plat::File& f) {
    // Gives at most 256 bytes from the start of the file and leaves the position behind what it
    // read, so callers seek again before going on.
    std::string out(256, '\0');
    size_t got = 0;
    EXPECT_TRUE(f.seek(0, plat::Seek::Begin));
    EXPECT_TRUE(f.read(out.data(), out.size(), &got));
    out.resize(got);
    return out;
}

class FileTest : public testing::Test {
protected:
    tgtest::TempDir dir;
    // Initialised from dir, so it must stay declared after it.
    std::string path = dir.file("data.bin");
};

// One handle is used throughout, and each step starts at the position the last one left.
TEST_F(FileTest, CreateWriteSeekReadSizeAndSetEnd) {
    plat::File f;
    EXPECT_FALSE(f.isOpen());
    ASSERT_TRUE(f.open(path.c_str(), opts(true, plat::Disposition::OpenAlways, false)))
        << f.lastCall() << " " << f.lastError();
    ASSERT_TRUE(writeAll(f, "0123456789"));
    uint64_t size = 0, at = 0;
    ASSERT_TRUE(f.size(&size));
    EXPECT_EQ(size, 10u);
    // Four back from the end of 10 bytes is 6, so the next read gives the last four and stops at
    // 10.
    ASSERT_TRUE(f.seek(-4, plat::Seek::End, &at));
    EXPECT_EQ(at, 6u);
    // The fifth byte stays zero and ends the string for the comparison.
    char four[5] = {};
    size_t got = 0;
    ASSERT_TRUE(f.read(four, 4, &got));
    EXPECT_EQ(got, 4u);
    EXPECT_STREQ(four, "6789");
    // Reading at the end gives nothing, successfully.
    ASSERT_TRUE(f.read(four, 4, &got));
    EXPECT_EQ(got, 0u);
    // The empty read left the position at 10, so three back is 7.
    ASSERT_TRUE(f.seek(-3, plat::Seek::Current, &at));
    EXPECT_EQ(at, 7u);
    ASSERT_TRUE(f.seek(3, plat::Seek::Begin));
    // The file is cut at the current position: 3 leaves "012".
    ASSERT_TRUE(f.setEnd());
    ASSERT_TRUE(f.size(&size));
    EXPECT_EQ(size, 3u);
    EXPECT_EQ(readAll(f), "012");
    // setEnd also extends, with zeros.
    ASSERT_TRUE(f.seek(6, plat::Seek::Begin));
    ASSERT_TRUE(f.setEnd());
    // The length is given because a string built from the bare literal would stop at its first
    // zero.
    EXPECT_EQ(readAll(f), std::string("012\0\0\0", 6));
    EXPECT_FALSE(f.seek(-1, plat::Seek::Begin)) << "a position before the start";
    ASSERT_TRUE(f.flush());
    f.close();
    EXPECT_FALSE(f.isOpen());
}

TEST_F(FileTest, DispositionsAndMissingFiles) {
    plat::File f;
    EXPECT_FALSE(f.open(path.c_str(), opts(false, plat::Disposition::OpenExisting, true)));
    EXPECT_NE(f.lastError(), 0u);
    EXPECT_FALSE(f.open(dir.file("no/such/dir/x").c_str(),
                        opts(true, plat::Disposition::OpenAlways, false)));
    EXPECT_FALSE(f.open(dir.path().c_str(), opts(false, plat::Disposition::OpenExisting, true)))
        << "a directory is not a file";

    // The same object is opened again after three failed opens; a failure must leave it usable.
    ASSERT_TRUE(f.open(path.c_str(), opts(true, plat::Disposition::CreateAlways, false)));
    ASSERT_TRUE(writeAll(f, "kept"));
    f.close();
    ASSERT_TRUE(f.open(path.c_str(), opts(true, plat::Disposition::OpenAlways, false)));
    EXPECT_EQ(readAll(f), "kept") << "open-always keeps the contents";
    f.close();
    ASSERT_TRUE(f.open(path.c_str(), opts(false, plat::Disposition::OpenExisting, false)));
    size_t n = 0;
    EXPECT_FALSE(f.write("x", 1, &n)) << "opened for reading only";
    f.close();
    ASSERT_TRUE(f.open(path.c_str(), opts(true, plat::Disposition::CreateAlways, false)));
    // Starts at 1 so that a size call that wrote nothing could not pass for an empty file.
    uint64_t size = 1;
    ASSERT_TRUE(f.size(&size));
    EXPECT_EQ(size, 0u) << "create-always truncates";
    f.close();
    EXPECT_TRUE(plat::removeFile(path.c_str()));
    EXPECT_FALSE(plat::removeFile(path.c_str()));
}

// The archive and the stores rely on these exclusions.
TEST_F(FileTest, UnsharedExcludesEveryOtherOpenSharedAdmitsShared) {
    // Sharing needs the consent of both sides: of the four pairs only shared with shared is
    // admitted, and the order of opening makes no difference.
    struct Case {
        bool firstShared, secondShared, admitted;
    } cases[] = {
        {false, false, false}, {false, true, false}, {true, false, false}, {true, true, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "first shared " << c.firstShared << ", second shared " << c.secondShared);
        // Declared inside the loop so that both are closed at the end of each pass; a file still
        // held from one case would spoil the first open of the next.
        plat::File first, second;
        ASSERT_TRUE(
            first.open(path.c_str(), opts(true, plat::Disposition::OpenAlways, c.firstShared)));
        EXPECT_EQ(
            second.open(path.c_str(), opts(true, plat::Disposition::OpenAlways, c.secondShared)),
            c.admitted);
        EXPECT_EQ(second.isOpen(), c.admitted);
        if (!c.admitted) {
            EXPECT_NE(second.lastError(), 0u);
            first.close();
            // The refused object itself tries again, which shows that only the first holder stood
            // in its way.
            EXPECT_TRUE(second.open(path.c_str(),
                                    opts(true, plat::Disposition::OpenAlways, c.secondShared)))
                << "admitted once the first has closed";
        }
    }
}

// Emptying the file has to wait until the open is admitted. Were it cut as part of a refused open,
// the holder would lose its contents.
TEST_F(FileTest, RefusedCreateAlwaysLeavesTheHeldFileAlone) {
    plat::File holder, other;
    ASSERT_TRUE(holder.open(path.c_str(), opts(true, plat::Disposition::OpenAlways, false)));
    ASSERT_TRUE(writeAll(holder, "precious"));
    EXPECT_FALSE(other.open(path.c_str(), opts(true, plat::Disposition::CreateAlways, false)));
    EXPECT_EQ(readAll(holder), "precious");
}

TEST_F(FileTest, SharedHandlesSeeEachOthersWritesAndCuts) {
    plat::File a, b;
    auto o = opts(true, plat::Disposition::OpenAlways, true, /*writeThrough=*/true);
    ASSERT_TRUE(a.open(path.c_str(), o));
    ASSERT_TRUE(b.open(path.c_str(), o));
    // Neither handle is closed or flushed before the other looks, so data held back in a buffer of
    // the handle would show here.
    ASSERT_TRUE(writeAll(a, "abcdef"));
    EXPECT_EQ(readAll(b), "abcdef");
    // The cut goes through b and the size is asked of a, so a must not rely on a size it
    // remembered.
    ASSERT_TRUE(b.seek(2, plat::Seek::Begin));
    ASSERT_TRUE(b.setEnd());
    uint64_t size = 0;
    ASSERT_TRUE(a.size(&size));
    EXPECT_EQ(size, 2u);
}

// Positional reads take their own offset, whatever the position (which they
// may move on Win32: their callers seek before every other call).
TEST_F(FileTest, ReadAtReadsAtItsOffsetAndStopsShortOnlyAtTheEnd) {
    plat::File f;
    ASSERT_TRUE(f.open(path.c_str(), opts(true, plat::Disposition::CreateAlways, true)));
    ASSERT_TRUE(writeAll(f, "0123456789"));
    struct Case {
        uint64_t offset;
        size_t count;
        const char* want;
    };
    // Offset 8 with count 4 gets only the two bytes that are left. Offsets 10 and 99, at and
    // beyond the end, succeed with nothing, so callers must check the count as well as the result.
    const Case cases[] = {{0, 4, "0123"}, {6, 4, "6789"}, {8, 4, "89"}, {10, 4, ""}, {99, 1, ""}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.offset);
        char buffer[8] = {};
        size_t got = 99;
        ASSERT_TRUE(f.readAt(c.offset, buffer, c.count, &got));
        EXPECT_EQ(std::string(buffer, got), c.want);
    }
    f.close();
    char c;
    // A null count is allowed on this failing call.
    EXPECT_FALSE(f.readAt(0, &c, 1, nullptr));
}

TEST(FileClosed, OperationsOnAClosedFileFail) {
    plat::File f;
    char c;
    size_t n = 7;
    uint64_t size = 0;
    EXPECT_FALSE(f.read(&c, 1, &n));
    // A failed read sets the count to 0, so a caller who looks only at the count sees no data.
    EXPECT_EQ(n, 0u);
    EXPECT_FALSE(f.write(&c, 1, &n));
    EXPECT_FALSE(f.seek(0, plat::Seek::Begin));
    EXPECT_FALSE(f.size(&size));
    EXPECT_FALSE(f.setEnd());
    EXPECT_FALSE(f.flush());
    EXPECT_NE(std::strlen(f.lastCall()), 0u);
}

} // namespace

namespace {

// Within one process two locks on one path exclude each other as well; the
// lock file is created empty and stays, a folder that does not exist fails.
TEST(FileLock, ExcludesASecondHolderUntilReleasedOrDestroyed) {
    tgtest::TempDir dir;
    const std::string path = dir.file("x.lck");
    plat::FileLock a;
    // Held by pointer so that the test can destroy it while the lock is taken.
    auto b = std::make_unique<plat::FileLock>();
    ASSERT_EQ(a.tryLock(path.c_str()), plat::FileLock::Taken) << a.lastCall();
    EXPECT_TRUE(a.held());
    // Busy means that another holder has the lock; Failed, further down, that the lock file could
    // not be opened at all. Callers can tell the two apart.
    EXPECT_EQ(b->tryLock(path.c_str()), plat::FileLock::Busy);
    EXPECT_FALSE(b->held());
    a.release();
    EXPECT_FALSE(a.held());
    EXPECT_EQ(b->tryLock(path.c_str()), plat::FileLock::Taken);
    // The roles are now swapped: a has to respect the lock it gave up itself.
    EXPECT_EQ(a.tryLock(path.c_str()), plat::FileLock::Busy);
    b.reset(); // the destructor releases
    EXPECT_EQ(a.tryLock(path.c_str()), plat::FileLock::Taken);
    // The file is still there after several holders have come and gone, and none wrote into it.
    EXPECT_EQ(std::filesystem::file_size(path), 0u);

    plat::FileLock missing;
    EXPECT_EQ(missing.tryLock(dir.file("no/such/folder/x.lck").c_str()), plat::FileLock::Failed);
    EXPECT_NE(missing.lastError(), 0u);
    EXPECT_EQ(missing.tryLock(""), plat::FileLock::Failed);
}

} // namespace

namespace {

std::string contentsOf(const std::string& path) {
    plat::File f;
    plat::FileOptions o;
    // Opened shared and for reading, so it also works beside another shared handle.
    o.shared = true;
    if (!f.open(path.c_str(), o))
        return "<missing>";
    // Room for 65536 bytes, enough for the 3000-byte replacement, which readAll would cut short.
    std::string out(1 << 16, '\0');
    size_t got = 0;
    f.read(out.data(), out.size(), &got);
    out.resize(got);
    return out;
}

// Returns void because the ASSERT macros leave the function without a value. The file closes on
// return, so the path is free for the next open.
void putFile(const std::string& path, const std::string& text) {
    plat::File f;
    ASSERT_TRUE(f.open(path.c_str(), opts(true, plat::Disposition::CreateAlways, false)));
    ASSERT_TRUE(writeAll(f, text));
}

// Every crash point of `replace` and every disk state after it (see
// PowerLossDisk): the target must hold the old or the whole new text.
// Returns the number of states that held neither.
int badStates(const std::string& path, const std::string& before, const std::string& after,
              const std::function<void()>& replace, int* trials) {
    int bad = 0;
    int64_t total = 0;
    {
        // Written before the recording starts, so that preparing the old file is not counted among
        // the changes.
        putFile(path, before);
        tgtest::PowerLossDisk probe;
        // With -1 nothing is cut off: this run only counts the changes and shows that the
        // replacement works when undisturbed.
        probe.start(-1);
        replace();
        probe.stop();
        total = probe.changes();
        EXPECT_EQ(contentsOf(path), after);
    }
    for (int64_t crashAt = 0; crashAt <= total; ++crashAt) { // total: a power cut after it all
        // Clears away the target and leftovers such as temporary files of the last trial.
        // Everything in the folder of path goes, so that folder must belong to the test alone, and
        // it may hold no filled subfolder, since remove is not recursive.
        for (const auto& e :
             std::filesystem::directory_iterator(std::filesystem::path(path).parent_path()))
            std::filesystem::remove(e.path());
        putFile(path, before);
        tgtest::PowerLossDisk disk;
        disk.start(crashAt);
        // May well fail after the cut; only what is left on the disk counts.
        replace();
        disk.stop();
        // One crash point can leave several disk states, and each is put in place and judged by
        // itself.
        for (size_t v = 0, n = disk.variants(); v < n; ++v) {
            disk.materialize(v);
            const std::string now = contentsOf(path);
            // Added to, not set, so the caller has to start it at 0.
            ++*trials;
            // A missing target reads as "<missing>", which matches neither text, so it counts as
            // bad just like an empty or half-written one.
            bad += now != before && now != after;
        }
    }
    return bad;
}

} // namespace

// A replacement through the helper survives a power cut at any of its
// changes as the old file or the whole new one; the same steps without its
// flushes (write, rename) are caught leaving an empty or cut file.
TEST_F(FileTest, ReplacementLeavesTheOldOrTheWholeNewFileAfterAPowerCut) {
    // The new text is one repeated letter, so a cut copy is recognised by its length: anything
    // short of 3000 bytes fails the comparison.
    const std::string before = "old settings", after(3000, 'n');
    int trials = 0;
    EXPECT_EQ(badStates(
                  path, before, after,
                  [&] {
                      uint32_t error = 0;
                      plat::writeFileReplacing(path.c_str(), after.data(), after.size(), &error);
                  },
                  &trials),
              0);
    // Guards against an empty success: if the disk recorded no changes, hardly any states would be
    // tried and none could be bad.
    EXPECT_GT(trials, 8);
    std::printf("power-loss trials of a replacement: %d disk states, none but the old or the "
                "new file\n",
                trials);
    int naiveTrials = 0;
    // The counter-check: it must find at least one bad state, or the zero above would prove
    // nothing about the helper.
    EXPECT_GT(badStates(
                  path, before, after,
                  [&] {
                      // Nothing flushes the data between the write and the rename, so the new name
                      // can reach the disk before its contents.
                      const std::string temp = path + ".new";
                      plat::File f;
                      f.open(temp.c_str(), opts(true, plat::Disposition::CreateAlways, false));
                      writeAll(f, after);
                      f.close();
                      // A bare rename, as the seam sees one.
                      if (plat::fileSeam()->onRename(temp.c_str(), path.c_str()))
                          std::filesystem::rename(temp, path);
                  },
                  &naiveTrials),
              0);
}

// Temporary names cannot be foreseen and are made exclusively; a failed
// replacement leaves the target and no temporary file.
TEST_F(FileTest, TemporaryFilesAreNewAndAFailedReplacementLeavesNothing) {
    plat::File a, b;
    std::string pa, pb;
    uint32_t error = 0;
    ASSERT_TRUE(plat::createTempBeside(path.c_str(), &a, &pa, &error));
    // Made for the same target while the first one still exists, so the two names have to differ.
    ASSERT_TRUE(plat::createTempBeside(path.c_str(), &b, &pb, &error));
    EXPECT_NE(pa, pb);
    // Searching backwards from position 0 is a starts-with test. The name extends the full target
    // path, which puts the temporary file in the same folder as its target.
    EXPECT_EQ(pa.rfind(path + ".~", 0), 0u);
    plat::File again;
    plat::FileOptions o = opts(true, plat::Disposition::CreateNew, false);
    EXPECT_FALSE(again.open(pa.c_str(), o));
    // Closed before removal, because an open file may refuse to be deleted on Windows.
    a.close();
    b.close();
    plat::removeFile(pa.c_str());
    plat::removeFile(pb.c_str());

    putFile(path, "kept");
    // The folder in this path does not exist, so the replacement cannot even create its temporary
    // file.
    const std::string inMissing = dir.file("missing/x.cfg");
    EXPECT_FALSE(plat::writeFileReplacing(inMissing.c_str(), "x", 1, &error));
    EXPECT_NE(error, 0u);
    size_t files = 0;
    for (const auto& e : std::filesystem::directory_iterator(dir.path()))
        files += e.is_regular_file();
    // The one file is the target written above; a forgotten temporary file would make it two.
    EXPECT_EQ(files, 1u);
    EXPECT_EQ(contentsOf(path), "kept");
}
