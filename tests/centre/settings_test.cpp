// Settings record and file: layout, first start, short and long files, saving only when changed.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "centre/settings.h"
#include "tests/support/harness.h"

namespace fs = std::filesystem;

namespace {

// Gives each test a path in its own temporary directory but creates no file there, so a test
// starts in the first-start state unless it calls writeFile().
class SettingsFile : public ::testing::Test {
protected:
    void SetUp() override {
        // Unique across the parallel test processes (a random_device may
        // give every process the same number).
        dir_ = fs::path(temp_.path());
        path_ = (dir_ / "tgserver.cfg").string();
    }
    void TearDown() override {
        // With an error_code, remove_all reports a failure here instead of throwing out of
        // TearDown.
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }
    void writeFile(const std::vector<uint8_t>& bytes) {
        std::ofstream f(path_, std::ios::binary | std::ios::trunc);
        f.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }
    // A missing file and an empty one both give an empty vector, so a test that must tell them
    // apart asks fs::exists.
    std::vector<uint8_t> readFile() {
        std::ifstream f(path_, std::ios::binary);
        return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
    }

    tgtest::TempDir temp_;
    fs::path dir_;
    std::string path_;
};

// Pass port = false when the file under test supplied its own port and only the texts should still
// be defaults.
void expectDefaults(const CENTRE_SETTINGS& s, bool port = true) {
    if (port) {
        // The braces make a copy: the record is packed, and the macro's reference parameter cannot
        // bind to the unaligned field.
        EXPECT_EQ(uint32_t{s.tcpPort}, 5010u);
    }
    EXPECT_STREQ(s.comPort, "COM1");
    EXPECT_STREQ(s.readClient, "127.0.0.1");
}

} // namespace

TEST(Settings, RecordLayoutIsTheFileLayout) {
    CENTRE_SETTINGS s;
    defaultSettings(&s);
    EXPECT_EQ(s.changed, 0);
    expectDefaults(s);
    s.changed = 1;
    // Four different bytes, so a wrong byte order shows: the low byte 0x04 must come first, at
    // offset 1.
    s.tcpPort = 0x01020304;
    uint8_t bytes[CENTRE_SETTINGS_SIZE];
    settingsToBytes(s, bytes);
    EXPECT_EQ(bytes[0], 1);
    EXPECT_EQ(bytes[1], 0x04);
    EXPECT_EQ(bytes[2], 0x03);
    EXPECT_EQ(bytes[3], 0x02);
    EXPECT_EQ(bytes[4], 0x01);
    // The offsets follow from the field sizes: changed at 0, the port at 1 to 4, comPort in 32
    // bytes at 5 to 36, and readClient in 64 bytes at 37 to 100. The compared lengths include the
    // terminating zero.
    EXPECT_EQ(std::memcmp(bytes + 5, "COM1\0", 5), 0);
    EXPECT_EQ(std::memcmp(bytes + 37, "127.0.0.1\0", 10), 0);
    EXPECT_EQ(bytes[36], 0);
    EXPECT_EQ(bytes[100], 0);
    // The packed record has the same bytes in memory on this little-endian target.
    EXPECT_EQ(std::memcmp(&s, bytes, CENTRE_SETTINGS_SIZE), 0);
}

TEST_F(SettingsFile, FirstStartCreatesAnEmptyFileThatStaysEmpty) {
    CENTRE_SETTINGS s;
    defaultSettings(&s);
    // A missing file counts as a successful load: it is created empty and changed stays 0, which
    // is why the save below succeeds without writing anything.
    EXPECT_TRUE(loadSettings(path_, &s));
    EXPECT_EQ(s.changed, 0);
    expectDefaults(s);
    ASSERT_TRUE(fs::exists(path_));
    EXPECT_EQ(fs::file_size(path_), 0u);
    EXPECT_TRUE(saveSettings(path_, s));
    EXPECT_EQ(fs::file_size(path_), 0u);
}

TEST_F(SettingsFile, FiveByteFileGivesOnlyThePort) {
    // Little-endian port: 0x39 + 0x30 * 256 = 57 + 12288 = 12345. The leading 1 is the stored
    // changed byte, which loading does not carry over.
    writeFile({1, 0x39, 0x30, 0, 0}); // 12345
    CENTRE_SETTINGS s;
    defaultSettings(&s);
    EXPECT_TRUE(loadSettings(path_, &s));
    EXPECT_EQ(s.changed, 0);
    EXPECT_EQ(uint32_t{s.tcpPort}, 12345u);
    expectDefaults(s, false);
    EXPECT_TRUE(saveSettings(path_, s));
    // Still five bytes, because changed is 0 after the load and the save leaves the file alone.
    EXPECT_EQ(readFile().size(), 5u);
}

TEST_F(SettingsFile, TextsNeverRunBeyondTheirField) {
    // No zero anywhere in the text fields, plus 20 bytes beyond the record that loading must
    // ignore.
    std::vector<uint8_t> bytes(CENTRE_SETTINGS_SIZE + 20, 'A');
    bytes[0] = 0;
    // 0x1392 is 5010, the default port.
    bytes[1] = 0x92, bytes[2] = 0x13, bytes[3] = 0, bytes[4] = 0;
    std::memset(bytes.data() + 37, 'B', 64);
    writeFile(bytes);
    CENTRE_SETTINGS s;
    defaultSettings(&s);
    ASSERT_TRUE(loadSettings(path_, &s));
    // The last byte of each field is given up for the terminator: 32 bytes hold 31 characters and
    // 64 hold 63.
    EXPECT_EQ(std::string(s.comPort), std::string(31, 'A'));
    EXPECT_EQ(std::string(s.readClient), std::string(63, 'B'));
}

TEST_F(SettingsFile, TextsEndAtTheirFirstZero) {
    CENTRE_SETTINGS w;
    defaultSettings(&w);
    // Leaves X in bytes 5 to 31 of the field once COM3 and its zero are copied over the start;
    // none of them may show up in the loaded text.
    std::memset(w.comPort, 'X', sizeof(w.comPort));
    std::memcpy(w.comPort, "COM3\0", 5); // stale bytes after the zero
    std::strcpy(w.readClient, "0.0.0.0");
    w.tcpPort = 7000;
    // Without this the save would write nothing and there would be no record to read back.
    w.changed = 1;
    ASSERT_TRUE(saveSettings(path_, w));
    const auto bytes = readFile();
    ASSERT_EQ(bytes.size(), CENTRE_SETTINGS_SIZE);
    EXPECT_EQ(bytes[0], 1); // a written file always holds 1 here

    CENTRE_SETTINGS r;
    defaultSettings(&r);
    ASSERT_TRUE(loadSettings(path_, &r));
    // The file holds 1, yet a freshly loaded record counts as unchanged, or every later save would
    // rewrite it.
    EXPECT_EQ(r.changed, 0);
    EXPECT_EQ(uint32_t{r.tcpPort}, 7000u);
    EXPECT_STREQ(r.comPort, "COM3");
    EXPECT_STREQ(r.readClient, "0.0.0.0");
}

// A file of another size is no settings file of ours (a text file named by
// mistake): it is read as far as it goes but never written over. One of the
// record's size, with or without the bind address, is replaced whole.
TEST_F(SettingsFile, FileOfAnotherSizeIsNeverWrittenOver) {
    const std::vector<uint8_t> foreign(150, 0xEE);
    writeFile(foreign);
    CENTRE_SETTINGS s;
    defaultSettings(&s);
    ASSERT_TRUE(loadSettings(path_, &s));
    defaultSettings(&s);
    s.changed = 1;
    EXPECT_FALSE(saveSettings(path_, s));
    EXPECT_FALSE(saveBindAddress(path_, "127.0.0.1"));
    EXPECT_EQ(readFile(), foreign);

    writeFile(std::vector<uint8_t>(CENTRE_SETTINGS_SIZE, 0));
    ASSERT_TRUE(saveBindAddress(path_, "127.0.0.2"));
    ASSERT_TRUE(saveSettings(path_, s));
    const auto bytes = readFile();
    ASSERT_EQ(bytes.size(), CENTRE_SETTINGS_SIZE + BIND_ADDRESS_SIZE);
    uint8_t expected[CENTRE_SETTINGS_SIZE];
    settingsToBytes(s, expected);
    EXPECT_EQ(std::memcmp(bytes.data(), expected, CENTRE_SETTINGS_SIZE), 0);
    EXPECT_EQ(loadBindAddress(path_), "127.0.0.2");
}

TEST_F(SettingsFile, UnopenableFileKeepsDefaultsAndTriesToSaveAtExit) {
    const std::string inMissingDir = (dir_ / "missing" / "tgserver.cfg").string();
    CENTRE_SETTINGS s;
    defaultSettings(&s);
    EXPECT_FALSE(loadSettings(inMissingDir, &s));
    // Unlike a first start, a failed open marks the record as changed, so a later save tries to
    // write the defaults.
    EXPECT_EQ(s.changed, 1);
    expectDefaults(s);
    EXPECT_FALSE(saveSettings(inMissingDir, s)); // still cannot be opened: nothing saved

    // Saving does not create the directory itself, so the test has to.
    fs::create_directories(dir_ / "missing"); // now it can: the defaults are written
    EXPECT_TRUE(saveSettings(inMissingDir, s));
    EXPECT_EQ(fs::file_size(inMissingDir), CENTRE_SETTINGS_SIZE);
}

TEST(Settings, NoSettingsFileNameUsesDefaultsAndSavesNothing) {
    CENTRE_SETTINGS s;
    defaultSettings(&s);
    EXPECT_FALSE(loadSettings("", &s));
    EXPECT_EQ(s.changed, 1);
    expectDefaults(s);
    EXPECT_TRUE(saveSettings("", s));
}
