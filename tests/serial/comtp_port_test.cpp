// The transport on a real serial line (a pseudo-terminal natively, a linked
// COM pair under Wine) with the real 1.1 s read time-out.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <mutex>
#include <vector>

#include "platform/sync.h"
#include "platform/system.h"
#include "platform/thread.h"
#include "serial/comtp.h"
#include "tests/serial/port_peer.h"
#include "tests/support/wait.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Gives the complete line form of a payload, as the peer sends it or expects to read it.
Bytes wire(const Bytes& payload) {
    uint8_t out[frame::kMaxEncoded];
    return Bytes(out, out + frame::encode(payload.data(), payload.size(), out));
}

// Outcome of one receive. When ended is false nothing arrived in full, and the status and payload
// carry no information.
struct Received {
    bool ended;
    uint8_t status;
    Bytes payload; // inLength bytes
};

// A transport whose reader thread runs a body given by the test.
class ScriptedPort : public COMTP {
public:
    // Body of the reader thread. The ready event comes before the script so that a test writes to
    // the line only once the port is set up; done comes last, when the script's results can be
    // read.
    void run() override {
        ran = true;
        ready.set();
        if (body)
            body(*this);
        done.set();
    }
    // Sets done as well, so a test waiting for the end wakes up whether or not the port could be
    // opened.
    void portFailed() override {
        failed = true;
        done.set();
    }
    // Receives until `frames` frames ended or `silences` receives in a row
    // failed; each failed one is recorded too.
    std::vector<Received> receive(size_t frames, int silences) {
        std::vector<Received> got;
        size_t ended = 0;
        int quiet = 0;
        while (ended < frames && quiet < silences) {
            bool gotFrame = receiveFrame();
            // A garbled frame also counts as received; its status tells it apart, not the return
            // value.
            EXPECT_EQ(gotFrame, inEnded == 1);
            if (!gotFrame) {
                EXPECT_EQ(inLength, 0);
                ++quiet;
                got.push_back({false, 0, {}});
                continue;
            }
            quiet = 0;
            ++ended;
            // Copied out at once, because the next receive reuses inFrame.
            got.push_back({true, inStatus, Bytes(inFrame, inFrame + inLength)});
        }
        return got;
    }

    std::function<void(ScriptedPort&)> body;
    std::atomic<bool> ran{false};
    std::atomic<bool> failed{false};
    std::atomic<int> framesSeen{0};
    plat::Event ready; // the port is open and set up
    plat::Event done;
};

class ComtpPortTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!peer.open())
            GTEST_SKIP() << "no serial line from the harness";
        // Both events must exist before start(), since the reader thread sets them.
        ASSERT_TRUE(port.done.create());
        ASSERT_TRUE(port.ready.create());
    }
    PortPeer peer;
    ScriptedPort port;
};

TEST_F(ComtpPortTest, ReceivesFramesWithTheirStatus) {
    std::vector<Received> got;
    port.body = [&](ScriptedPort& p) {
        // Five results are due from the line below, good and bad ones alike. The second call then
        // records the silence as a sixth entry.
        got = p.receive(5, 1);
        auto after = p.receive(1, 1); // then the line is silent
        got.insert(got.end(), after.begin(), after.end());
    };
    Bytes line = {0x33, 0x0A}; // noise
    // After 09 comes a byte raised by 40 hex, so 09 41 is the length 1 and 09 4A the data byte 0A.
    // Length, payload and sum must add up to zero modulo 256: 01 + 0A + F5 = 100 hex. With DC
    // instead of DB the fourth frame gives 01 + 24 + DC = 101 hex and fails.
    for (const Bytes& b :
         {wire({0xA0, 0x22}), Bytes{0x05, 0x09, 0x41, 0x09, 0x4A, 0xF5, 0x0A}, // escaped 0A is data
          Bytes{0x05, 0x09, 0x42, 0xA0, 0x05, 0x09, 0x41, 0x24, 0xDB, 0x0A},   // restart at 05
          Bytes{0x05, 0x09, 0x41, 0x24, 0xDC, 0x0A},                           // bad sum
          Bytes{0x05, 0x09, 0x41, 0x24, 0xDB, 0x05}})                          // bad end
        line.insert(line.end(), b.begin(), b.end());
    ASSERT_TRUE(port.start(peer.portName().c_str()));
    ASSERT_TRUE(port.ready.wait(30000));
    ASSERT_TRUE(peer.write(line));
    ASSERT_TRUE(port.done.wait(30000));
    port.stop();
    ASSERT_TRUE(port.ran);
    ASSERT_EQ(got.size(), 6u);
    EXPECT_EQ(got[0].payload, (Bytes{0xA0, 0x22}));
    EXPECT_EQ(got[1].payload, (Bytes{0x0A}));
    EXPECT_EQ(got[2].payload, (Bytes{0x24}));
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(got[i].status, frame::FRAME_OK) << i;
    EXPECT_EQ(got[3].status, frame::FRAME_BAD_SUM);
    EXPECT_EQ(got[4].status, frame::FRAME_BAD_END);
    EXPECT_TRUE(got[3].payload.empty());
    EXPECT_FALSE(got[5].ended); // then the line is silent
}

TEST_F(ComtpPortTest, AFramePausingMidwayIsLost) {
    std::vector<Received> got;
    std::atomic<bool> firstHalfRead{false};
    port.body = [&](ScriptedPort& p) {
        got = p.receive(1, 2);
        firstHalfRead = true;
        auto more = p.receive(1, 3);
        got.insert(got.end(), more.begin(), more.end());
    };
    Bytes whole = wire({0xA0, 0x24, 0x03});
    ASSERT_TRUE(port.start(peer.portName().c_str()));
    ASSERT_TRUE(port.ready.wait(30000));
    // The first three bytes, 05 09 43, are the start and the escaped length 3. The rest contains
    // no 05, so it cannot begin a frame by itself.
    ASSERT_TRUE(peer.write(Bytes(whole.begin(), whole.begin() + 3)));
    // Longer than two read time-outs of 1.1 s, so both silent receives are over before the tail
    // arrives.
    plat::sleepMs(2500);
    ASSERT_TRUE(peer.write(Bytes(whole.begin() + 3, whole.end())));
    // Hold the whole frame back until the first receive has ended, so that the second one is what
    // picks it up.
    ASSERT_TRUE(tgtest::waitUntil([&] { return firstHalfRead.load(); }));
    ASSERT_TRUE(peer.write(whole));
    ASSERT_TRUE(port.done.wait(30000));
    port.stop();
    // Two silent reads end the first receive with no frame; the tail of the
    // broken frame never makes one; the next whole frame does.
    size_t frames = 0;
    for (const Received& r : got)
        if (r.ended) {
            ++frames;
            EXPECT_EQ(r.status, frame::FRAME_OK);
            EXPECT_EQ(r.payload, (Bytes{0xA0, 0x24, 0x03}));
        }
    EXPECT_EQ(frames, 1u);
    EXPECT_FALSE(got.front().ended);
}

TEST_F(ComtpPortTest, SendsFramesByteExactAndWhole) {
    bool small = false, longest = false;
    port.body = [&](ScriptedPort& p) {
        // These three values all need escaping on the line, as does the length 3. That makes 1
        // start + 2 length + 6 data + 1 sum + 1 end = 11 bytes.
        const uint8_t payload[] = {0x05, 0x09, 0x0A};
        std::memcpy(p.outFrame, payload, sizeof payload);
        p.outLength = sizeof payload;
        small = p.sendFrame();
        std::memset(p.outFrame, 0x01, 255);
        p.outFrame[0] = 0x00;
        p.outLength = 255;
        longest = p.sendFrame();
    };
    ASSERT_TRUE(port.start(peer.portName().c_str()));
    ASSERT_TRUE(port.done.wait(30000));
    // The long frame takes 515 bytes: start, length FF, 255 escaped payload bytes (510), an
    // escaped sum and the end. The sum is 03, since FF + 254 + 03 is 200 hex, and so takes two
    // bytes.
    Bytes got = peer.read(11 + 515, 3000);
    port.stop();
    EXPECT_TRUE(small);
    EXPECT_TRUE(longest);
    ASSERT_EQ(got.size(), 11u + 515u);
    EXPECT_EQ(Bytes(got.begin(), got.begin() + 11),
              (Bytes{0x05, 0x09, 0x43, 0x09, 0x45, 0x09, 0x49, 0x09, 0x4A, 0xE5, 0x0A}));
    Bytes big(255, 0x01);
    big[0] = 0x00;
    EXPECT_EQ(Bytes(got.begin() + 11, got.end()), wire(big));
}

TEST_F(ComtpPortTest, MissingPortRunsPortFailed) {
    // start() succeeds even though the port cannot be opened; the failure shows up later through
    // portFailed(), and run() is not called.
    ASSERT_TRUE(port.start("TG-NO-SUCH-PORT"));
    ASSERT_TRUE(port.done.wait(30000));
    port.stop();
    EXPECT_TRUE(port.failed);
    EXPECT_FALSE(port.ran);
    EXPECT_FALSE(port.section.created());
}

// Shared-port form: the reader loops until the last close.
class SharedPort : public ScriptedPort {
public:
    // The script checks openCount between receives. A receive on a silent line fails after its
    // time-out, so the loop notices the last close even without traffic.
    SharedPort() {
        body = [](ScriptedPort& p) {
            while (p.openCount > 0) {
                if (p.receiveFrame())
                    ++p.framesSeen;
            }
        };
    }
};

TEST_F(ComtpPortTest, OpenCountsAndExclusiveOpening) {
    SharedPort a, b;
    // SetUp() creates events only for the fixture's own port, so these two need theirs here.
    for (SharedPort* s : {&a, &b}) {
        ASSERT_TRUE(s->done.create());
        ASSERT_TRUE(s->ready.create());
    }
    a.portName = b.portName = peer.portName().c_str();
    EXPECT_FALSE(a.sendFrame()); // not open: nothing written

    ASSERT_TRUE(a.open());
    ASSERT_TRUE(a.open());
    EXPECT_EQ(a.openCount, 2u);
    // A refused open must leave no trace: no count, no thread and no section.
    EXPECT_FALSE(b.open()); // held by a
    EXPECT_EQ(b.openCount, 0u);
    EXPECT_FALSE(b.thread);
    EXPECT_FALSE(b.section.created());

    a.close();
    EXPECT_EQ(a.openCount, 1u);
    ASSERT_TRUE(a.ready.wait(30000));
    ASSERT_TRUE(a.thread);
    // One of the two opens is still outstanding, so the reader must keep running after the first
    // close.
    EXPECT_FALSE(plat::threadFinished(a.thread));
    ASSERT_TRUE(peer.write(wire({0xA0, 0x25, 0x40})));
    EXPECT_TRUE(tgtest::waitUntil([&] { return a.framesSeen != 0; }));
    EXPECT_EQ(a.framesSeen, 1);
    a.outFrame[0] = 0x25;
    a.outLength = 1;
    EXPECT_TRUE(a.sendFrame());
    // Six bytes: 05, the escaped length 09 41, 25, the sum DA and 0A.
    EXPECT_EQ(peer.read(6, 3000), wire({0x25}));

    a.close(); // waits for the reader
    EXPECT_EQ(a.openCount, 0u);
    EXPECT_FALSE(a.thread);
    EXPECT_FALSE(a.port.isOpen());
    EXPECT_FALSE(a.section.created());
    // No waiting is needed, as close() has already seen the reader end, and setting this event is
    // its last step.
    EXPECT_TRUE(a.done.wait(0));
    a.close(); // one close too many changes nothing

    ASSERT_TRUE(b.open()); // free again
    b.close();
}

} // namespace
