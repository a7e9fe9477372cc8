// The settings file and the text files.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "smsadmin/adm_settings.h"
#include "smsadmin/textfiles.h"
#include "tests/smsadmin/store_util.h"
#include "tests/support/harness.h"
#include "util/stamp.h"

namespace {

using storetest::Bytes;
using storetest::readFile;
using storetest::writeFile;

// Checks the settings file and the message text files against exact bytes. Settings go from the
// struct through saveSettings to a 112-byte file and back through loadSettings, which keeps
// defaults for what a short file lacks. The text tests compare the strings built for saving and
// exporting, then load files back into a number and a text of 512 bytes each.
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
    // The port takes bytes 76 to 79, so a file of 79 bytes keeps the default 5010 and one of 80
    // gives 6000. The mode is byte 0 and already counts at size 2.
    struct Case {
        size_t size;
        uint32_t port;
        uint8_t mode;
    } cases[] = {{0, 5010, 0}, {2, 5010, 2}, {79, 5010, 2}, {80, 6000, 2}, {112, 6000, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        writeFile(path, Bytes(bytes, bytes + c.size));
        SMS_SETTINGS s;
        // The result is true for the full 112 bytes alone, although fields from a shorter file are
        // still used.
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

// A file of another size is no settings file (a text file named by mistake):
// it is read as far as it goes but never written over; the reason says so.
TEST(SmsSettings, FileOfAnotherSizeIsNeverWrittenOver) {
    tgtest::TempDir dir;
    std::string path = dir.file("notes.txt");
    const Bytes text = {'n', 'o', 't', 'e', 's', '\n'};
    for (size_t size : {size_t{6}, size_t{111}, size_t{113}}) {
        Bytes b = text;
        b.resize(size, 'x');
        writeFile(path, b);
        SMS_SETTINGS s;
        loadSettings(path, &s);
        std::string why;
        EXPECT_FALSE(saveSettings(path, &s, &why));
        EXPECT_EQ(why, "not a settings file (" + std::to_string(size) +
                           " bytes, not 112); kept as it is");
        EXPECT_EQ(readFile(path), b);
    }
}

// Each byte holds two decimal digits with the low digit in the upper half: 0x21 is month 12, 0x13
// is day 31.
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
    MessageLoadFailure why;
    EXPECT_FALSE(loadMessageFile(dir.file("missing.txt").c_str(), n, t, &why));
    EXPECT_EQ(why.kind, MessageLoadFailure::OPEN);
    EXPECT_NE(why.code, 0u);
}

// What is not a message text is refused where it shows, having read no more
// than one record can reach: a 0 byte, or no text after a long run of line
// ends. 16 MB of line breaks took 15.5 s before (the whole buffer parsed again
// after every block) and a 0 byte read the whole file.
TEST(TextFiles, HostileFilesAreRefusedEarly) {
    struct Case {
        std::string file;
        MessageTextParser::Refusal refusal;
        uint64_t offset;
    } cases[] = {
        {std::string(16u << 20, '\n'), MessageTextParser::NO_TEXT,
         MessageTextParser::kMaxSkipped + 2},
        {"1\r\n" + std::string(MessageTextParser::kMaxSkipped, '\n') + "\nText",
         MessageTextParser::NO_TEXT, MessageTextParser::kMaxSkipped + 3},
        {std::string("12\0", 3) + std::string(1u << 20, 'x'), MessageTextParser::ZERO_BYTE, 2},
        {std::string("12\r\nAh\0oj", 9), MessageTextParser::ZERO_BYTE, 6},
        {std::string(1u << 20, '\0'), MessageTextParser::ZERO_BYTE, 0},
    };
    tgtest::TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.offset);
        writeFile(dir.file("m.txt"), Bytes(c.file.begin(), c.file.end()));
        char n[512] = "keep", t[512] = "keep";
        MessageLoadFailure why;
        EXPECT_FALSE(loadMessageFile(dir.file("m.txt").c_str(), n, t, &why));
        EXPECT_EQ(why.kind, MessageLoadFailure::NOT_TEXT);
        EXPECT_EQ(why.refusal, c.refusal);
        EXPECT_EQ(why.offset, c.offset);
        EXPECT_STREQ(n, "keep"); // nothing taken from a refused file
        EXPECT_FALSE(refusalText(why).empty());
    }
    // As many line ends as may stand before a text are still a message.
    std::string fine = "1\r\n" + std::string(MessageTextParser::kMaxSkipped - 1, '\n') + "T";
    writeFile(dir.file("m.txt"), Bytes(fine.begin(), fine.end()));
    char n[512], t[512];
    ASSERT_TRUE(loadMessageFile(dir.file("m.txt").c_str(), n, t));
    EXPECT_STREQ(n, "1");
    EXPECT_STREQ(t, "T");
}

// Fed in any pieces, the parser stops at the end of a record and the next one
// starts on the bytes after it: a file of several records costs one record
// each, and an endless stream costs one record.
TEST(TextFiles, ParserStopsAtTheEndOfARecordAndGoesOn) {
    const std::string one = "111\r\n" + std::string(511, 'a');
    const std::string input = one + "\r\n\r\n222\r\nB";
    for (size_t piece : {size_t(1), size_t(7), input.size()}) {
        SCOPED_TRACE(piece);
        MessageTextParser parser;
        size_t at = 0;
        while (at < input.size() && !parser.done())
            at += parser.feed(reinterpret_cast<const uint8_t*>(input.data()) + at,
                              std::min(piece, input.size() - at));
        ASSERT_TRUE(parser.done());
        EXPECT_EQ(at, one.size());
        EXPECT_STREQ(parser.number(), "111");
        EXPECT_EQ(std::string(parser.text()), std::string(511, 'a'));
        parser.next();
        while (at < input.size())
            at += parser.feed(reinterpret_cast<const uint8_t*>(input.data()) + at,
                              std::min(piece, input.size() - at));
        EXPECT_FALSE(parser.done()); // the input may go on
        parser.finish();
        ASSERT_TRUE(parser.done());
        EXPECT_STREQ(parser.number(), "");
        EXPECT_STREQ(parser.text(), "222\r\nB");
    }
}

} // namespace
