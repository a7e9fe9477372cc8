// Code page 1250: the one conversion between the files' and the wire's bytes
// and the UTF-8 of terminals and sources.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <string_view>

#include "util/cp1250.h"

TEST(Cp1250, CzechLettersHaveTheirCodePageBytes) {
    EXPECT_EQ(cp1250::fromUtf8("čřšťůžýáíéúěň"),
              "\xE8\xF8\x9A\x9D\xF9\x9E\xFD\xE1\xED\xE9\xFA\xEC\xF2");
    EXPECT_EQ(cp1250::fromUtf8("ČŘŠŤŮŽ"), "\xC8\xD8\x8A\x8D\xD9\x8E");
    EXPECT_EQ(cp1250::fromUtf8("€ „“ –"), "\x80 \x84\x93 \x96");
    EXPECT_EQ(cp1250::toUtf8("K\xF3"
                             "d"),
              "Kód");
}

TEST(Cp1250, EveryByteSurvivesTheRoundTrip) {
    std::string all;
    for (int b = 1; b < 256; ++b) {
        all += static_cast<char>(b);
    }
    const std::string utf8 = cp1250::toUtf8(all);
    EXPECT_EQ(cp1250::fromUtf8(utf8), all);
    for (int b = 0; b < 256; ++b) {
        EXPECT_EQ(cp1250::fromUnicode(cp1250::toUnicode(uint8_t(b))), b) << b;
    }
}

TEST(Cp1250, ConversionIntoABufferCutsBeforeACharacterThatDoesNotFit) {
    // "Kód €": the ó takes two bytes, the euro sign three.
    const std::string in = "K\xF3"
                           "d \x80";
    char out[16];
    struct Case {
        size_t size;
        const char* expected;
    } cases[] = {
        {16, "Kód €"}, {9, "Kód €"}, {8, "Kód "}, {3, "K"}, {2, "K"}, {1, ""},
    };
    for (const auto& c : cases) {
        std::memset(out, 'x', sizeof(out));
        const size_t n = cp1250::toUtf8(in, out, c.size);
        EXPECT_STREQ(out, c.expected) << c.size;
        EXPECT_EQ(n, std::strlen(c.expected)) << c.size;
    }
    out[0] = 'x';
    EXPECT_EQ(cp1250::toUtf8(in, out, 0), 0u);
    EXPECT_EQ(out[0], 'x');
    EXPECT_EQ(cp1250::toUtf8(std::string_view("a\0b", 3)), std::string("a\0b", 3));
}

TEST(Cp1250, UnmappableAndMalformedInputBecomesOneReplacementEach) {
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        {"a\xD0\xB6"
         "b",
         "a?b"},                      // Cyrillic zhe: not in the code page
        {"\xF0\x9F\x98\x80", "?"},    // emoji
        {"x\xC3", "x?"},              // cut-off sequence at the end
        {"\xC3(", "?("},              // lead byte without continuation
        {"\xC0\xAF", "??"},           // overlong: both bytes are invalid
        {"\xE0\x80\xAF", "?"},        // overlong three-byte form
        {"\xED\xA0\x80", "?"},        // surrogate
        {"\x80z", "?z"},              // stray continuation byte
        {"\xF5\x80\x80\x80", "????"}, // beyond U+10FFFF
    };
    for (const auto& c : cases) {
        EXPECT_EQ(cp1250::fromUtf8(c.in), c.out) << c.in;
    }
}
