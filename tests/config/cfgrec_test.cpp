// The configuration record: field table, defaults, the record file and the
// settings block.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "config/cfgrec.h"
#include "platform/file.h"
#include "tests/support/harness.h"
#include "tests/support/unprivileged.h"

namespace {

// Pins down the exact bytes of the configuration record, because the record file is the same bytes
// as CFGREC in memory. The field table is checked for covering the record, the defaults are
// checked at fixed offsets, and files of various sizes are saved and loaded with their contents
// compared byte by byte. The small helpers read, write and generate raw content independently of
// the code under test. The settings block at the end is tested from a byte buffer alone.
std::vector<uint8_t> readAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), {});
}

void writeAll(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// Byte i is seed + 7 * i, cut to 8 bits: seed 3 gives 3, 10, 17 and so on. As 7 is odd, values
// repeat only after 256 bytes, so shifted data is noticed. The first byte is the seed itself.
std::vector<uint8_t> pattern(size_t size, uint8_t seed) {
    std::vector<uint8_t> v(size);
    for (size_t i = 0; i < size; ++i)
        v[i] = static_cast<uint8_t>(seed + i * 7);
    return v;
}

} // namespace

TEST(CfgFields, TileTheRecordInOrderWithTheDocumentedShapes) {
    size_t at = 0;
    for (size_t i = 0; i < cfgFieldCount(); ++i) {
        const CfgField& f = cfgFields()[i];
        SCOPED_TRACE(f.name);
        // The running offset shows that each field starts where the one before it ended, with no
        // gap or overlap. The eight alarm texts of 161 bytes, for example, move it on by 1288.
        EXPECT_EQ(f.offset, at);
        at += size_t(f.size) * f.count;
        // Addresses are compared: the lookup must return the table's own entry. This also fails if
        // two fields share a name.
        EXPECT_EQ(findCfgField(f.name), &f);
        if (f.kind == CfgKind::Text) {
            // A text takes two characters fewer than its field has bytes, so 161 bytes hold 159.
            EXPECT_EQ(f.maxChars, f.size == 161 ? 159 : f.size - 2);
        } else if (f.kind != CfgKind::Pin) {
            EXPECT_EQ(f.size, 1);
        }
    }
    EXPECT_EQ(at, CFGREC_SIZE);
    EXPECT_EQ(findCfgField("nosuch"), nullptr);
    EXPECT_EQ(findCfgField(nullptr), nullptr);

    struct Range {
        const char* name;
        int min, max;
        uint8_t count;
    };
    const Range ranges[] = {{"maxDigits", 3, 24, 1},    {"dialWaitTime", 10, 99, 1},
                            {"digitTimeout", 1, 20, 1}, {"extensionTime", 0, 25, 1},
                            {"dialTone", 0, 4, 2},      {"directionSim", 0, 2, 16},
                            {"alarmText", 0, 0, 8},     {"simPin", 0, 0, 2}};
    for (const Range& r : ranges) {
        SCOPED_TRACE(r.name);
        const CfgField* f = findCfgField(r.name);
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(f->min, r.min);
        EXPECT_EQ(f->max, r.max);
        EXPECT_EQ(f->count, r.count);
    }
}

TEST(CfgDefaults, HoldTheValuesAtTheirOffsets) {
    CFGREC rec;
    // Filled with a non-zero value first, so that any byte resetRecord leaves unwritten is caught
    // by the count at the end.
    std::memset(&rec, 0xAB, sizeof rec);
    resetRecord(&rec);
    const uint8_t* b = rec.bytes();
    // Only the shape of the PIN is checked, four digits, and then that both PIN fields hold the
    // same value.
    const std::string pin = defaultPin();
    ASSERT_EQ(pin.size(), 4u);
    for (char c : pin)
        EXPECT_TRUE(c >= '0' && c <= '9');
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(b), 4), pin);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(b + 4), 4), pin);
    // These texts take 8 bytes each from offset 16: the first is at 16, the tenth at 88, and the
    // eleventh at 96 is empty.
    EXPECT_STREQ(reinterpret_cast<const char*>(b + 16), "1");
    EXPECT_STREQ(reinterpret_cast<const char*>(b + 16 + 9 * 8), "0");
    EXPECT_EQ(b[16 + 10 * 8], 0);
    EXPECT_EQ(b[184], 60);
    EXPECT_STREQ(reinterpret_cast<const char*>(b + 626 + 7 * 161), "Alarm 8");
    EXPECT_STREQ(rec.alarmText[0], "Alarm 1");

    struct Byte {
        size_t offset;
        uint8_t value;
    };
    const Byte bytes[] = {{176, 1}, {177, 1}, {178, 1}, {179, 0},  {180, 1}, {181, 1},
                          {182, 8}, {183, 3}, {185, 4}, {186, 10}, {187, 2}, {188, 3},
                          {189, 0}, {190, 0}, {191, 1}, {192, 5},  {193, 0}};
    for (const Byte& x : bytes)
        EXPECT_EQ(b[x.offset], x.value) << "offset " << x.offset;
    // Every other byte is zero: text tails, empty fields, the SIM assignments.
    size_t nonZero = 0;
    for (size_t i = 0; i < CFGREC_SIZE; ++i)
        nonZero += b[i] != 0;
    // Eight PIN digits, ten one-character texts, fourteen non-zero single bytes (thirteen in the
    // table above and the 60 at offset 184) and eight alarm texts of seven characters: 88 in all.
    EXPECT_EQ(nonZero, 8u + 10u + 14u + 8u * 7u);
}

TEST(CfgFile, SavedFileIsExactlyTheRecordAndLoadsBack) {
    tgtest::TempDir dir;
    CFGREC rec;
    resetRecord(&rec);
    rec.maxDigits = 12;
    const std::string path = dir.file("a.TG");
    ASSERT_EQ(saveRecordFile(path.c_str(), rec), CfgFileResult::Ok);
    const std::vector<uint8_t> bytes = readAll(path);
    ASSERT_EQ(bytes.size(), CFGREC_SIZE);
    EXPECT_EQ(0, std::memcmp(bytes.data(), rec.bytes(), CFGREC_SIZE));

    // Saving over a longer file truncates it.
    writeAll(path, pattern(5000, 1));
    ASSERT_EQ(saveRecordFile(path.c_str(), rec), CfgFileResult::Ok);
    EXPECT_EQ(readAll(path).size(), CFGREC_SIZE);

    CFGREC back;
    // Zeroed so that the match below can only come from the load.
    std::memset(&back, 0, sizeof back);
    ASSERT_EQ(loadRecordFile(path.c_str(), &back), CfgFileResult::Ok);
    EXPECT_EQ(0, std::memcmp(back.bytes(), rec.bytes(), CFGREC_SIZE));
}

TEST(CfgFile, ShortAndLongFiles) {
    tgtest::TempDir dir;
    for (size_t size : {size_t(0), size_t(1), size_t(100), CFGREC_SIZE - 1, CFGREC_SIZE,
                        CFGREC_SIZE + 1, size_t(4000)}) {
        SCOPED_TRACE(size);
        const std::string path = dir.file("f" + std::to_string(size));
        const std::vector<uint8_t> content = pattern(size, 3);
        writeAll(path, content);
        CFGREC rec;
        resetRecord(&rec);
        CFGREC before = rec;
        // A file of the wrong size is not an error: even an empty one loads with Ok and changes
        // nothing.
        ASSERT_EQ(loadRecordFile(path.c_str(), &rec), CfgFileResult::Ok);
        // A file of 100 bytes replaces the first 100 bytes of the record; one byte too many is
        // ignored.
        const size_t taken = std::min(size, CFGREC_SIZE);
        // An empty vector may give a null pointer, which must not be passed to memcmp.
        if (taken > 0) {
            EXPECT_EQ(0, std::memcmp(rec.bytes(), content.data(), taken));
        }
        // The rest keeps the values it had.
        EXPECT_EQ(0, std::memcmp(rec.bytes() + taken, before.bytes() + taken, CFGREC_SIZE - taken));
        EXPECT_EQ(readAll(path).size(), size); // loading never changes the file
    }
}

TEST(CfgFile, MissingAndReadOnlyFilesCannotBeOpenedForTheDocument) {
    tgtest::TempDir dir;
    CFGREC rec;
    resetRecord(&rec);
    EXPECT_EQ(loadRecordFile(dir.file("none.TG").c_str(), &rec), CfgFileResult::CannotOpen);
    EXPECT_EQ(saveRecordFile(dir.file("no/such/dir.TG").c_str(), rec), CfgFileResult::CannotOpen);

    const std::string path = dir.file("ro.TG");
    writeAll(path, pattern(CFGREC_SIZE, 9));
    ASSERT_TRUE(tgtest::openDirectoryToOthers(dir.path(), false));
    ASSERT_TRUE(tgtest::setReadOnly(path, true));
    if (!tgtest::readOnlyBinds(path)) {
        tgtest::setReadOnly(path, false);
        GTEST_SKIP() << "this system lets the test's user write a read-only file";
    }
    // As a user the read-only mark binds (the tests may run as root): each
    // failed expectation sets one bit of the result.
    const int failures = tgtest::runUnprivileged([&] {
        int bits = 0;
        CFGREC r;
        resetRecord(&r);
        const CFGREC before = r;
        // By default a load also requires that the file can be written, so the read-only file is
        // refused, and the record must then be unchanged.
        if (loadRecordFile(path.c_str(), &r) != CfgFileResult::CannotOpen)
            bits |= 1;
        if (std::memcmp(r.bytes(), before.bytes(), CFGREC_SIZE) != 0)
            bits |= 2;
        if (saveRecordFile(path.c_str(), before) != CfgFileResult::CannotOpen)
            bits |= 4;
        // Read-only use (tgcfg show) still reads it.
        if (loadRecordFile(path.c_str(), &r, false) != CfgFileResult::Ok || r.bytes()[0] != 9)
            bits |= 8;
        return bits;
    });
    // The bits tell which checks failed: 5, for example, is 1 + 4, meaning that neither the
    // default load nor the save was refused.
    EXPECT_EQ(failures, 0);
    ASSERT_TRUE(tgtest::setReadOnly(path, false));
    EXPECT_EQ(readAll(path), pattern(CFGREC_SIZE, 9)); // the refused save left it alone
}

TEST(AppState, OnlyABinaryValueOfExactly34BytesCounts) {
    std::vector<uint8_t> value(APPSTATE_SIZE, 0);
    value[0] = 1;
    // The width is a 32-bit number stored low byte first; 200 fits in the first byte and the other
    // three stay zero.
    value[17] = 200; // treeWidth
    std::memcpy(&value[25], "COM3", 5);
    for (size_t size : {size_t(33), size_t(35)}) {
        APPSTATE s{};
        // Set beforehand so that the 0 below shows that a refused block clears the mark.
        s.valid = 1;
        std::vector<uint8_t> v = value;
        // Cuts the last byte off for 33 and appends a zero for 35, so the size alone makes the
        // block unacceptable.
        v.resize(size);
        EXPECT_FALSE(loadAppState(&s, v.data(), v.size(), true));
        EXPECT_EQ(s.valid, 0);
    }
    APPSTATE s{};
    s.valid = 1;
    // The size is right here, but the value is not marked as binary, which is enough to refuse it.
    EXPECT_FALSE(loadAppState(&s, value.data(), value.size(), false));
    EXPECT_EQ(s.valid, 0);
    ASSERT_TRUE(loadAppState(&s, value.data(), value.size(), true));
    EXPECT_EQ(s.valid, 1);
    const int32_t treeWidth = s.treeWidth; // packed: no reference to the member
    EXPECT_EQ(treeWidth, 200);
    EXPECT_STREQ(s.portName, "COM3");
}
