// The serial port on a real line with the real clock.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/serial_port.h"
#include "platform/system.h"
#include "tests/platform/serial_line.h"
#include "tests/support/harness.h"

namespace {

// Initialised before main runs, so the guard is already in place when the first test starts.
static const bool crashGuard = tgtest::installCrashGuard();

class SerialPortTest : public testing::Test {
protected:
    void SetUp() override {
        std::string error;
        ASSERT_TRUE(line.open(&error)) << error;
    }

    // Brings a port to the state the tests read and write in: opened, queues asked for, 9600 baud
    // line settings, then timeouts. A failed ASSERT returns from this helper only, not from the
    // test that called it.
    void openPort(plat::SerialPort& port) {
        ASSERT_TRUE(port.open(line.portName().c_str()))
            << line.portName() << ": " << port.lastCall() << " error " << port.lastError();
        port.setQueues(768, 768);
        ASSERT_TRUE(port.applyLineSettings(9600, 0, 0)) << port.lastCall() << port.lastError();
        ASSERT_TRUE(port.applyTimeouts());
    }

    // Reads up to count bytes through the port until one read times out.
    static std::vector<uint8_t> readPort(plat::SerialPort& port, size_t count) {
        std::vector<uint8_t> out;
        uint8_t b = 0;
        // The size is checked before reading, so a complete answer returns at once instead of
        // waiting out one more timeout. An error ends the loop like a timeout does, and the caller
        // sees either as a vector that is too short.
        while (out.size() < count && port.readByte(&b) == plat::ReadResult::Byte)
            out.push_back(b);
        return out;
    }

    tgtest::SerialLine line;
};

// The protocol's clock: a one-byte read on an idle line ends after 1.1 s.
TEST_F(SerialPortTest, IdleReadTimesOutAfterAboutOnePointOneSeconds) {
    plat::SerialPort port;
    openPort(port);
    uint8_t b = 0;
    uint64_t start = plat::monotonicMs();
    EXPECT_EQ(port.readByte(&b), plat::ReadResult::Timeout);
    uint64_t took = plat::monotonicMs() - start;
    // The floor is 100 ms under the nominal 1100 ms, so a slightly early timer passes while a read
    // that does not wait fails.
    EXPECT_GE(took, 1000u);
    // Room for a loaded machine's late wake-up, short of a second 1.1 s wait.
    EXPECT_LE(took, 2000u);
    bool ok = false;
    EXPECT_FALSE(port.rxOverrun(&ok));
    EXPECT_TRUE(ok);
}

TEST_F(SerialPortTest, EveryByteValuePassesUnchangedBothWays) {
    plat::SerialPort port;
    openPort(port);
    std::vector<uint8_t> all(256);
    for (int i = 0; i < 256; ++i)
        all[i] = static_cast<uint8_t>(i);
    // All 256 bytes are sent before the port reads one, so they must be buffered on the way; the
    // 768-byte queues asked for in openPort are larger than that.
    ASSERT_TRUE(line.write(all));
    EXPECT_EQ(readPort(port, all.size()), all) << "raw input: no CR/LF, XON/XOFF or parity marks";

    size_t written = 0, done = 0;
    // One write may take only part of the data, so each round continues at the first byte not yet
    // taken.
    while (done < all.size()) {
        ASSERT_TRUE(port.write(all.data() + done, all.size() - done, &written));
        done += written;
    }
    EXPECT_EQ(line.read(all.size(), 3000), all) << "raw output";
}

// The longest frame, written with one call, arrives whole.
TEST_F(SerialPortTest, A515ByteWriteArrivesWhole) {
    plat::SerialPort port;
    openPort(port);
    std::vector<uint8_t> frame(515);
    // 31 is odd, so the pattern runs through all 256 values before it repeats: 5, 36, 67 and so
    // on. A lost or swapped byte therefore shows in the comparison.
    for (size_t i = 0; i < frame.size(); ++i)
        frame[i] = static_cast<uint8_t>(i * 31 + 5);
    size_t written = 0;
    // There is no loop here, unlike the test above: a single call must take all 515 bytes.
    ASSERT_TRUE(port.write(frame.data(), frame.size(), &written));
    EXPECT_EQ(written, frame.size());
    EXPECT_EQ(line.read(frame.size(), 3000), frame);
}

TEST_F(SerialPortTest, ASecondOpenIsRefusedUntilTheFirstCloses) {
    plat::SerialPort first, second;
    openPort(first);
    EXPECT_TRUE(first.isOpen());
    EXPECT_FALSE(second.open(line.portName().c_str()));
    EXPECT_FALSE(second.isOpen());
    EXPECT_NE(second.lastError(), 0u);
    first.close();
    EXPECT_FALSE(first.isOpen());
    ASSERT_TRUE(second.open(line.portName().c_str()))
        << second.lastCall() << " error " << second.lastError();
    // The line still works through the new holder.
    ASSERT_TRUE(second.applyLineSettings(9600, 0, 0));
    ASSERT_TRUE(second.applyTimeouts());
    ASSERT_TRUE(line.write({0x05, 0x0A}));
    EXPECT_EQ(readPort(second, 2), (std::vector<uint8_t>{0x05, 0x0A}));
}

TEST(SerialPortNames, MissingPortsAndClosedPortsFail) {
    plat::SerialPort port;
    EXPECT_FALSE(port.open("COM99"));
    EXPECT_NE(port.lastError(), 0u);
    EXPECT_FALSE(port.open(""));
    EXPECT_FALSE(port.open(nullptr));
    uint8_t b;
    EXPECT_EQ(port.readByte(&b), plat::ReadResult::Error);
    // Both n and the flag below start with the opposite of the expected value, so the checks prove
    // that the failing calls wrote to them.
    size_t n = 5;
    EXPECT_FALSE(port.write("x", 1, &n));
    EXPECT_EQ(n, 0u);
    bool ok = true;
    port.rxOverrun(&ok);
    EXPECT_FALSE(ok);
    EXPECT_FALSE(port.applyLineSettings(9600, 0, 0));
}

// COM numbers count from 1 and ttyS numbers from 0, in either letter case, so com10 becomes ttyS9.
// COM0 has no counterpart and is treated like any other bare name, which gets /dev/ in front. A
// name with a slash, or an empty one, stays as it is.
TEST(SerialPortNames, DevicePathOfPortNames) {
    struct Case {
        const char* name;
        const char* path;
    } cases[] = {{"COM1", "/dev/ttyS0"},      {"COM2", "/dev/ttyS1"},
                 {"com10", "/dev/ttyS9"},     {"COM0", "/dev/COM0"},
                 {"COMX", "/dev/COMX"},       {"COM", "/dev/COM"},
                 {"ttyUSB0", "/dev/ttyUSB0"}, {"/dev/pts/3", "/dev/pts/3"},
                 {"./link", "./link"},        {"", ""}};
    for (const Case& c : cases)
        EXPECT_EQ(plat::SerialPort::devicePath(c.name), c.path) << c.name;
}

} // namespace
