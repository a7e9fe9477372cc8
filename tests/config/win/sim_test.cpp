// The frame with the real transfer on the simulated gateway (TG_WANT_SIM=1):
// Write puts the record into the simulator byte for byte and the progress bar
// reaches its end; Read brings the simulator's record and identification into
// the pages; the signal bars follow the simulator's strength.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "config/win/resource_ids.h"
#include "tests/config/win/cfg_win_support.h"
#include "tests/serial/sim_link.h"

using cfgwin::cfg;

namespace {

// Runs the configuration frame against a simulated gateway and compares three views of one record:
// the simulator's bytes, cfg and the page controls. SetUp starts the simulator and resets its
// faults and record before the frame starts, then points the frame at the simulator's port. Tests
// issue a menu command, pump messages until the frame is idle or a strength arrives, then compare.
// A failed step in SetUp ends the test before its body.
class OnSim : public CfgFixture, public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(sim.start()) << sim.error();
        ASSERT_TRUE(sim.command("faults off"));
        ASSERT_TRUE(sim.command("config-reset"));
        removeRegistryValue();
        ASSERT_TRUE(start());
        std::strncpy(cfgwin::appState.portName, sim.portName().c_str(), 7);
    }
    // Runs before the sim member is destroyed, so a signal display left on by a failed assertion
    // is switched off while the simulator still exists.
    void TearDown() override {
        if (frame().tran)
            frame().setSignalDisplay(false);
    }
    std::vector<uint8_t> simRecord() {
        std::vector<std::string> lines;
        if (!sim.command("config 0 1914", &lines) || lines.size() != 1)
            return {};
        // The bytes start after the first space at or beyond index 7. Each takes two hex digits
        // and a separator, hence the step of 3: "2A 00" gives 42 at i = 0 and 0 at i = 3.
        const std::string hex = lines[0].substr(lines[0].find(' ', 7) + 1);
        std::vector<uint8_t> out;
        for (size_t i = 0; i + 1 < hex.size(); i += 3)
            out.push_back(static_cast<uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
        return out;
    }
    bool transferEnds() {
        return pumpUntil([this] { return !frame().busy(); }, 60000);
    }
    SimLink sim;
};

} // namespace

TEST_F(OnSim, WritePutsTheRecordIntoTheGatewayByteForByte) {
    showPage(2);
    setText(104, "12");
    showPage(6);
    setText(103, ansi("Požár\r\nhala 2").c_str());
    showPage(0);
    command(CMD_WRITE);
    ASSERT_TRUE(frame().busy());
    ASSERT_TRUE(transferEnds());
    EXPECT_EQ(frame().progressBar.width, frame().progressWidth);
    const std::vector<uint8_t> written = simRecord();
    ASSERT_EQ(written.size(), 1914u);
    EXPECT_EQ(0, std::memcmp(written.data(), cfg.bytes(), 1914));
    // Ties the record to the typed "12"; the comparison above would also pass if the edit had
    // reached neither side.
    EXPECT_EQ(written[offsetof(CFGREC, maxDigits)], 12);
    EXPECT_TRUE(menuEnabled(CMD_WRITE));
    EXPECT_FALSE(menuEnabled(CMD_STOP));
}

TEST_F(OnSim, ReadBringsTheGatewaysRecordAndIdentificationIntoThePages) {
    // Hex 2A is 2 * 16 + 10 = 42, the number expected below in dialWaitTime and in the page's
    // field.
    ASSERT_TRUE(sim.command("config-set 184 2A"));
    ASSERT_TRUE(sim.command("ident 80 1 9 TG 500 GSM"));
    showPage(3);
    command(CMD_READ);
    EXPECT_TRUE(frame().document.modified);
    ASSERT_TRUE(transferEnds());
    EXPECT_EQ(cfg.dialWaitTime, 42);
    EXPECT_EQ(text(102), "42");
    EXPECT_EQ(frame().progressBar.width, frame().progressWidth);
    showPage(0);
    EXPECT_EQ(text(100), "TG 500 GSM");
    // Version numbers 1 and 9 show as "1.09": the minor one is padded to two digits.
    EXPECT_EQ(text(101), "1.09");
    EXPECT_EQ(0, std::memcmp(simRecord().data(), cfg.bytes(), 1914));
}

TEST_F(OnSim, SignalBarsFollowTheGatewaysStrength) {
    ASSERT_TRUE(sim.command("signal 30"));
    command(CMD_SHOW_SIGNAL);
    ASSERT_TRUE(pumpUntil([this] { return frame().lastStrength == 30; }, 20000));
    // Strength 30 lights the bar at index 3 but not the one at index 4; strength 5 below leaves
    // even the first bar unlit.
    EXPECT_EQ(frame().signalBars[3].colour, strength::kColours[3]);
    EXPECT_EQ(frame().signalBars[4].colour, strength::kUnlit);
    ASSERT_TRUE(sim.command("signal 5"));
    ASSERT_TRUE(pumpUntil([this] { return frame().lastStrength == 5; }, 20000));
    EXPECT_EQ(frame().signalBars[0].colour, strength::kUnlit);
    command(CMD_SHOW_SIGNAL);
    EXPECT_FALSE(frame().signalOn());
}
