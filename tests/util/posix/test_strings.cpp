#include <string>

#include "platform/strings.h"
#include "tests/util/test_strings.h"

void installTestStrings() {
    std::string longText;
    for (int i = 0; i < 20; ++i)
        longText += "0123456789";
    plat::registerString(kTestAbc, "abc");
    plat::registerString(kTestLong200, longText.c_str());
    // cp1250 bytes, as the Windows string table delivers them.
    plat::registerString(kTestCzech, "P\xF8\xEDli\x9A \x9Elu\x9Dou\xE8k\xFD k\xF9\xF2");
}
