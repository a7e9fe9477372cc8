// What the administrator's windows show, computed without windows: one-line
// texts, status images, the free-characters counter, port numbers (the dates
// are util/stamp.h's).
#include <gtest/gtest.h>

#include <string>

#include "smsadmin/win/display.h"

using namespace smsview;

TEST(SmsView, StatusImages) {
    // 5, 6 and 0xFF check that a status without an image of its own falls back to the one status 2
    // has.
    const struct {
        uint8_t status;
        int image;
    } cases[] = {{0, IMAGE_QUEUED}, {1, IMAGE_SENDING}, {2, IMAGE_PLAIN}, {3, IMAGE_FAILED},
                 {4, IMAGE_NEW},    {5, IMAGE_PLAIN},   {6, IMAGE_PLAIN}, {0xFF, IMAGE_PLAIN}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.status);
        EXPECT_EQ(c.image, statusImage(c.status));
    }
}

TEST(SmsView, ControlCharactersBecomeSpacesLettersAbove0x7FStay) {
    // Carriage return and line feed each become one space, so the length stays the same and two
    // spaces follow A.
    std::string text = "A\r\nB\tC\x01\xE8\xF8";
    flattenControls(text.data());
    EXPECT_EQ("A  B C \xE8\xF8", text);
}

TEST(SmsView, FreeCharactersNeverWrapAround) {
    EXPECT_EQ(511u, charactersLeft(0));
    EXPECT_EQ(391u, charactersLeft(120));
    EXPECT_EQ(0u, charactersLeft(511));
    // Soft line breaks can push the reported length past the limit.
    EXPECT_EQ(0u, charactersLeft(515));
}

TEST(SmsView, PortNumbers) {
    // 0 stands both for a typed 0 and for text that is refused. 65536 comes through unchanged: the
    // limit here is 32 bits, not the range of ports.
    const struct {
        const char* text;
        uint32_t port;
    } cases[] = {{"5010", 5010},   {"0", 0},         {"", 0},
                 {"abc", 0},       {"50a", 0},       {"-1", 0},
                 {" 1", 0},        {"65536", 65536}, {"4294967295", 4294967295u},
                 {"4294967296", 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(c.port, parsePort(c.text));
    }
}
