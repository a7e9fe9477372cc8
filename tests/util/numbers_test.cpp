// Numbers in text and in bytes: strict and lenient decimals, hex digits, the
// time stamp's text and little-endian integers.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "util/digits.h"
#include "util/le_bytes.h"
#include "util/stamp.h"

// The limit is inclusive: 65535 passes with max 65535, 65536 does not. Leading zeros are accepted,
// but signs, blanks and trailing characters refuse the whole text.
TEST(ParseUnsigned, TakesDigitsOnlyUpToTheLimit) {
    const struct {
        const char* text;
        uint32_t max;
        bool ok;
        uint32_t value;
    } cases[] = {
        {"0", 10, true, 0},
        {"65535", 65535, true, 65535},
        {"65536", 65535, false, 0},
        {"007", 10, true, 7},
        {"4294967295", UINT32_MAX, true, UINT32_MAX},
        {"4294967296", UINT32_MAX, false, 0},
        {"99999999999999999999", UINT32_MAX, false, 0}, // no wrap-around
        {"", 10, false, 0},
        {"+1", 10, false, 0},
        {"-1", 10, false, 0},
        {" 1", 10, false, 0},
        {"1 ", 10, false, 0},
        {"1x", 10, false, 0},
        {"0x10", 100, false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // A value no row expects, so a refused parse that still wrote its output would show.
        uint32_t v = 12345;
        EXPECT_EQ(parseUnsigned(c.text, c.max, &v), c.ok);
        EXPECT_EQ(v, c.ok ? c.value : 12345u) << "left alone on a refusal";
        uint32_t w = 12345;
        EXPECT_EQ(parseUnsigned(std::string(c.text), c.max, &w), c.ok);
    }
    uint32_t v = 0;
    // The cast selects the pointer overload; a null text is refused like an empty one.
    EXPECT_FALSE(parseUnsigned(static_cast<const char*>(nullptr), 10, &v));
    // The explicit length 3 keeps the zero and the 2 in the string; a parser stopping at the zero
    // would accept it as 1.
    EXPECT_FALSE(parseUnsigned(std::string("1\0"
                                           "2",
                                           3),
                               100, &v))
        << "an inner zero byte";
}

TEST(ReadDecimal, ReadsAsAnEditFieldDoes) {
    EXPECT_EQ(readDecimal(""), 0);
    EXPECT_EQ(readDecimal("abc"), 0);
    // Leading blanks are skipped and reading stops at the first non-digit, so 12 remains.
    EXPECT_EQ(readDecimal("  \t12ab"), 12);
    EXPECT_EQ(readDecimal("-5"), -5);
    EXPECT_EQ(readDecimal("+300"), 300);
    // Only a bound is checked, not the exact saturated value.
    EXPECT_GT(readDecimal("99999999999999999999"), 255) << "saturates high, never wraps";
    EXPECT_LT(readDecimal("-99999999999999999999"), 0);
}

TEST(HexDigit, BothCasesAndNothingElse) {
    EXPECT_EQ(hexDigit('0'), 0);
    EXPECT_EQ(hexDigit('9'), 9);
    EXPECT_EQ(hexDigit('a'), 10);
    EXPECT_EQ(hexDigit('F'), 15);
    // Mostly the direct neighbours of the valid ranges, where an off-by-one comparison would show:
    // '/' and ':' enclose the digits, '@' and '`' precede the letters.
    for (char c : {'g', 'G', '/', ':', '@', '`', ' ', '\0'})
        EXPECT_EQ(hexDigit(c), -1) << int(c);
}

TEST(Stamp, DayMonthYearWithTheTensInTheLowNibble) {
    // Bytes run year, month, day, hour, minute, second with swapped digits: 0x21 is month 12, 0x13
    // is day 31.
    const uint8_t lastSecond[6] = {0x99, 0x21, 0x13, 0x32, 0x95, 0x85};
    EXPECT_EQ(stampText(lastSecond), "31-12-99 23:59:58");
    char out[STAMP_TEXT_SIZE];
    // The character separates date from time; false drops the seconds.
    formatStamp(lastSecond, ' ', false, out);
    EXPECT_STREQ(out, "31-12-99 23:59");
    // Single-digit fields keep their leading zero: 0x50 gives 05.
    const uint8_t january[6] = {0x42, 0x10, 0x50, 0x90, 0x70, 0x30};
    formatStamp(january, '\t', true, out);
    EXPECT_STREQ(out, "05-01-24\t09:07:03");
}

TEST(LittleEndian, LowByteFirstAtEveryWidth) {
    uint8_t b[8] = {};
    le::put16(b, 0x0102);
    EXPECT_EQ(b[0], 0x02);
    EXPECT_EQ(b[1], 0x01);
    EXPECT_EQ(le::get16(b), 0x0102);
    le::put32(b, 0x01020304u);
    EXPECT_EQ(b[0], 0x04);
    EXPECT_EQ(b[3], 0x01);
    EXPECT_EQ(le::get32(b), 0x01020304u);
    // The top byte 0x81 has its high bit set, so the upper half must survive unsigned.
    le::put64(b, 0x8102030405060708ull);
    EXPECT_EQ(b[0], 0x08);
    EXPECT_EQ(b[7], 0x81);
    EXPECT_EQ(le::get64(b), 0x8102030405060708ull);
    const uint8_t high[4] = {0xFF, 0xFF, 0xFF, 0xFF};
    EXPECT_EQ(le::get32(high), 0xFFFFFFFFu) << "no sign extension";
}
