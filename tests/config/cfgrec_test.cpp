// The configuration record: field table, defaults, the record file and the
// settings block.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "config/cfgrec.h"
#include "platform/file.h"
#include "tests/support/harness.h"
#include "tests/support/unprivileged.h"

namespace {

// Checks the configuration record byte by byte against values written out by hand: the field
// table, the defaults, files of several lengths and the settings block. The small helpers here
// read and write raw files, so the loader and saver under test are not used to judge their own
// results. Most tests fill the target with known bytes or take a copy first, call one function,
// then compare both what should have changed and what should not. Each test makes its own record
// and directory, so they can run in any order.
std::vector<uint8_t> readAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), {});
}

// Replaces whatever the file held. The stream is closed when the function returns, so a load that
// follows sees all the bytes.
void writeAll(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// Byte i is seed + 7 * i, cut to 8 bits: seed 3 gives 3, 10, 17 and so on. Because 7 is odd, 256
// bytes in a row are all different, so data shifted by a few places does not compare equal by
// chance.
std::vector<uint8_t> pattern(size_t size, uint8_t seed) {
    std::vector<uint8_t> v(size);
    for (size_t i = 0; i < size; ++i)
        v[i] = static_cast<uint8_t>(seed + i * 7);
    return v;
}

} // namespace

// The record's fields as the gateway's documentation lists them: place,
// shape, what the page editors take (a range, or the characters a text
// editor stores) and the label of the editor. Written here once,
// independently of the table.
TEST(CfgFields, MatchTheDocumentedRecord) {
    using K = CfgKind;
    using P = CfgPage;
    // size is that of one element, so a field covers size * count bytes: alarmText takes 161 * 8 =
    // 1288 bytes, from 626 up to 1914.
    struct Expected {
        const char* name;
        size_t offset, size, count;
        K kind;
        int limitOrMin, max; // Text, Pin: characters; Number, Flag: min..max
        P page;
        const char* label; // of the control on its page, UTF-8 (&: accelerator)
    };
    // The rows stand in the table's own order, since the loop compares them by index. Each offset
    // is the end of the row before, for example 16 + 8 * 16 = 144, so the record has no gaps. The
    // Text limits are two less than the element's size (6 of 8, 14 of 16, 159 of 161), while a PIN
    // fills its 4 bytes without a terminator.
    const Expected expected[] = {
        {"simPin", 0, 4, 2, K::Pin, 4, 0, P::Sim, "&PIN :"},
        {"dialPrefix", 8, 8, 1, K::Text, 6, 0, P::Dial, "Doplnění směru :"},
        {"directions", 16, 8, 16, K::Text, 6, 0, P::Directions, "Povolený směr"},
        {"stripNumber", 144, 8, 1, K::Text, 6, 0, P::Dial, "Odstraňované číslo : "},
        {"fixedExtension", 152, 8, 1, K::Text, 6, 0, P::Dial, "Pevná provolba :"},
        {"directionSim", 160, 1, 16, K::Number, 0, 2, P::Directions, nullptr},
        {"simActive", 176, 1, 2, K::Flag, 0, 1, P::Sim, "SIM karta je aktivní"},
        {"simDefault", 178, 1, 2, K::Flag, 0, 1, P::Sim, "SIM karta je výchozí"},
        {"simPinLocked", 180, 1, 2, K::Flag, 0, 1, P::Sim, "SIM karta je blokovaná pomocí PIN"},
        {"ringAfterInit", 182, 1, 1, K::Number, 0, 20, P::Time,
         "Vyzvánění po inicializaci [ 0.1 s ] :"},
        {"delayBeforeDial", 183, 1, 1, K::Number, 0, 20, P::Time,
         "Prodleva před volbou [ 0.1 s ] : "},
        {"dialWaitTime", 184, 1, 1, K::Number, 10, 99, P::Time, "Čekání na volbu [ 1 s ] :"},
        {"digitTimeout", 185, 1, 1, K::Number, 1, 20, P::Time, "Doba dohledu čísla [ 1 s ] :"},
        {"maxDigits", 186, 1, 1, K::Number, 3, 24, P::Dial, "Maximální počet číslic [ 3 - 24 ] :"},
        {"dialTone", 187, 1, 2, K::Number, 0, 4, P::Sim, "Oznamovací tón"},
        {"programChar", 189, 1, 1, K::Number, 0, 1, P::Common, "Znak programování"},
        {"tariffMode", 190, 1, 1, K::Number, 0, 63, P::Common, "Tarifikace"},
        {"silenceHangup", 191, 1, 1, K::Flag, 0, 1, P::Common, "Ukončení hovoru při tichu 1 min."},
        {"extensionTime", 192, 1, 1, K::Number, 0, 25, P::Time, "Doba na provolbu [ 1 s ] :"},
        {"smsToSerial", 193, 1, 1, K::Flag, 0, 1, P::Sms, "Příjaté SMS na RS 232"},
        {"infoSmsNumber", 194, 16, 1, K::Text, 14, 0, P::Sms, "Číslo pro &info SMS :"},
        {"monthlyCallNumber", 210, 16, 2, K::Text, 14, 0, P::Sim, "Číslo pro měsíční volání :"},
        {"alarmSms1", 242, 16, 8, K::Text, 14, 0, P::Alarm, "Číslo 1. příjemce SMS :"},
        {"alarmSms2", 370, 16, 8, K::Text, 14, 0, P::Alarm, "Číslo 2. příjemce SMS :"},
        {"alarmCall", 498, 16, 8, K::Text, 14, 0, P::Alarm, "Číslo pro Alarm volání :"},
        {"alarmText", 626, 161, 8, K::Text, 159, 0, P::Alarm, "Text SMS :"},
    };
    // Fatal, because the loop below reads both tables with one index and would run past the end of
    // a shorter one.
    ASSERT_EQ(cfgFieldCount(), std::size(expected));
    size_t end = 0;
    for (size_t i = 0; i < std::size(expected); ++i) {
        const Expected& e = expected[i];
        const CfgField& f = cfgFields()[i];
        SCOPED_TRACE(e.name);
        EXPECT_STREQ(f.name, e.name);
        // Compares addresses: the lookup must hand back the table's own entry, not an equal one.
        EXPECT_EQ(findCfgField(e.name), &f);
        EXPECT_EQ(f.offset, e.offset);
        EXPECT_EQ(f.size, e.size);
        EXPECT_EQ(f.count, e.count);
        EXPECT_EQ(f.kind, e.kind);
        EXPECT_EQ(f.page, e.page);
        // limitOrMin has two meanings, chosen by the kind. For Text and Pin rows the 0 in the max
        // column is only a filler and is not compared.
        if (e.kind == K::Text || e.kind == K::Pin) {
            EXPECT_EQ(f.maxChars, e.limitOrMin);
        } else {
            EXPECT_EQ(f.min, e.limitOrMin);
            EXPECT_EQ(f.max, e.max);
        }
        // directionSim is the one row without a label.
        if (e.label == nullptr) {
            EXPECT_EQ(f.label, nullptr);
        } else {
            EXPECT_STREQ(f.label, e.label);
        }
        // Overwritten on each pass, so after the loop it holds the end of the last field.
        end = e.offset + e.size * e.count;
    }
    EXPECT_EQ(end, 1914u);
    EXPECT_EQ(CFGREC_SIZE, 1914u);
    // An unknown name and a null name both give null rather than stopping the program.
    EXPECT_EQ(findCfgField("nosuch"), nullptr);
    EXPECT_EQ(findCfgField(nullptr), nullptr);

    // tariffMode: 1..60 an interval in seconds, then the three single signals.
    EXPECT_EQ(TARIFF_NONE, 0);
    EXPECT_EQ(TARIFF_INTERVAL_MIN, 1);
    EXPECT_EQ(TARIFF_INTERVAL_MAX, 60);
    EXPECT_EQ(TARIFF_POLARITY, 61);
    EXPECT_EQ(TARIFF_FLASH, 62);
    EXPECT_EQ(TARIFF_PULSE, 63);
}

TEST(CfgDefaults, HoldTheValuesAtTheirOffsets) {
    CFGREC rec;
    // No byte starts as zero, so one that resetRecord forgot would show up in the count of nonzero
    // bytes at the end.
    std::memset(&rec, 0xAB, sizeof rec);
    resetRecord(&rec);
    const uint8_t* b = rec.bytes();
    // Only the shape of the PIN is fixed here, four digits. The digits themselves come from
    // defaultPin(), and both cards must hold the same ones.
    const std::string pin = defaultPin();
    ASSERT_EQ(pin.size(), 4u);
    for (char c : pin)
        EXPECT_TRUE(c >= '0' && c <= '9');
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(b), 4), pin);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(b + 4), 4), pin);
    EXPECT_STREQ(reinterpret_cast<const char*>(b + 16), "1");
    // Element 9 lies at 16 + 9 * 8 = 88. The ten elements 0 to 9 are filled and element 10 is the
    // first empty one.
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
    // 8 PIN digits (the character '0' is not a zero byte), 10 directions of one character, 14
    // nonzero single bytes (13 from the list above and the 60 at offset 184) and 8 alarm texts of
    // 7 characters: 88 in all.
    EXPECT_EQ(nonZero, 8u + 10u + 14u + 8u * 7u);
}

TEST(CfgFile, SavedFileIsExactlyTheRecordAndLoadsBack) {
    tgtest::TempDir dir;
    CFGREC rec;
    resetRecord(&rec);
    // Differs from the default 10, so a load that merely produced the defaults would not pass.
    rec.maxDigits = 12;
    const std::string path = dir.file("a.TG");
    ASSERT_EQ(saveRecordFile(path.c_str(), rec), CfgFileResult::Ok);
    const std::vector<uint8_t> bytes = readAll(path);
    // Fatal, so that memcmp does not read beyond a file that came out too short.
    ASSERT_EQ(bytes.size(), CFGREC_SIZE);
    EXPECT_EQ(0, std::memcmp(bytes.data(), rec.bytes(), CFGREC_SIZE));

    // Saving over a longer file truncates it.
    writeAll(path, pattern(5000, 1));
    ASSERT_EQ(saveRecordFile(path.c_str(), rec), CfgFileResult::Ok);
    EXPECT_EQ(readAll(path).size(), CFGREC_SIZE);

    CFGREC back;
    // Starts from zeros, so every nonzero byte compared below must have come from the file.
    std::memset(&back, 0, sizeof back);
    ASSERT_EQ(loadRecordFile(path.c_str(), &back), CfgFileResult::Ok);
    EXPECT_EQ(0, std::memcmp(back.bytes(), rec.bytes(), CFGREC_SIZE));
}

TEST(CfgFile, ShortAndLongFiles) {
    tgtest::TempDir dir;
    // An empty file, short ones, the exact size and one byte to either side of it. All of them
    // load with Ok: a wrong length is no error at this level.
    for (size_t size : {size_t(0), size_t(1), size_t(100), CFGREC_SIZE - 1, CFGREC_SIZE,
                        CFGREC_SIZE + 1, size_t(4000)}) {
        SCOPED_TRACE(size);
        const std::string path = dir.file("f" + std::to_string(size));
        const std::vector<uint8_t> content = pattern(size, 3);
        writeAll(path, content);
        CFGREC rec;
        resetRecord(&rec);
        CFGREC before = rec;
        ASSERT_EQ(loadRecordFile(path.c_str(), &rec), CfgFileResult::Ok);
        // A file of 100 bytes replaces the first 100 and leaves the other 1814 as they were; one
        // of 4000 gives its first 1914.
        const size_t taken = std::min(size, CFGREC_SIZE);
        // An empty vector may have a null data pointer, which memcmp must not be given even for a
        // length of zero.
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
    // A missing file and a missing directory give the same result as a refused permission: the
    // caller learns only that it cannot open the file.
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
        // The bits add up, so a result of 5 means that the load was not refused (1) and the save
        // was not either (4).
        int bits = 0;
        CFGREC r;
        resetRecord(&r);
        const CFGREC before = r;
        if (loadRecordFile(path.c_str(), &r) != CfgFileResult::CannotOpen)
            bits |= 1;
        // A refused load must not have touched the record it was given.
        if (std::memcmp(r.bytes(), before.bytes(), CFGREC_SIZE) != 0)
            bits |= 2;
        // Tries to save the defaults, which differ from the pattern in the file, so a write that
        // got through would be seen in the last comparison.
        if (saveRecordFile(path.c_str(), before) != CfgFileResult::CannotOpen)
            bits |= 4;
        // Read-only use (tgcfg show) still reads it.
        if (loadRecordFile(path.c_str(), &r, false) != CfgFileResult::Ok || r.bytes()[0] != 9)
            bits |= 8;
        // The read-only load is recognised by its first byte: the pattern starts with its seed 9,
        // while a default record starts with a PIN digit character.
        return bits;
    });
    EXPECT_EQ(failures, 0);
    ASSERT_TRUE(tgtest::setReadOnly(path, false));
    EXPECT_EQ(readAll(path), pattern(CFGREC_SIZE, 9)); // the refused save left it alone
}

TEST(AppState, OnlyABinaryValueOfExactly34BytesCounts) {
    std::vector<uint8_t> value(APPSTATE_SIZE, 0);
    value[0] = 1;
    // The low byte of a little-endian 32-bit number; the three bytes after it stay zero, so the
    // width reads as 200.
    value[17] = 200; // treeWidth
    std::memcpy(&value[25], "COM3", 5);
    for (size_t size : {size_t(33), size_t(35)}) {
        APPSTATE s{};
        // Set beforehand, so the test sees that a refusal clears the flag and does not just leave
        // it alone.
        s.valid = 1;
        std::vector<uint8_t> v = value;
        // 33 drops the last byte and 35 adds a zero. The rest is the same as in the accepted
        // value, so the length alone decides.
        v.resize(size);
        EXPECT_FALSE(loadAppState(&s, v.data(), v.size(), true));
        EXPECT_EQ(s.valid, 0);
    }
    APPSTATE s{};
    s.valid = 1;
    // The right length is not enough: the last argument says whether the value is of the binary
    // type.
    EXPECT_FALSE(loadAppState(&s, value.data(), value.size(), false));
    EXPECT_EQ(s.valid, 0);
    ASSERT_TRUE(loadAppState(&s, value.data(), value.size(), true));
    EXPECT_EQ(s.valid, 1);
    const int32_t treeWidth = s.treeWidth; // packed: no reference to the member
    EXPECT_EQ(treeWidth, 200);
    EXPECT_STREQ(s.portName, "COM3");
}
