// Win32 port specifics under the harness's linked COM pair.
#include <windows.h>

#include <gtest/gtest.h>

#include "platform/serial_port.h"
#include "tests/support/harness.h"

namespace {

// Wine admits a second open of a COM port; the guard must refuse it, however
// the port's name is spelt.
TEST(SerialPortWin32, TheGuardCoversEverySpellingOfAPortName) {
    std::string a = tgtest::comPortA();
    if (a.empty())
        GTEST_SKIP() << "needs TG_WANT_COM";
    plat::SerialPort first, second, third;
    ASSERT_TRUE(first.open(a.c_str())) << first.lastError();
    std::string lower = a;
    for (char& c : lower)
        c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    EXPECT_FALSE(second.open(lower.c_str()));
    EXPECT_EQ(second.lastError(), DWORD(ERROR_ACCESS_DENIED));
    EXPECT_FALSE(third.open(("\\\\.\\" + a).c_str()));
    first.close();
    EXPECT_TRUE(third.open(("\\\\.\\" + a).c_str())) << third.lastError();
}

} // namespace
