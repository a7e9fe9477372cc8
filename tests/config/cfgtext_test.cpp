// The record as text: show lines, assignments and their refusals, signal bars.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "config/cfgtext.h"

namespace {

// Tests both directions between a record and its text: describeRecord lists each element with a
// label, a value and a range mark, and applyAssignment parses name=value back into the record.
// Text outside is UTF-8, while the record's bytes are cp1250. Tests pick elements by name through
// valueOf, which returns a reference into the caller's vector, so an entry taken from a temporary
// list has to be copied. The refusal tests compare whole records, since a rejected assignment must
// leave no trace. Signal bars and version texts are checked last.
const CfgValue& valueOf(const std::vector<CfgValue>& values, const std::string& name) {
    for (const CfgValue& v : values)
        if (v.name == name)
            return v;
    // Static, so that the returned reference stays valid after the call. The failure is recorded
    // without being fatal, because gtest's fatal assertions need a function returning void.
    static const CfgValue none{};
    ADD_FAILURE() << "no " << name;
    return none;
}

} // namespace

TEST(CfgText, ShowsEveryElementWithItsPageLabel) {
    CFGREC rec;
    resetRecord(&rec);
    const std::vector<CfgValue> values = describeRecord(rec);
    // 2 + 1 + 16 + 1 + 1 + 16 + 2 + 2 + 2 + 5 + 2 + 1 + 1 + 1 + 1 + 1 + 1 + 2 + 4 * 8
    EXPECT_EQ(values.size(), 90u);
    // A line is name, label and value separated by tabs, and the label is the page and the control
    // joined by a slash.
    EXPECT_EQ(formatValueLine(valueOf(values, "maxDigits")),
              "maxDigits\tOstatní předvolby / Maximální počet číslic [ 3 - 24 ] :\t10");
    EXPECT_EQ(valueOf(values, "alarmText[7]").label, "Alarm 8 / Text SMS :");
    EXPECT_EQ(valueOf(values, "alarmText[7]").value, "Alarm 8");
    // Index 1 is shown as card 2, counting from one, and the & that marks the accelerator in the
    // field table is dropped.
    EXPECT_EQ(valueOf(values, "simPin[1]").label, "SIM karta 2 / PIN :");
    EXPECT_EQ(valueOf(values, "infoSmsNumber").label, "SMS čísla / Číslo pro info SMS :");
    EXPECT_EQ(valueOf(values, "directions[9]").value, "0");
    for (const CfgValue& v : values)
        EXPECT_FALSE(v.outOfRange) << v.name; // the defaults are all in range
}

TEST(CfgText, MarksValuesBeyondThePageEditors) {
    CFGREC rec;
    resetRecord(&rec);
    // One below the minimum 3. The numbers after it are each one above their maximum: 100 over 99,
    // 3 over 2, 2 over 1.
    rec.maxDigits = 2;
    rec.dialWaitTime = 100;
    rec.directionSim[3] = 3;
    rec.simActive[1] = 2;
    std::memset(rec.dialPrefix, 'x', 8); // no terminator: 8 characters
    std::memset(rec.alarmText[2], 'y', 161);
    // Four bytes that need different treatment, then a terminator. What is left of the default
    // text behind the terminator must not be shown.
    rec.alarmText[1][0] = '\r';
    rec.alarmText[1][1] = '\\';
    rec.alarmText[1][2] = char(0x9A); // cp1250 "š"
    rec.alarmText[1][3] = 1;
    rec.alarmText[1][4] = 0;
    const std::vector<CfgValue> values = describeRecord(rec);
    for (const char* name : {"maxDigits", "dialWaitTime", "directionSim[3]", "simActive[1]",
                             "dialPrefix", "alarmText[2]"}) {
        EXPECT_TRUE(valueOf(values, name).outOfRange) << name;
    }
    EXPECT_EQ(formatValueLine(valueOf(values, "maxDigits")),
              "maxDigits\tOstatní předvolby / Maximální počet číslic [ 3 - 24 ] :\t2\t(out of "
              "range: 3..24)");
    EXPECT_EQ(valueOf(values, "dialPrefix").value, "xxxxxxxx");
    EXPECT_EQ(valueOf(values, "alarmText[1]").value, "\\r\\\\š\\x01");
    // The limit counts bytes in the record, here 4, and not the longer escaped text.
    EXPECT_FALSE(valueOf(values, "alarmText[1]").outOfRange);

    // A description reused from another record gets every value and mark anew.
    CFGREC defaults;
    resetRecord(&defaults);
    // Filled from the defaults first, where no value is marked. The second call must therefore
    // replace both values and marks, or the lines would differ from those of a fresh list.
    std::vector<CfgValue> reused;
    describeRecord(defaults, &reused);
    describeRecord(rec, &reused);
    ASSERT_EQ(reused.size(), values.size());
    for (size_t i = 0; i < values.size(); ++i)
        EXPECT_EQ(formatValueLine(reused[i]), formatValueLine(values[i]));
}

TEST(CfgText, AssignmentsSetTheFieldsTheyName) {
    CFGREC rec;
    resetRecord(&rec);
    // Fills the field without a terminator, so old bytes left behind a shorter new text would be
    // found.
    std::memset(rec.alarmText[0], 'z', 161);
    std::string error;
    // All are applied to one record in turn. The doubled backslashes put a literal backslash in
    // the assignment, so it is applyAssignment that decodes the escapes.
    for (const char* a : {"maxDigits=12", "directions[2]=603", "alarmText[0]=Poplach\\r\\nčidlo 1",
                          "simPin[1]=0042", "simPin[0]=", "tariffMode=63", "directions[15]=",
                          "alarmSms1[7]=+420123456789", "alarmText[1]=\\x7F\\t"}) {
        EXPECT_TRUE(applyAssignment(&rec, a, &error)) << a << ": " << error;
    }
    EXPECT_EQ(rec.maxDigits, 12);
    EXPECT_STREQ(rec.directions[2], "603");
    // The UTF-8 č is stored as the single cp1250 byte 0xE8. The hex escape ends there because i is
    // not a hex digit.
    EXPECT_STREQ(rec.alarmText[0], "Poplach\r\n\xE8idlo 1");
    // The rest of the field is zero, not the old bytes.
    for (size_t i = std::strlen(rec.alarmText[0]); i < 161; ++i)
        ASSERT_EQ(rec.alarmText[0][i], 0) << i;
    // Compared as 4 raw bytes: a full PIN leaves no room for a terminator.
    EXPECT_EQ(0, std::memcmp(rec.simPin[1], "0042", 4));
    // An empty PIN (a card that needs none) is four zero bytes.
    EXPECT_EQ(0, std::memcmp(rec.simPin[0], "\0\0\0\0", 4));
    EXPECT_EQ(rec.tariffMode, 63);
    EXPECT_STREQ(rec.alarmSms1[7], "+420123456789");
    EXPECT_STREQ(rec.alarmText[1], "\x7F\t");
    // What show prints can be set again.
    const CfgValue shown = valueOf(describeRecord(rec), "alarmText[0]");
    CFGREC again;
    resetRecord(&again);
    ASSERT_TRUE(applyAssignment(&again, shown.name + "=" + shown.value, &error)) << error;
    // All 161 bytes, so the zero tail has to match too.
    EXPECT_EQ(0, std::memcmp(again.alarmText[0], rec.alarmText[0], 161));
}

TEST(CfgText, RefusalsLeaveTheRecordUnchanged) {
    // Besides values out of range, these cover a number too big for 32 bits, a zero byte that
    // would cut the text short, unknown or unfinished escapes, an index beyond 15, and an index
    // missing or given where the field has none. In the last text € exists in cp1250 but ∞ does
    // not, so one character that cannot be converted refuses the whole value.
    const char* refused[] = {
        "maxDigits=25",
        "maxDigits=2",
        "maxDigits=-1",
        "maxDigits=1x",
        "maxDigits=",
        "maxDigits=9999999999",
        "dialWaitTime=9",
        "tariffMode=64",
        "simActive[0]=2",
        "directionSim[0]=3",
        "dialPrefix=1234567",
        // A PIN is 4 digits or nothing: a wrong one locks the card.
        "simPin[0]=12345",
        "simPin[0]=123456",
        "simPin[1]=12",
        "simPin[1]=12a4",
        "simPin[1]=12 4",
        "alarmText[0]=\\x00",
        "alarmText[0]=\\q",
        "alarmText[0]=a\\",
        "alarmText[0]=\\x4",
        "infoSmsNumber=123456789012345",
        "directions[16]=1",
        "directions=1",
        "maxDigits[0]=5",
        "nosuch=1",
        "maxDigits",
        "=5",
        "directions[x]=1",
        "directions[1=1",
        "alarmText[0]=€∞",
    };
    for (const char* a : refused) {
        // A fresh record for each case, so one that wrongly got through cannot affect the next.
        SCOPED_TRACE(a);
        CFGREC rec;
        resetRecord(&rec);
        const CFGREC before = rec;
        std::string error;
        EXPECT_FALSE(applyAssignment(&rec, a, &error));
        EXPECT_FALSE(error.empty());
        EXPECT_EQ(0, std::memcmp(rec.bytes(), before.bytes(), CFGREC_SIZE));
    }
    // The longest text that fits is taken.
    CFGREC rec;
    resetRecord(&rec);
    std::string error;
    // 159 characters are the limit of the 161-byte field, so one more is refused. The same edge is
    // tested for dialPrefix, with 6 here and 7 in the list above.
    EXPECT_TRUE(applyAssignment(&rec, "alarmText[3]=" + std::string(159, 'a'), &error)) << error;
    EXPECT_FALSE(applyAssignment(&rec, "alarmText[3]=" + std::string(160, 'a'), &error));
    EXPECT_TRUE(applyAssignment(&rec, "dialPrefix=123456", &error)) << error;
}

TEST(CfgText, SignalBarsAndVersion) {
    struct Case {
        int32_t v;
        int lit;
    };
    // The values sit on both sides of the steps: the first bar comes at 8, the second at 14, the
    // sixth at 38. The results fit (v - 2) / 6 rounded down and held within 0 to 6, so 37 gives 5
    // and 255 gives 6.
    const Case cases[] = {{-1, 0}, {0, 0},  {7, 0},  {8, 1},  {13, 1},
                          {14, 2}, {37, 5}, {38, 6}, {255, 6}};
    for (const Case& c : cases)
        EXPECT_EQ(litBars(c.v), c.lit) << c.v;
    EXPECT_EQ(barsText(20), "[###...]");
    IDENTREC id{};
    // The minor number is padded to two digits, so 1 and 9 read 1.09 and not 1.9.
    EXPECT_EQ(versionText(id), "0.00");
    id.swMajor = 1;
    id.swMinor = 9;
    EXPECT_EQ(versionText(id), "1.09");
    // Without a zero byte the text must end with the array instead of running into what follows
    // it.
    std::memset(id.deviceType, 'T', sizeof id.deviceType); // no zero byte at all
    EXPECT_EQ(deviceTypeText(id).size(), sizeof id.deviceType);
}
