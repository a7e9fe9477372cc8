// Recipient lists as they are entered: which are taken, and which number a
// refusal names.
#include <gtest/gtest.h>

#include <string>

#include "smsadmin/recipients.h"
#include "smsadmin/saved_messages.h"
#include "smsadmin/textfiles.h"

TEST(Recipients, ListsAreCheckedNumberByNumber) {
    struct Case {
        const char* list;
        RecipientCheck result;
        const char* wrong;
    };
    const Case cases[] = {
        {"603111222", RecipientCheck::Ok, ""},
        {"+420603111222;*31#,603 111.222", RecipientCheck::Ok, ""},
        {";603111222;", RecipientCheck::Ok, ""},
        {"123456789012345", RecipientCheck::Ok, ""},
        {"", RecipientCheck::Empty, ""},
        {" ;, .", RecipientCheck::Empty, ""},
        {"603111222x", RecipientCheck::Bad, "603111222x"},
        {"111;602abc;333", RecipientCheck::Bad, "602abc"},
        {"1234567890123456", RecipientCheck::Bad, "1234567890123456"},
        {"111\t222", RecipientCheck::Bad, "111\t222"},
        {"111-222", RecipientCheck::Bad, "111-222"},
        {"\xe8\xed\x73lo", RecipientCheck::Bad, "\xe8\xed\x73lo"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.list);
        std::string wrong = "stale";
        EXPECT_EQ(checkRecipients(std::string(c.list), &wrong), c.result);
        EXPECT_EQ(wrong, c.wrong);
    }
    // The list ends at its first zero byte (the store's strings are terminated).
    std::string wrong;
    EXPECT_EQ(checkRecipients("111\0abc", 7, &wrong), RecipientCheck::Ok);
}

// A file save wrote of several records is split into them again; an empty
// line inside a text stays in it; anything else is one message.
TEST(SavedMessages, SavedBlocksSplitIntoTheirRecords) {
    const std::string saved =
        saveBlock("111", "Ahoj") + saveBlock("222;333", "A\r\n\r\nB") + saveBlock("+420604", "");
    const std::vector<SavedMessage> list = splitSavedMessages(saved);
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[0].number, "111");
    EXPECT_EQ(list[0].text, "Ahoj");
    EXPECT_EQ(list[1].number, "222;333");
    EXPECT_EQ(list[1].text, "A\r\n\r\nB");
    EXPECT_EQ(list[2].number, "+420604");
    EXPECT_EQ(list[2].text, "");
    for (const std::string& one :
         {saveBlock("111", "Ahoj"), std::string("111\r\nAhoj\r\n"), std::string("111\nAhoj"),
          std::string(""), saveBlock("111", "a") + "trailing junk",
          saveBlock("abc", "a") + saveBlock("111", "b")}) {
        SCOPED_TRACE(one);
        EXPECT_TRUE(splitSavedMessages(one).empty());
    }
}
