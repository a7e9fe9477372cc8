/*
 * Checks MSTR through its text pointer: copying, appending, clearing and loading string resources
 * by number. The rule behind many of the checks is that an empty string is held as a null text,
 * never as a pointer to a zero byte. The fixture registers the resources once, before the first
 * test of the suite runs.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "tests/util/test_strings.h"
#include "util/mstr.h"

namespace {

class MSTRTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { installTestStrings(); }
};

TEST_F(MSTRTest, AssignCopiesAndEmptyIsNull) {
    MSTR s;
    EXPECT_EQ(s.text, nullptr);
    char source[] = "abc";
    s = source;
    ASSERT_NE(s.text, nullptr);
    EXPECT_NE(s.text, source);
    source[0] = 'x';
    EXPECT_STREQ(s.text, "abc");
    s = "";
    EXPECT_EQ(s.text, nullptr);
    s = "abc";
    s = static_cast<const char*>(nullptr);
    EXPECT_EQ(s.text, nullptr);
    s = "abc";
    s.clear();
    EXPECT_EQ(s.text, nullptr);
}

TEST_F(MSTRTest, AssignOwnTextIsSafe) {
    MSTR s;
    s = "abc";
    // The source is the very buffer being replaced, so its characters must be copied before that
    // buffer is released or reused. The append below has the same hazard while the text grows.
    s = s.text;
    EXPECT_STREQ(s.text, "abc");
    s += s.text;
    EXPECT_STREQ(s.text, "abcabc");
}

TEST_F(MSTRTest, AppendCases) {
    struct Case {
        const char* start;
        const char* added;
        const char* expected; // null: empty
    };
    const Case cases[] = {
        {"abc", "de", "abcde"}, {nullptr, nullptr, nullptr}, {"", "", nullptr},
        {nullptr, "de", "de"},  {"abc", "", "abc"},          {"abc", nullptr, "abc"},
    };
    for (const Case& c : cases) {
        MSTR s;
        s = c.start;
        s += c.added;
        if (c.expected == nullptr)
            EXPECT_EQ(s.text, nullptr) << (c.start ? c.start : "(null)");
        else
            EXPECT_STREQ(s.text, c.expected);
    }
}

TEST_F(MSTRTest, ResourcesAssignAppendAndCut) {
    MSTR s;
    s = static_cast<unsigned int>(kTestAbc);
    EXPECT_STREQ(s.text, "abc");
    s += static_cast<unsigned int>(kTestAbc);
    EXPECT_STREQ(s.text, "abcabc");

    s = static_cast<unsigned int>(kTestLong200);
    ASSERT_NE(s.text, nullptr);
    std::string expected;
    for (int i = 0; i < 13; ++i)
        expected += "0123456789";
    // Thirteen rounds give 130 digits, of which the first kResourceChars are kept. A constant
    // above 130 would make resize pad with zero bytes, and the comparison would fail.
    expected.resize(MSTR::kResourceChars);
    EXPECT_EQ(std::string(s.text), expected);

    s = static_cast<unsigned int>(kTestCzech);
    EXPECT_STREQ(s.text, "P\xF8\xEDli\x9A \x9Elu\x9Dou\xE8k\xFD k\xF9\xF2");

    // An unreadable resource counts as the empty text.
    s = static_cast<unsigned int>(kTestMissing);
    EXPECT_EQ(s.text, nullptr);
    s = "abc";
    s += static_cast<unsigned int>(kTestMissing);
    EXPECT_STREQ(s.text, "abc");
}

} // namespace
