// The string resources the string-class tests read, installed the way the
// platform provides them (registered table, or the executable's string table).
#pragma once

enum TestStringId : unsigned int {
    kTestAbc = 101,
    kTestLong200 = 102, // 200 characters: "0123456789" twenty times
    kTestCzech = 103,   // "Příliš žluťoučký kůň" in the ANSI code page
    kTestMissing = 199, // no such resource
};

void installTestStrings();
