// The transfer end to end: its worker thread on the simulated gateway's line
// with the real 1.1 s read clock; the notifications handled on this thread as
// the frame window handles them.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "config/tran.h"
#include "platform/message.h"
#include "platform/system.h"
#include "tests/serial/sim_link.h"
#include "tests/serial/sim_util.h"

namespace {

class TranE2e : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(sim.start()) << sim.error();
        tran.portOverride = sim.portName().c_str();
        resetRecord(&record);
        for (size_t i = 0; i < CFGREC_SIZE; ++i)
            record.bytes()[i] = static_cast<uint8_t>(i * 31 + 7); // every byte value, escapes too
    }
    void TearDown() override {
        tran.endTransfer(false);
        tran.setSignalDisplay(false);
        EXPECT_FALSE(bool(tran.thread));
    }

    // Handles notifications until TN_DONE (true) or the limit. apply false:
    // TN_DONE is left unhandled, so the worker goes on to end by itself.
    bool runToDone(uint32_t limitMs, std::vector<int32_t>* progress = nullptr, bool apply = true) {
        const uint64_t start = plat::monotonicMs();
        plat::QueuedMessage m;
        while (plat::monotonicMs() - start < limitMs) {
            if (!queue.wait(&m, 500) || m.message != WM_TRANSFER)
                continue;
            if (m.wParam == TN_PROGRESS && progress)
                progress->push_back(int32_t(m.lParam));
            if (m.wParam == TN_DONE) {
                if (apply)
                    tran.endTransfer(true);
                return true;
            }
            if (m.wParam == TN_FINISHED)
                tran.syncThread();
            if (m.wParam == TN_PORT_FAILED) {
                ADD_FAILURE() << "port failed: " << tran.portError.load();
                return false;
            }
        }
        return false;
    }

    // The simulator's record, from its control port.
    std::vector<uint8_t> simRecord() {
        std::vector<std::string> lines;
        if (!sim.command("config 0 1914", &lines) || lines.size() != 1)
            return {};
        const std::string hex = lines[0].substr(lines[0].find(' ', 7) + 1);
        std::vector<uint8_t> out;
        for (size_t i = 0; i + 1 < hex.size(); i += 3)
            out.push_back(uint8_t(std::stoi(hex.substr(i, 2), nullptr, 16)));
        return out;
    }

    SimLink sim;
    CFGREC record{};
    IDENTREC ident{};
    APPSTATE settings{};
    plat::MessageQueue queue;
    TRAN tran{&record, &ident, &settings, queue.handle()};
};

} // namespace

TEST_F(TranE2e, WriteThenReadBackGivesTheSameBytes) {
    ASSERT_TRUE(sim.command("ident 80 1 9 TG 500 test"));
    const CFGREC written = record;
    tran.beginTransfer(true);
    std::vector<int32_t> progress;
    ASSERT_TRUE(runToDone(60000, &progress, false));
    ASSERT_EQ(progress.size(), 15u);
    EXPECT_EQ(progress.front(), 128);
    EXPECT_EQ(progress.back(), 1914);
    const std::vector<uint8_t> inSim = simRecord();
    ASSERT_EQ(inSim.size(), CFGREC_SIZE);
    EXPECT_EQ(0, std::memcmp(inSim.data(), written.bytes(), CFGREC_SIZE));

    // Wait until the worker has ended by itself, then ask for the read before
    // handling its TN_FINISHED: the read must still run.
    plat::QueuedMessage m;
    ASSERT_TRUE(queue.wait(&m, 10000));
    ASSERT_EQ(m.wParam, TN_FINISHED);
    for (int i = 0; i < 200 && !plat::threadFinished(tran.thread); ++i)
        plat::sleepMs(10);
    resetRecord(&record);
    tran.beginTransfer(false);
    tran.syncThread(); // the late TN_FINISHED
    ASSERT_TRUE(runToDone(60000));
    EXPECT_EQ(0, std::memcmp(record.bytes(), written.bytes(), CFGREC_SIZE));
    EXPECT_STREQ(ident.deviceType, "TG 500 test");
    EXPECT_EQ(ident.deviceCode, 80);
    EXPECT_EQ(ident.swMinor, 9);
}

TEST_F(TranE2e, TwentyPercentOfTheRepliesLostOrGarbled) {
    ASSERT_TRUE(sim.command("seed 12"));
    ASSERT_TRUE(sim.command("drop-reply 0.1"));
    ASSERT_TRUE(sim.command("garble sum 0.1"));
    const CFGREC written = record;
    tran.beginTransfer(true);
    ASSERT_TRUE(runToDone(120000));
    const std::vector<uint8_t> inSim = simRecord();
    ASSERT_EQ(inSim.size(), CFGREC_SIZE);
    EXPECT_EQ(0, std::memcmp(inSim.data(), written.bytes(), CFGREC_SIZE));

    resetRecord(&record);
    tran.beginTransfer(false);
    ASSERT_TRUE(runToDone(120000));
    EXPECT_EQ(0, std::memcmp(record.bytes(), written.bytes(), CFGREC_SIZE));
    // Faults happened, and each cost a repeat: more frames than the 31 needed.
    std::vector<std::string> frames;
    ASSERT_TRUE(sim.command("frames", &frames));
    EXPECT_GT(frames.size(), 31u);
}

TEST_F(TranE2e, SignalDisplayPollsOnceASecondUntilSwitchedOff) {
    ASSERT_TRUE(sim.command("signal 27"));
    tran.setSignalDisplay(true);
    plat::QueuedMessage m;
    std::vector<int32_t> values;
    const uint64_t start = plat::monotonicMs();
    while (values.size() < 2 && plat::monotonicMs() - start < 20000)
        if (queue.wait(&m, 500) && m.wParam == TN_SIGNAL)
            values.push_back(int32_t(m.lParam));
    ASSERT_EQ(values, (std::vector<int32_t>{27, 27}));
    EXPECT_GE(plat::monotonicMs() - start, 900u); // the pause after the first reply
    tran.setSignalDisplay(false);
    EXPECT_FALSE(bool(tran.thread)); // off waits for the worker's end
    EXPECT_EQ(tran.state(), TransferState::Idle);
}
