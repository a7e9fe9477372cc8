// The settings file and the text files.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "smsadmin/adm_settings.h"
#include "smsadmin/textfiles.h"
#include "tests/smsadmin/store_util.h"
#include "tests/support/harness.h"

namespace {

using storetest::Bytes;
using storetest::readFile;
using storetest::writeFile;

TEST(SmsSettings, FirstStartCreatesTheFileAndWritesDefaults) {
    tgtest::TempDir dir;
    std::string path = dir.file("tgsms.cfg");
    SMS_SETTINGS s;
    EXPECT_FALSE(loadSettings(path, &s));
    EXPECT_TRUE(readFile(path).empty()); // created empty
    EXPECT_EQ(s.settingsChanged, 1);
    EXPECT_EQ(s.connectionMode, 0);
    EXPECT_STREQ(s.comPortName, "COM1");
    EXPECT_STREQ(s.hostAddress, "127.0.0.1");
    EXPECT_EQ(s.port, 5010u);
    EXPECT_EQ(s.columnWidths[2], 100);
    ASSERT_TRUE(saveSettings(path, &s));
    Bytes b = readFile(path);
    ASSERT_EQ(b.size(), 112u);
    EXPECT_EQ(b[0], 1);
    EXPECT_EQ(b[76] | b[77] << 8, 5010);
    EXPECT_EQ(b[100], 120);
    EXPECT_EQ(s.settingsChanged, 0);

    SMS_SETTINGS again;
    again.port = 1;
    EXPECT_TRUE(loadSettings(path, &again));
    EXPECT_EQ(again.settingsChanged, 0);
    EXPECT_EQ(again.port, 5010u);
}

TEST(SmsSettings, ShortOrDamagedFileKeepsLaterDefaults) {
    tgtest::TempDir dir;
    std::string path = dir.file("s.cfg");
    SMS_SETTINGS written;
    written.connectionMode = 2;
    std::strcpy(written.comPortName, "COM10");
    written.port = 6000;
    uint8_t bytes[SMS_SETTINGS_SIZE];
    settingsToBytes(written, bytes);
    std::memset(bytes + 2, 'X', 10); // a port name without terminator
    struct Case {
        size_t size;
        uint32_t port;
        uint8_t mode;
    } cases[] = {{0, 5010, 0}, {2, 5010, 2}, {79, 5010, 2}, {80, 6000, 2}, {112, 6000, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        writeFile(path, Bytes(bytes, bytes + c.size));
        SMS_SETTINGS s;
        EXPECT_EQ(loadSettings(path, &s), c.size == 112);
        EXPECT_EQ(s.port, c.port);
        EXPECT_EQ(s.connectionMode, c.mode);
        EXPECT_LT(std::strlen(s.comPortName), sizeof s.comPortName);
        EXPECT_EQ(s.columnWidths[0], 120);
    }
    SMS_SETTINGS s;
    EXPECT_FALSE(saveSettings("", &s));
    EXPECT_FALSE(loadSettings("", &s));
}

const uint8_t kStamp[6] = {0x99, 0x21, 0x13, 0x32, 0x95, 0x85}; // 31-12-99 23:59:58

TEST(TextFiles, SaveAndExportBytes) {
    EXPECT_EQ(saveBlock("111", "Ahoj") + saveBlock("222", "A\r\nB"),
              "111\r\nAhoj\r\n\r\n222\r\nA\r\nB\r\n\r\n");
    EXPECT_EQ(exportLine(kStamp, "222", "A\r\nB", true, true),
              "31-12-99\t23:59\t\"222\"\tA  B\r\n");
    EXPECT_EQ(exportLine(kStamp, "222", "A\r\nB", false, false), "31-12-99 23:59\t222\tA  B\r\n");
    EXPECT_EQ(exportLine(kStamp, "1", "\xe8\xe1", false, false), "31-12-99 23:59\t1\t\xe8\xe1\r\n");
    EXPECT_EQ(exportLine(kStamp, "1", "x", false, true, true), "31-12-99\t23:59:58\t1\tx\r\n");
    EXPECT_EQ(stampText(kStamp), "31-12-99 23:59:58");
}

TEST(TextFiles, LoadRules) {
    struct Case {
        std::string file, number, text;
    } cases[] = {
        {"111\r\nAhoj\r\n\r\n222\r\nB\r\n\r\n", "111", "Ahoj\r\n\r\n222\r\nB\r\n\r\n"},
        {"\r\nrest\r\n", "", "rest\r\n"},
        {"", "", ""},
        {"123", "123", ""},
        {"1\n" + std::string(600, 't'), "1", std::string(511, 't')},
        {std::string(600, '5'), std::string(511, '5'), std::string(89, '5')},
    };
    tgtest::TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file.substr(0, 20));
        writeFile(dir.file("m.txt"), Bytes(c.file.begin(), c.file.end()));
        char n[512], t[512];
        ASSERT_TRUE(loadMessageFile(dir.file("m.txt").c_str(), n, t));
        EXPECT_EQ(std::string(n), c.number);
        EXPECT_EQ(std::string(t), c.text);
    }
    char n[512], t[512];
    EXPECT_FALSE(loadMessageFile(dir.file("missing.txt").c_str(), n, t));
}

} // namespace
