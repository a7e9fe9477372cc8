// Removals on a full disk: a small file system the test mounts itself (tmpfs
// of 1 MB; skipped where mounting is not permitted) is filled by the archive
// until an append fails; removals of the oldest and a middle record must
// still work (the journal's reserve takes a step of the move).
#include <gtest/gtest.h>

#include <sys/mount.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "tests/centre/archive_fixture.h"

using namespace archive_test;

namespace {

TEST(ArchiveFullDisk, RemovalsOfTheOldestAndAMiddleRecordWork) {
    TempDir base;
    const std::string mountPoint = base.file("small");
    std::filesystem::create_directory(mountPoint);
    if (::mount("tmpfs", mountPoint.c_str(), "tmpfs", 0, "size=1m,mode=0700") != 0)
        GTEST_SKIP() << "cannot mount a small file system here: " << std::strerror(errno);
    struct Unmount {
        std::string at;
        ~Unmount() { ::umount2(at.c_str(), MNT_DETACH); }
    } unmount{mountPoint};
    const std::string path = mountPoint + "/TGCENTR.SMS";
    SMS_ARCHIVE archive;
    ASSERT_TRUE(archive.createLock());
    ASSERT_TRUE(archive.open(path.c_str()));
    // The journal is made (with its reserve) at the first removal: one while
    // there is room.
    Bytes p = payload(0);
    ASSERT_TRUE(archive.append(p.data(), p.size()));
    ASSERT_TRUE(archive.append(p.data(), p.size()));
    ASSERT_TRUE(archive.remove(INDEX_OLDEST));
    std::vector<uint32_t> ids = {0};
    for (uint32_t id = 1; id < 100000; ++id) {
        p = payload(id);
        if (!archive.append(p.data(), p.size()))
            break;
        ids.push_back(id);
    }
    ASSERT_GT(ids.size(), 1000u);
    ASSERT_TRUE(archive.remove(INDEX_OLDEST));
    ids.erase(ids.begin());
    const uint32_t middle = archive.count() / 2;
    ASSERT_TRUE(archive.remove(middle));
    ids.erase(ids.end() - 1 - middle);
    archive.close();
    ASSERT_TRUE(archive.open(path.c_str()));
    EXPECT_TRUE(sameBytes(readFile(path), records(ids)));
    archive.close();
    archive.deleteLock();
}

} // namespace
