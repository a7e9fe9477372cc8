// The message store: layout, limits, deletion and its crash safety.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "smsadmin/smscache.h"
#include "tests/smsadmin/store_util.h"
#include "tests/support/harness.h"
#include "tests/support/power_loss.h"

namespace {

using storetest::Bytes;
using storetest::readFile;
using storetest::writeFile;

// Checks the message store by comparing its raw files with what reads back. A store is a header
// file of 19-byte records that point into a text file holding numbers and texts, so the tests add,
// delete, damage or swap these files and look at both sides. Most of them go through SMSADM,
// opened on a temporary folder before each test; the kill trial drives SMSSTORE directly, cutting
// its writes short and reopening it. The last part checks the window of records that SMSCACHE
// keeps in memory for display.
const uint8_t kTime[6] = {0x42, 0x10, 0x50, 0x90, 0x70, 0x30};

class StoreTest : public ::testing::Test {
protected:
    // The folder must be set before openStore, and it ends in a slash because file() simply joins
    // it with a file name.
    void SetUp() override {
        folder = dir.path() + "/";
        adm.storeFolder = folder;
        ASSERT_TRUE(adm.openStore());
    }
    void reopen() {
        adm.closeStore();
        ASSERT_TRUE(adm.openStore());
    }
    // The buffers start zeroed and at most 511 bytes are copied, so byte 511 stays 0 and a text of
    // 600 characters is cut to 511 here.
    void addSent(const std::string& number, const std::string& text) {
        char n[512] = {}, t[512] = {};
        std::strncpy(n, number.c_str(), 511);
        std::strncpy(t, text.c_str(), 511);
        ASSERT_TRUE(adm.addSent(n, t));
    }
    // The lengths handed over include the terminating zero, so "602" goes in as 4 bytes.
    void addReceived(const std::string& number, const std::string& text) {
        ASSERT_TRUE(adm.addReceived(
            kTime, reinterpret_cast<const uint8_t*>(number.c_str()), uint32_t(number.size() + 1),
            reinterpret_cast<const uint8_t*>(text.c_str()), uint32_t(text.size() + 1)));
    }
    std::pair<std::string, std::string> sent(uint32_t i) {
        uint8_t status, time[6];
        char n[512], t[512];
        EXPECT_TRUE(adm.readSent(i, &status, time, n, t));
        return {n, t};
    }
    std::string file(const char* name) { return folder + name; }

    // Members are destroyed in reverse order, so adm goes before the temporary folder that holds
    // its files.
    tgtest::TempDir dir;
    std::string folder;
    SMSADM adm;
};

TEST_F(StoreTest, FreshStoreIsEmptyAndClosedStoreRefusesEverything) {
    for (const char* f : {TX_HEADER_FILE, TX_TEXT_FILE, RX_HEADER_FILE, RX_TEXT_FILE})
        EXPECT_TRUE(readFile(file(f)).empty()) << f;
    EXPECT_EQ(adm.countSent(), 0u);
    uint8_t status, time[6];
    char n[512], t[512];
    EXPECT_FALSE(adm.readSent(0, &status, time, n, t));
    adm.closeStore();
    char num[512] = "1", txt[512] = "x";
    EXPECT_FALSE(adm.addSent(num, txt));
    EXPECT_EQ(adm.countSent(), 0u);
    EXPECT_FALSE(adm.deleteSent(0));
}

TEST_F(StoreTest, FileLayoutByteForByte) {
    addReceived("602", "Ahoj");
    Bytes hdr = readFile(file(RX_HEADER_FILE));
    // A record is the status, six time bytes, then three 32-bit values with the low byte first:
    // text offset at byte 7, number length at 11, text length at 15. "602" and "Ahoj" take 4 + 5 =
    // 9 bytes with their zeros, which is why the second record starts at offset 9.
    Bytes expect = {RX_NEW, 0x42, 0x10, 0x50, 0x90, 0x70, 0x30, 0, 0, 0, 0, 4, 0, 0, 0, 5, 0, 0, 0};
    EXPECT_EQ(hdr, expect);
    EXPECT_EQ(readFile(file(RX_TEXT_FILE)), (Bytes{'6', '0', '2', 0, 'A', 'h', 'o', 'j', 0}));
    addReceived("1", "");
    hdr = readFile(file(RX_HEADER_FILE));
    ASSERT_EQ(hdr.size(), 38u);
    EXPECT_EQ(hdr[19 + 7], 9); // textOffset of the second record
    EXPECT_TRUE(adm.markReceivedRead(1));
    EXPECT_EQ(readFile(file(RX_HEADER_FILE))[19], RX_READ);
    EXPECT_EQ(readFile(file(RX_HEADER_FILE))[20], 0x42); // time kept
}

TEST_F(StoreTest, LimitsAndOddSizes) {
    addSent("111", std::string(600, 'x'));
    Bytes hdr = readFile(file(TX_HEADER_FILE));
    // The 511 characters kept plus the terminator make 512, or 0x0200: byte 15 is 0 and byte 16 is
    // 2.
    EXPECT_EQ(hdr[15] | hdr[16] << 8, 512); // textLength
    EXPECT_EQ(sent(0).second.size(), 511u);

    // A stored length above 512 reads back as 511 bytes; a trailing partial
    // header record does not count (and is cut at the next open).
    hdr[15] = 0x00;
    // With byte 15 at 0 the stored text length becomes 0x1000, or 4096.
    hdr[16] = 0x10;
    hdr.push_back(7);
    adm.closeStore();
    Bytes text = readFile(file(TX_TEXT_FILE));
    // The extra 5000 bytes make the text file long enough for the claimed 4096, so the record does
    // not point past its end.
    text.resize(text.size() + 5000, 'y');
    writeFile(file(TX_TEXT_FILE), text);
    writeFile(file(TX_HEADER_FILE), hdr);
    ASSERT_TRUE(adm.openStore());
    EXPECT_EQ(adm.countSent(), 1u);
    EXPECT_EQ(readFile(file(TX_HEADER_FILE)).size(), 19u);
    EXPECT_EQ(sent(0).second.size(), 511u);
    addSent("222", "after");
    EXPECT_EQ(sent(1), (std::pair<std::string, std::string>{"222", "after"}));
}

// Header files swapped between the two stores: no torn add, so the repair at
// open must not cut either store (swapping them back gives every record).
TEST_F(StoreTest, SwappedHeaderFilesAreNotRepairedAway) {
    for (int i = 0; i < 3; ++i)
        addSent(std::to_string(i), std::string(500, char('a' + i)));
    addReceived("9", "x");
    adm.closeStore();
    const Bytes txHdr = readFile(file(TX_HEADER_FILE)), txTxt = readFile(file(TX_TEXT_FILE));
    const Bytes rxHdr = readFile(file(RX_HEADER_FILE)), rxTxt = readFile(file(RX_TEXT_FILE));
    // The sent text file has 3 * (2 + 501) = 1509 bytes and the received one 2 + 2 = 4. After the
    // swap one header covers just 4 of 1509 bytes, while the other points far past the end of a
    // 4-byte file.
    writeFile(file(TX_HEADER_FILE), rxHdr);
    writeFile(file(RX_HEADER_FILE), txHdr);
    ASSERT_TRUE(adm.openStore());
    EXPECT_EQ(adm.countSent(), 1u);
    EXPECT_EQ(adm.countReceived(), 3u);
    uint8_t status, time[6];
    char n[512], t[512];
    for (uint32_t i = 0; i < 3; ++i)
        EXPECT_TRUE(adm.readReceived(i, &status, time, n, t)); // short, never past the buffers
    adm.closeStore();
    EXPECT_EQ(readFile(file(TX_TEXT_FILE)), txTxt);
    EXPECT_EQ(readFile(file(RX_TEXT_FILE)), rxTxt);
    EXPECT_EQ(readFile(file(TX_HEADER_FILE)), rxHdr);
    EXPECT_EQ(readFile(file(RX_HEADER_FILE)), txHdr);
}

TEST_F(StoreTest, StampEncoding) {
    uint8_t out[6];
    // Values below ten are padded with a zero before the digits are swapped, so month 1 becomes
    // 0x10 and hour 9 becomes 0x90. The year keeps its last two digits, so 2024 gives 0x42.
    encodeStamp(2024, 1, 5, 9, 7, 3, out);
    EXPECT_EQ(Bytes(out, out + 6), (Bytes{0x42, 0x10, 0x50, 0x90, 0x70, 0x30}));
    encodeStamp(1999, 12, 31, 23, 59, 58, out);
    EXPECT_EQ(Bytes(out, out + 6), (Bytes{0x99, 0x21, 0x13, 0x32, 0x95, 0x85}));
}

// Every record of the store, as it reads back.
std::vector<std::pair<std::string, std::string>> allRecords(SMSSTORE& s) {
    std::vector<std::pair<std::string, std::string>> out;
    for (uint32_t i = 0; i < s.count(); ++i) {
        uint8_t status, time[6];
        char n[512], t[512];
        EXPECT_TRUE(s.read(i, &status, time, n, t));
        out.emplace_back(n, t);
    }
    return out;
}

TEST_F(StoreTest, DeletePositions) {
    addSent("1", "aaaa");
    addSent("22", "bb");
    addSent("333", "c");
    uint64_t textBefore = readFile(file(TX_TEXT_FILE)).size();
    ASSERT_TRUE(adm.deleteSent(0));
    ASSERT_EQ(adm.countSent(), 2u);
    EXPECT_EQ(sent(0), (std::pair<std::string, std::string>{"22", "bb"}));
    EXPECT_EQ(sent(1), (std::pair<std::string, std::string>{"333", "c"}));
    // Only the headers moved; the deleted strings are unused text now.
    EXPECT_EQ(readFile(file(TX_TEXT_FILE)).size(), textBefore);
    Bytes hdr = readFile(file(TX_HEADER_FILE));
    ASSERT_EQ(hdr.size(), 38u);
    EXPECT_EQ(hdr[7], 7);
    EXPECT_EQ(hdr[19 + 7], 13);

    // Last record: only cuts, the text file at its strings.
    ASSERT_TRUE(adm.deleteSent(1));
    EXPECT_EQ(readFile(file(TX_HEADER_FILE)).size(), 19u);
    EXPECT_EQ(readFile(file(TX_TEXT_FILE)).size(), 13u);
    EXPECT_FALSE(adm.deleteSent(1));
    EXPECT_EQ(adm.countSent(), 1u);
    reopen();
    EXPECT_EQ(sent(0), (std::pair<std::string, std::string>{"22", "bb"}));
    adm.deleteAllSent();
    EXPECT_EQ(adm.countSent(), 0u);
    EXPECT_TRUE(readFile(file(TX_TEXT_FILE)).empty());
}

// Unused text is reclaimed once it exceeds the live text: the strings move
// down, the offsets follow, every record reads back as it was.
TEST_F(StoreTest, UnusedTextIsReclaimed) {
    adm.closeStore();
    SMSSTORE s;
    ASSERT_TRUE(s.open(folder, TX_HEADER_FILE, TX_TEXT_FILE, TX_JOURNAL_FILE));
    std::vector<std::pair<std::string, std::string>> expect;
    for (int i = 0; i < 400; ++i) {
        std::string n = std::to_string(5000 + i), t(300 + i % 50, char('a' + i % 26));
        ASSERT_TRUE(s.add(TX_QUEUED, kTime, reinterpret_cast<const uint8_t*>(n.c_str()),
                          uint32_t(n.size() + 1), reinterpret_cast<const uint8_t*>(t.c_str()),
                          uint32_t(t.size() + 1)));
        expect.emplace_back(n, t);
    }
    uint64_t full = readFile(file(TX_TEXT_FILE)).size();
    // Every other record from the front, until the unused text outweighs the rest.
    uint32_t deleted = 0;
    while (readFile(file(TX_TEXT_FILE)).size() == full && deleted < 350) {
        ASSERT_TRUE(s.remove(deleted % 2 == 0 ? 0 : 1));
        expect.erase(expect.begin() + (deleted % 2 == 0 ? 0 : 1));
        ++deleted;
    }
    EXPECT_GT(deleted, 150u);
    EXPECT_LT(deleted, 350u);
    uint64_t now = readFile(file(TX_TEXT_FILE)).size();
    EXPECT_EQ(now, s.liveTextBytes());
    EXPECT_EQ(allRecords(s), expect);
    s.close();
    ASSERT_TRUE(s.open(folder, TX_HEADER_FILE, TX_TEXT_FILE, TX_JOURNAL_FILE));
    EXPECT_EQ(allRecords(s), expect);
}

TEST_F(StoreTest, DeleteAdjustsTheSender) {
    for (int i = 0; i < 5; ++i)
        addSent(std::to_string(i), "t");
    // The sender stands at record 2 and waits. Deleting record 1 moves its record down, so the
    // index follows to 1; deleting record 2 itself makes it idle at the same index; deleting
    // record 3 changes nothing for it.
    struct Case {
        uint32_t deleted;
        uint32_t index;
        uint32_t state;
    } cases[] = {{1, 1, SENDER_WAIT}, {2, 2, SENDER_IDLE}, {3, 2, SENDER_WAIT}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.deleted);
        adm.sendIndex = 2;
        adm.sendState = SENDER_WAIT;
        ASSERT_TRUE(adm.deleteSent(c.deleted));
        EXPECT_EQ(adm.sendIndex, c.index);
        EXPECT_EQ(adm.sendState, c.state);
        // Brings the store back to five records for the next case.
        addSent("x", "t");
    }
}

// A kill (no power loss: every write made stays, the one in flight lands
// half) after every possible number of changes of a delete, then open: the
// store is as before or as after, record for record. The same for adds.
TEST_F(StoreTest, KillAtEveryWriteOfDeleteAndAdd) {
    adm.closeStore();
    SMSSTORE s;
    ASSERT_TRUE(s.open(folder, TX_HEADER_FILE, TX_TEXT_FILE, TX_JOURNAL_FILE));
    std::string big(400, 'b');
    for (int i = 0; i < 400; ++i) {
        std::string n = std::to_string(100000 + i), t = big + std::to_string(i);
        ASSERT_TRUE(s.add(TX_QUEUED, kTime, reinterpret_cast<const uint8_t*>(n.c_str()),
                          uint32_t(n.size() + 1), reinterpret_cast<const uint8_t*>(t.c_str()),
                          uint32_t(t.size() + 1)));
    }
    s.close();
    const Bytes hdr = readFile(file(TX_HEADER_FILE)), txt = readFile(file(TX_TEXT_FILE));
    ASSERT_TRUE(s.open(folder, TX_HEADER_FILE, TX_TEXT_FILE, TX_JOURNAL_FILE));
    const auto before = allRecords(s);
    s.close();
    // Several journal steps for the long tails.
    FileJournal::limitStepBytesForTests(100 * SMSHDR_SIZE);
    for (uint32_t victim : {0u, 150u, 399u}) {
        auto expectAfter = before;
        expectAfter.erase(expectAfter.begin() + victim);
        int afterCount = 0;
        for (int64_t budget = 0;; ++budget) {
            SCOPED_TRACE(testing::Message() << "victim " << victim << " kill after " << budget);
            writeFile(file(TX_HEADER_FILE), hdr);
            writeFile(file(TX_TEXT_FILE), txt);
            ASSERT_TRUE(s.open(folder, TX_HEADER_FILE, TX_TEXT_FILE, TX_JOURNAL_FILE));
            tgtest::PowerLossDisk disk;
            disk.start(budget);
            bool ok = s.remove(victim);
            s.close();
            disk.stop();
            bool struck = disk.crashed();
            ASSERT_TRUE(s.open(folder, TX_HEADER_FILE, TX_TEXT_FILE, TX_JOURNAL_FILE));
            auto now = allRecords(s);
            s.close();
            ASSERT_TRUE(now == before || now == expectAfter) << now.size();
            afterCount += now == expectAfter;
            if (!struck) {
                EXPECT_TRUE(ok);
                EXPECT_EQ(now, expectAfter);
                break;
            }
            ASSERT_LT(budget, 10000);
        }
        if (victim != 399u) {
            EXPECT_GT(afterCount, 1); // some kills came late enough to be finished at open
        }
    }
    FileJournal::limitStepBytesForTests(0);
    ASSERT_TRUE(s.open(folder, TX_HEADER_FILE, TX_TEXT_FILE, TX_JOURNAL_FILE));
    // Adds: a kill anywhere leaves either no trace or the whole record.
    auto base = allRecords(s);
    for (int64_t budget = 0; budget < 4; ++budget) {
        tgtest::PowerLossDisk disk;
        disk.start(budget);
        std::string n = "777", t = "torn?";
        s.add(TX_QUEUED, kTime, reinterpret_cast<const uint8_t*>(n.c_str()), 4,
              reinterpret_cast<const uint8_t*>(t.c_str()), 6);
        s.close();
        disk.stop();
        ASSERT_TRUE(s.open(folder, TX_HEADER_FILE, TX_TEXT_FILE, TX_JOURNAL_FILE));
        auto now = allRecords(s);
        auto withNew = base;
        withNew.emplace_back("777", "torn?");
        ASSERT_TRUE(now == base || now == withNew) << budget;
        base = now;
    }
}

} // namespace

namespace {

// readEach gives every record exactly as read() does, whatever its header
// says: lengths above 512, strings past the end of the file or without a
// NUL, offsets out of order, far apart or near 4 GiB; over a block of
// headers too, and with a range that runs past the end.
TEST_F(StoreTest, ReadEachGivesWhatReadGivesForAnyHeader) {
    adm.closeStore();
    Bytes text;
    auto put = [&](const std::string& s) {
        uint32_t at = uint32_t(text.size());
        text.insert(text.end(), s.begin(), s.end());
        return at;
    };
    struct Rec {
        uint32_t offset, numberLength, textLength;
    };
    std::vector<Rec> recs;
    uint32_t a = put(std::string("111\0hello\0", 10));
    recs.push_back({a, 4, 6});
    uint32_t b = put("222" + std::string(1, '\0') + std::string(700, 'L') + '\0');
    recs.push_back({b, 4, 0x1000});  // text above 512: 511 bytes
    recs.push_back({b + 4, 600, 9}); // number above 512, the text right after it
    recs.push_back({a, 2, 3});       // back to the start, cut inside the strings
    recs.push_back({a, 4, 6});
    put(std::string(9000, '\0')); // a gap wider than one read spans
    uint32_t c = put("nonul");    // no NUL: cut at the length
    recs.push_back({c, 2, 3});
    recs.push_back({c, 0, 0});
    for (int i = 0; i < 5000; ++i) { // more than one block of headers
        uint32_t at =
            put(std::to_string(i) + '\0' + std::string(i % 50, char('a' + i % 26)) + '\0');
        recs.push_back({at, uint32_t(std::to_string(i).size() + 1), uint32_t(i % 50 + 1)});
    }
    put("zz");
    const uint32_t pastEnd = uint32_t(recs.size());
    recs.push_back({uint32_t(text.size()) - 2, 4, 6});   // runs past the end of the file
    recs.push_back({uint32_t(text.size()) + 100, 4, 6}); // starts past it
    recs.push_back({0xFFFFFFF0u, 511, 511});             // last: the repair keeps it (nothing torn)
    Bytes headers;
    for (size_t i = 0; i < recs.size(); ++i) {
        SMSHDR h;
        h.status = uint8_t(i % 6);
        h.time[0] = uint8_t(i);
        h.textOffset = recs[i].offset;
        h.numberLength = recs[i].numberLength;
        h.textLength = recs[i].textLength;
        uint8_t bytes[SMSHDR_SIZE];
        h.toBytes(bytes);
        headers.insert(headers.end(), bytes, bytes + SMSHDR_SIZE);
    }
    writeFile(file(TX_HEADER_FILE), headers);
    writeFile(file(TX_TEXT_FILE), text);
    SMSSTORE store;
    ASSERT_TRUE(store.open(folder, TX_HEADER_FILE, TX_TEXT_FILE, TX_JOURNAL_FILE));
    const uint32_t n = store.count();
    ASSERT_EQ(n, recs.size());

    uint32_t next = 0;
    auto same = [&](uint32_t index, const SMSVIEW& v) {
        EXPECT_EQ(index, next);
        next = index + 1;
        uint8_t status, time[6];
        char number[SMS_STRING_SIZE], txt[SMS_STRING_SIZE];
        EXPECT_TRUE(store.read(index, &status, time, number, txt));
        EXPECT_EQ(v.status, status) << index;
        EXPECT_EQ(std::memcmp(v.time, time, 6), 0) << index;
        EXPECT_EQ(std::string(v.number, v.numberLength), number) << index;
        EXPECT_EQ(std::string(v.text, v.textLength), txt) << index;
        return true;
    };
    ASSERT_TRUE(store.readEach(0, n, same));
    EXPECT_EQ(next, n);
    // Spot checks of what read() itself gives.
    uint8_t status, time[6];
    char number[SMS_STRING_SIZE], txt[SMS_STRING_SIZE];
    ASSERT_TRUE(store.read(1, &status, time, number, txt));
    EXPECT_EQ(std::string(txt), std::string(511, 'L'));
    ASSERT_TRUE(store.read(2, &status, time, number, txt));
    EXPECT_EQ(std::strlen(number), 511u);
    ASSERT_TRUE(store.read(3, &status, time, number, txt));
    EXPECT_STREQ(number, "11");
    EXPECT_STREQ(txt, "1");
    ASSERT_TRUE(store.read(5, &status, time, number, txt));
    EXPECT_STREQ(number, "no");
    EXPECT_STREQ(txt, "nul");
    for (uint32_t i : {6u, pastEnd, pastEnd + 1, n - 1}) {
        ASSERT_TRUE(store.read(i, &status, time, number, txt));
        EXPECT_STREQ(txt, "") << i;
    }
    ASSERT_TRUE(store.read(pastEnd, &status, time, number, txt));
    EXPECT_EQ(std::strlen(number), 2u); // the two bytes the file still has

    // A range past the end: the records there are visited, then false.
    next = n - 3;
    EXPECT_FALSE(store.readEach(n - 3, 10, same));
    EXPECT_EQ(next, n);
    EXPECT_FALSE(store.readEach(n, 1, same));
    EXPECT_FALSE(store.readEach(0xFFFFFFF0u, 0x20, same));
    EXPECT_TRUE(store.readEach(n, 0, same));
    // A visitor that stops.
    bool stopped = false;
    int visits = 0;
    EXPECT_TRUE(store.readEach(
        10, 100, [&](uint32_t, const SMSVIEW&) { return ++visits < 3; }, &stopped));
    EXPECT_TRUE(stopped);
    EXPECT_EQ(visits, 3);
}

class CacheTest : public ::testing::Test {
protected:
    void SetUp() override {
        cache.storeFolder = dir.path() + "/";
        ASSERT_TRUE(cache.openStore());
        // Record i has the number 100 + i and the text "text i", so a wrong index shows up in
        // both.
        for (int i = 0; i < 10; ++i) {
            char n[512], t[512];
            std::snprintf(n, sizeof n, "%d", 100 + i);
            std::snprintf(t, sizeof t, "text %d", i);
            ASSERT_TRUE(cache.addSent(n, t));
        }
    }
    tgtest::TempDir dir;
    SMSCACHE cache;
};

TEST_F(CacheTest, WindowReadsEachRecordOnceAndKeepsWhatStaysVisible) {
    // Both ends count: 2 to 5 is four reads. Moving to 3 to 6 keeps three entries and reads just
    // record 6, which brings the total to 5.
    cache.fillWindow(2, 5);
    EXPECT_EQ(cache.windowReads, 4u);
    cache.fillWindow(2, 5);
    EXPECT_EQ(cache.windowReads, 4u);
    cache.fillWindow(3, 6);
    EXPECT_EQ(cache.windowReads, 5u);
    ASSERT_NE(cache.windowEntry(6), nullptr);
    EXPECT_STREQ(cache.windowEntry(6)->number, "106");
    EXPECT_EQ(cache.windowEntry(2), nullptr);

    // Display reads come from the window: a change on disk shows only after
    // refreshEntry, and only in status and time.
    ASSERT_TRUE(cache.setSentStatus(4, TX_SENT));
    uint8_t status, time[6];
    char n[512], t[512];
    ASSERT_TRUE(cache.readForDisplay(4, &status, time, n, t));
    EXPECT_EQ(status, TX_QUEUED);
    EXPECT_STREQ(t, "text 4");
    cache.refreshEntry(4);
    ASSERT_TRUE(cache.readForDisplay(4, &status, time, n, t));
    EXPECT_EQ(status, TX_SENT);
    // Outside the window: from the store.
    ASSERT_TRUE(cache.readForDisplay(9, &status, time, n, t));
    EXPECT_STREQ(n, "109");
    EXPECT_FALSE(cache.readForDisplay(10, &status, time, n, t));

    // The received store is empty: showing it empties the window.
    cache.showSent = 0;
    cache.fillWindow(0, 3);
    EXPECT_EQ(cache.windowCount, 0u);
    cache.showSent = 1;
    // A first index above the last gives an empty window, even though the store has records.
    cache.fillWindow(5, 4);
    EXPECT_EQ(cache.windowCount, 0u);
}

} // namespace
