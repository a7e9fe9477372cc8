// Deletes on a full disk: a small file system the test mounts itself (tmpfs
// of 1 MB; skipped where mounting is not permitted) is filled by the store
// until an add fails; deletes of the first and a middle record must still
// work (the journal keeps a reserve that takes a step), and once the unused
// text is reclaimed adds work again. A store without its journal on a full
// disk says why a delete cannot go on, and deleting the newest still works.
#include <gtest/gtest.h>

#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "smsadmin/store.h"
#include "tests/support/harness.h"

namespace {

const uint8_t kTime[6] = {0x42, 0x10, 0x50, 0x90, 0x70, 0x30};

std::string textFor(uint32_t id) {
    return std::to_string(id) + ":" + std::string(60 + id % 80, char('a' + id % 26));
}

bool addRecord(SMSSTORE& s, uint32_t id) {
    std::string n = std::to_string(600000000 + id), t = textFor(id);
    return s.add(TX_QUEUED, kTime, reinterpret_cast<const uint8_t*>(n.c_str()),
                 uint32_t(n.size() + 1), reinterpret_cast<const uint8_t*>(t.c_str()),
                 uint32_t(t.size() + 1));
}

std::vector<uint32_t> idsOf(SMSSTORE& s) {
    std::vector<uint32_t> ids;
    for (uint32_t i = 0; i < s.count(); ++i) {
        uint8_t status, time[6];
        char n[512], t[512];
        EXPECT_TRUE(s.read(i, &status, time, n, t));
        uint32_t id = static_cast<uint32_t>(std::stoul(n) - 600000000);
        EXPECT_EQ(t, textFor(id));
        ids.push_back(id);
    }
    return ids;
}

class FullDisk : public ::testing::Test {
protected:
    void SetUp() override {
        mountPoint = base.file("small");
        std::filesystem::create_directory(mountPoint);
        if (::mount("tmpfs", mountPoint.c_str(), "tmpfs", 0, "size=1m,mode=0700") != 0)
            GTEST_SKIP() << "cannot mount a small file system here: " << std::strerror(errno);
        mounted = true;
        folder = mountPoint + "/";
    }
    void TearDown() override {
        if (mounted)
            ::umount2(mountPoint.c_str(), MNT_DETACH);
    }
    // Adds until the disk is full; the ids added.
    std::vector<uint32_t> fill(SMSSTORE& s) {
        std::vector<uint32_t> ids;
        for (uint32_t id = 0; id < 100000 && addRecord(s, id); ++id)
            ids.push_back(id);
        return ids;
    }

    tgtest::TempDir base;
    std::string mountPoint, folder;
    bool mounted = false;
};

TEST_F(FullDisk, DeletesOfTheFirstAndAMiddleRecordWorkAndAddsFollow) {
    SMSSTORE s;
    ASSERT_TRUE(s.open(folder, TX_HEADER_FILE, TX_TEXT_FILE, TX_JOURNAL_FILE));
    std::vector<uint32_t> ids = fill(s);
    ASSERT_GT(ids.size(), 1000u);
    ASSERT_EQ(s.count(), ids.size());
    ASSERT_TRUE(s.remove(0)) << s.changeFailPath() << " " << s.changeFailError();
    ids.erase(ids.begin());
    const uint32_t middle = s.count() / 2;
    ASSERT_TRUE(s.remove(middle)) << s.changeFailPath() << " " << s.changeFailError();
    ids.erase(ids.begin() + middle);
    EXPECT_EQ(idsOf(s), ids);
    // More deletes from the middle, then adds: the unused text is reclaimed
    // for them.
    for (int i = 0; i < 40; ++i) {
        ASSERT_TRUE(s.remove(s.count() / 3));
        ids.erase(ids.begin() + ids.size() / 3);
    }
    ASSERT_TRUE(addRecord(s, 200000));
    ids.push_back(200000);
    s.close();
    ASSERT_TRUE(s.open(folder, TX_HEADER_FILE, TX_TEXT_FILE, TX_JOURNAL_FILE));
    EXPECT_EQ(idsOf(s), ids);
}

TEST_F(FullDisk, WithoutItsJournalADeleteSaysWhyAndTheNewestStillGoes) {
    SMSSTORE s;
    ASSERT_TRUE(s.open(folder, TX_HEADER_FILE, TX_TEXT_FILE, TX_JOURNAL_FILE));
    std::vector<uint32_t> ids = fill(s);
    s.close();
    std::filesystem::remove(folder + TX_JOURNAL_FILE);
    {
        // Whatever the journal held is taken by another file.
        std::ofstream filler(folder + "filler", std::ios::binary);
        std::string block(4096, 'f');
        while (filler.write(block.data(), block.size()))
            filler.flush();
    }
    ASSERT_TRUE(s.open(folder, TX_HEADER_FILE, TX_TEXT_FILE, TX_JOURNAL_FILE));
    EXPECT_FALSE(s.remove(0));
    EXPECT_EQ(s.changeFailPath(), folder + TX_JOURNAL_FILE);
    EXPECT_TRUE(plat::isDiskFull(s.changeFailError())) << s.changeFailError();
    EXPECT_EQ(s.count(), ids.size());
    ASSERT_TRUE(s.remove(s.count() - 1));
    ids.pop_back();
    EXPECT_EQ(idsOf(s), ids);
    EXPECT_TRUE(s.removeAll());
    EXPECT_EQ(s.count(), 0u);
}

} // namespace
