// What the POSIX port leaves in the line's settings (termios is shared by both
// ends of a pseudo-terminal, so the helper's slave descriptor shows it).
#include <gtest/gtest.h>

#include <cerrno>
#include <termios.h>

#include "platform/serial_port.h"
#include "tests/support/posix/pty_pair.h"

namespace {

TEST(SerialPortTermios, LineSettingsAreRaw9600EightNoneOneWithoutFlowControl) {
    tgtest::PtyPair pty;
    ASSERT_TRUE(pty.open()) << pty.error();
    // Start from a cooked line with everything the port must switch off.
    termios t{};
    ASSERT_EQ(tcgetattr(pty.slaveFd(), &t), 0);
    t.c_iflag |= IXON | IXOFF | ICRNL | INPCK | ISTRIP;
    t.c_oflag |= OPOST | ONLCR;
    t.c_lflag |= ICANON | ECHO | ISIG | IEXTEN;
    t.c_cflag |= CRTSCTS | PARENB | CSTOPB | HUPCL;
    cfsetspeed(&t, B38400);
    ASSERT_EQ(tcsetattr(pty.slaveFd(), TCSANOW, &t), 0);

    plat::SerialPort port;
    ASSERT_TRUE(port.open(pty.slavePath().c_str())) << port.lastError();
    ASSERT_TRUE(port.applyLineSettings(9600, 0, 0)) << port.lastCall() << port.lastError();
    ASSERT_EQ(tcgetattr(pty.slaveFd(), &t), 0);
    EXPECT_EQ(cfgetispeed(&t), speed_t(B9600));
    EXPECT_EQ(cfgetospeed(&t), speed_t(B9600));
    EXPECT_EQ(t.c_cflag & CSIZE, tcflag_t(CS8));
    EXPECT_EQ(t.c_cflag & (PARENB | CSTOPB | CRTSCTS | HUPCL), 0u);
    EXPECT_NE(t.c_cflag & CLOCAL, 0u);
    EXPECT_NE(t.c_cflag & CREAD, 0u);
    EXPECT_EQ(t.c_iflag & (IXON | IXOFF | IXANY | ICRNL | INLCR | IGNCR | INPCK | ISTRIP | PARMRK),
              0u);
    EXPECT_EQ(t.c_oflag & OPOST, 0u);
    EXPECT_EQ(t.c_lflag & (ICANON | ECHO | ISIG | IEXTEN), 0u);
}

TEST(SerialPortTermios, UnsupportedSettingsAreRefusedOthersApplied) {
    tgtest::PtyPair pty;
    ASSERT_TRUE(pty.open()) << pty.error();
    plat::SerialPort port;
    ASSERT_TRUE(port.open(pty.slavePath().c_str()));
    EXPECT_FALSE(port.applyLineSettings(12345, 0, 0));
    EXPECT_FALSE(port.applyLineSettings(9600, 1, 0)) << "1.5 stop bits";
    EXPECT_FALSE(port.applyLineSettings(9600, 0, 5));
    ASSERT_TRUE(port.applyLineSettings(19200, 2, 2)); // two stop bits, even parity
    termios t{};
    ASSERT_EQ(tcgetattr(pty.slaveFd(), &t), 0);
    EXPECT_EQ(cfgetospeed(&t), speed_t(B19200));
    EXPECT_NE(t.c_cflag & CSTOPB, 0u);
    // (A pseudo-terminal keeps no parity bits, so parity cannot be read back.)
}

TEST(SerialPortTermios, AClosedFarEndIsAReadError) {
    tgtest::PtyPair pty;
    ASSERT_TRUE(pty.open()) << pty.error();
    plat::SerialPort port;
    ASSERT_TRUE(port.open(pty.slavePath().c_str()));
    ASSERT_TRUE(port.applyLineSettings(9600, 0, 0));
    ASSERT_TRUE(port.applyTimeouts());
    pty.closeMaster();
    uint8_t b;
    EXPECT_EQ(port.readByte(&b), plat::ReadResult::Error);
    EXPECT_NE(port.lastError(), 0u);
}

// What the user reads after "cannot open the port": the system's reason,
// one for each way of failing.
TEST(SerialPortTermios, FailedOpensSayWhy) {
    tgtest::PtyPair pty;
    ASSERT_TRUE(pty.open()) << pty.error();
    plat::SerialPort holder;
    ASSERT_TRUE(holder.open(pty.slavePath().c_str()));
    plat::SerialPort port;
    EXPECT_FALSE(port.open(pty.slavePath().c_str()));
    EXPECT_EQ(port.lastError(), uint32_t{EBUSY}) << port.lastCall();
    EXPECT_FALSE(port.open("/dev/tg-no-such-port"));
    EXPECT_EQ(port.lastError(), uint32_t{ENOENT});
    EXPECT_FALSE(port.open("/proc/self/status")); // a regular file is no port
    EXPECT_EQ(port.lastError(), uint32_t{ENOTTY});
    // A device without overrun counters answers the query (nothing overran).
    bool ok = false;
    EXPECT_FALSE(holder.rxOverrun(&ok));
    EXPECT_TRUE(ok);
}

} // namespace
