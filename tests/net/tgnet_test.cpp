/*
 * Drives the network client against a fake centre and checks both sides of each exchange: the
 * client's flags and owner's event, and the centre's request log and archive. The fixture starts
 * sockets, centre and event; a test then connects, hands a send over or takes an SMS, and teardown
 * ends the worker before the centre and the sockets go. The client works on a thread of its own,
 * so results are awaited with a time limit, and a check that nothing happened first waits for
 * something that proves the worker got that far.
 */
#include "net/tgnet.h"

#include <atomic>
#include <thread>

#include "fake_centre.h"
#include "net/centre_wire.h"
#include "net_support.h"
#include "tgnet_owner.h"

using namespace nettest;

namespace {

// lastError is compared with this Winsock number on every platform, so a plain errno value there
// would fail.
constexpr uint32_t kWsaEconnrefused = 10061;

// Both strings keep their terminating zero, which is what separates number from text: "604111222"
// and "ahoj" give 10 + 5 = 15 bytes.
Bytes smsBody(const char* number, const char* text) {
    Bytes b(number, number + std::strlen(number) + 1);
    b.insert(b.end(), text, text + std::strlen(text) + 1);
    return b;
}

// A received-SMS payload as the archive keeps it: 191 bytes, zero-padded:
// time stamp, sender, 0, text, 0.
Bytes archivedPayload(uint8_t seed) {
    // The stamp takes bytes 0 to 5 and the sender with its zero 6 to 19, so the 20 letters start
    // at 20 and the zero fill from 40 on ends the text. The seed shifts the letters to make
    // payloads differ: seed 1 starts at b, seed 7 runs from h to z and wraps to a.
    Bytes p(191, 0);
    const uint8_t stamp[6] = {0x42, 0x11, 0x52, 0x90, 0x03, 0x14};
    std::memcpy(p.data(), stamp, sizeof stamp);
    const char sender[] = "+420600123456";
    std::memcpy(p.data() + 6, sender, sizeof sender);
    for (size_t i = 0; i < 20; ++i)
        p[6 + sizeof sender + i] = uint8_t('a' + (seed + i) % 26);
    return p;
}

// The owner side of the hand-over against a fake centre.
class TgnetTest : public ::testing::Test, protected TgnetOwner {
protected:
    void SetUp() override {
        ASSERT_TRUE(socketsStartup());
        ASSERT_TRUE(centre.start());
        ASSERT_TRUE(ownerEvent.create(false));
        // Set here too, because some tests call net.start() themselves and never go through begin.
        net.port = centre.port();
    }

    void TearDown() override {
        // The worker must be gone before the centre and the socket layer it uses. Some tests have
        // stopped the client already, so stop and wake have to bear a second call.
        finish();
        centre.stop();
        socketsCleanup();
    }

    void begin() { TgnetOwner::begin(centre.port()); }

    FakeCentre centre;
};

} // namespace

// Runs without the fixture: constructing a client needs neither started sockets nor a centre.
TEST(TgnetDefaults, AsConstructed) {
    TGNET net;
    EXPECT_STREQ(net.hostAddress, "127.0.0.1");
    EXPECT_EQ(net.port, 5010u);
    EXPECT_EQ(net.running.load(), 0);
    EXPECT_EQ(net.connected.load(), 0);
    EXPECT_EQ(net.ownerEvent.load(), nullptr);
    EXPECT_FALSE(net.wakeEvent.created());
    EXPECT_FALSE(net.workerActive());
}

// Each status answers one attempt; 0x10 ends the send as successful and the other values here
// cause another try. In the fourth case the 0x10 stands behind three refusals and is never
// reached, so the send fails.
TEST_F(TgnetTest, SendMakesUpToThreeAttempts) {
    struct Case {
        std::deque<uint8_t> statuses;
        size_t attempts;
        bool ok;
    } cases[] = {
        {{0x10}, 1, true},
        {{0x11, 0x10}, 2, true},
        {{0x11, 0x11, 0x10}, 3, true},
        {{0x11, 0x11, 0x11, 0x10}, 3, false},
        {{0x12, 0x11, 0x13}, 3, false},
    };
    begin();
    size_t before = 0;
    int n = 0;
    for (const Case& c : cases) {
        centre.setSendStatuses(c.statuses);
        Bytes body = smsBody("+420777000111", ("zprava " + std::to_string(++n)).c_str());
        handOver(body.data(), body.size());
        EXPECT_EQ(waitSent(), c.ok) << n;
        centre.setSendStatuses({});
        // The log covers the whole session, so sends runs 1, 3, 6, 9, 12 over the cases and only
        // the part above before belongs to this one.
        std::vector<Bytes> all = centre.requests();
        size_t sends = 0;
        for (const Bytes& r : all) {
            if (r.size() >= 2 && r[1] == wire::OP_SEND_SMS) {
                ++sends;
                if (sends > before) {
                    // A retry must repeat the whole request, head and unchanged body; the number
                    // in the text would expose a body left from an earlier case.
                    Bytes expected = {0x1C, 0x01, 0x00};
                    expected.insert(expected.end(), body.begin(), body.end());
                    EXPECT_EQ(r, expected) << n;
                }
            }
        }
        EXPECT_EQ(sends - before, c.attempts) << n;
        before = sends;
    }
    // The centre holds no SMS in this test, so the event cannot stem from a received one.
    EXPECT_TRUE(ownerEvent.wait(0)) << "the owner's event is set when a send ends";
}

// The limit is 192 bytes with the 3-byte head: 189 + 3 just fits, 190 + 3 does not. A longer body
// is still accepted by handOver, but only the bare head goes out, three times, and the send ends
// as failed.
TEST_F(TgnetTest, OverlongTxLengthSendsNoArgument) {
    struct Case {
        size_t length;
        size_t requestSize;
        size_t attempts;
        bool ok;
    } cases[] = {
        {189, 192, 1, true}, // the most one centre receive takes
        {190, 3, 3, false},  // would be split by the centre: no argument instead
        {253, 3, 3, false},  {254, 3, 3, false}, {255, 3, 3, false},
    };
    begin();
    size_t before = 0;
    for (const Case& c : cases) {
        Bytes body(c.length, 'x');
        handOver(body.data(), body.size());
        EXPECT_EQ(waitSent(), c.ok) << c.length;
        std::vector<Bytes> all = centre.requests();
        size_t sends = 0;
        for (const Bytes& r : all) {
            // The increment must stay behind the opcode test, so that reads and deletes are not
            // counted as sends.
            if (r.size() >= 2 && r[1] == wire::OP_SEND_SMS && ++sends > before) {
                EXPECT_EQ(r.size(), c.requestSize) << c.length;
            }
        }
        EXPECT_EQ(sends - before, c.attempts) << c.length;
        before = sends;
    }
}

TEST_F(TgnetTest, ReceivedSmsIsDeletedOnlyAfterTheOwnerAccepted) {
    Bytes first = archivedPayload(1), second = archivedPayload(2);
    centre.addReceived(first);
    centre.addReceived(second);
    begin();
    EXPECT_EQ(waitReceived(), first);
    EXPECT_TRUE(ownerEvent.wait(0)) << "the owner's event is set on a hand-over";
    // Give a faulty worker time to delete or read on; a correct one waits.
    plat::sleepMs(1300);
    EXPECT_EQ(centre.countOpcode(wire::OP_DELETE_SMS), 0u);
    // One read only: the worker asks for nothing more while an SMS waits to be accepted.
    EXPECT_EQ(centre.countOpcode(wire::OP_READ_SMS), 1u);
    EXPECT_EQ(centre.archived(), 2u);

    accept();
    ASSERT_TRUE(centre.waitOpcode(wire::OP_DELETE_SMS, 1, kLongWaitMs));
    EXPECT_EQ(waitReceived(), second);
    // The second SMS can only come from a read made after the first delete, so exactly one is left
    // by now.
    EXPECT_EQ(centre.archived(), 1u);
    accept();
    ASSERT_TRUE(centre.waitOpcode(wire::OP_DELETE_SMS, 2, kLongWaitMs));
    EXPECT_TRUE(waitUntil([&] { return centre.archived() == 0; }));

    // An empty archive: one read a pass, each failing, nothing for the owner.
    size_t reads = centre.countOpcode(wire::OP_READ_SMS);
    // The worker sends a new read only after handling the last answer, so two more reads prove one
    // full pass over the empty archive.
    ASSERT_TRUE(centre.waitOpcode(wire::OP_READ_SMS, reads + 2, kLongWaitMs));
    EXPECT_EQ(net.rxReady.load(), 0);
    EXPECT_EQ(centre.countOpcode(wire::OP_DELETE_SMS), 2u);

    std::vector<Bytes> all = centre.requests();
    // Read and delete differ only in the opcode and name no particular SMS, so the strict order
    // read, delete, read, delete is what ties a delete to the SMS just accepted.
    const Bytes readOldest = {0x1C, 0x02, 0x00, 0xFF, 0xFF, 0xFF, 0xFF};
    const Bytes deleteOldest = {0x1C, 0x03, 0x00, 0xFF, 0xFF, 0xFF, 0xFF};
    ASSERT_GE(all.size(), 4u);
    EXPECT_EQ(all[0], readOldest);
    EXPECT_EQ(all[1], deleteOldest);
    EXPECT_EQ(all[2], readOldest);
    EXPECT_EQ(all[3], deleteOldest);
}

TEST_F(TgnetTest, NotAcceptedBeforeStopIsNotDeletedAndIsReadAgain) {
    Bytes sms = archivedPayload(7);
    centre.addReceived(sms);
    begin();
    EXPECT_EQ(waitReceived(), sms);
    finish();
    EXPECT_EQ(centre.countOpcode(wire::OP_DELETE_SMS), 0u);
    EXPECT_EQ(centre.archived(), 1u);

    // The next session withdraws the stale hand-over and offers the SMS again.
    size_t reads = centre.countOpcode(wire::OP_READ_SMS);
    // stop cleared running, and start does not set it. The event pointer is still null from
    // finish, so this session hands over without an event.
    net.running = 1;
    ASSERT_TRUE(net.start());
    // The new worker may already have offered it again; a hand-over seen now
    // must come from a read of this session, never from the stale one.
    if (net.rxReady.load() != 0) {
        // The flag is looked at before the count: a hand-over of this session has its read counted
        // already, a stale one does not.
        EXPECT_GT(centre.countOpcode(wire::OP_READ_SMS), reads);
    }
    ASSERT_TRUE(centre.waitOpcode(wire::OP_READ_SMS, reads + 1, kLongWaitMs));
    EXPECT_EQ(waitReceived(), sms);
    accept();
    ASSERT_TRUE(centre.waitOpcode(wire::OP_DELETE_SMS, 1, kLongWaitMs));
    EXPECT_TRUE(waitUntil([&] { return centre.archived() == 0; }));
}

TEST_F(TgnetTest, RefusedReaderReceivesNothingButSends) {
    centre.setPermittedReader(false);
    centre.addReceived(archivedPayload(3));
    begin();
    // The second read shows that the first refusal was handled without a hand-over.
    ASSERT_TRUE(centre.waitOpcode(wire::OP_READ_SMS, 2, kLongWaitMs));
    EXPECT_EQ(net.rxReady.load(), 0);
    Bytes body = smsBody("604111222", "ahoj");
    handOver(body.data(), body.size());
    EXPECT_TRUE(waitSent());
    EXPECT_EQ(centre.countOpcode(wire::OP_DELETE_SMS), 0u);
    EXPECT_EQ(centre.archived(), 1u);
}

TEST_F(TgnetTest, StopEndsABlockedSendAtOnce) {
    centre.setHoldSends(true);
    begin();
    Bytes body = smsBody("604111222", "ceka");
    handOver(body.data(), body.size());
    ASSERT_TRUE(centre.waitOpcode(wire::OP_SEND_SMS, 1, kLongWaitMs));
    net.stop();
    net.wake();
    net.ownerEvent = nullptr;
    ASSERT_TRUE(waitUntil([&] { return net.connected.load() == 0 && !net.workerActive(); }));
    // An aborted send still reports its end, as failed, so an owner waiting for txDone is not left
    // hanging.
    EXPECT_EQ(net.txDone.load(), 1);
    EXPECT_EQ(net.txOk.load(), 0);
    EXPECT_EQ(net.txPending.load(), 0);
    EXPECT_EQ(centre.countOpcode(wire::OP_SEND_SMS), 1u) << "no attempt after stop";
    EXPECT_FALSE(net.isOpen());
    EXPECT_FALSE(net.wakeEvent.created());
}

// A broken connection ends the worker (connected falls), so that its owner can
// connect again; polling a dead socket forever would never receive again.
TEST_F(TgnetTest, BrokenConnectionEndsTheWorkerAndAllowsAReconnect) {
    begin();
    ASSERT_TRUE(centre.waitOpcode(wire::OP_READ_SMS, 1, kLongWaitMs));
    centre.dropClient();
    EXPECT_TRUE(waitUntil([&] { return !net.workerActive(); }));
    // No wait here: connected must have fallen by the time the worker counts as ended.
    EXPECT_EQ(net.connected.load(), 0);
    EXPECT_FALSE(net.isOpen());
    EXPECT_EQ(net.running.load(), 1) << "only stop clears running";
    ASSERT_TRUE(net.start());
    EXPECT_TRUE(waitUntil([&] { return net.connected.load() == 1; }));
    Bytes body = smsBody("604111222", "po znovupripojeni");
    handOver(body.data(), body.size());
    EXPECT_TRUE(waitSent());
}

TEST_F(TgnetTest, NoCentreListeningEndsTheWorkerAtOnce) {
    Listener gone;
    // Opening and closing a listener yields a port number on which nobody listens.
    ASSERT_TRUE(gone.open());
    uint16_t closedPort = gone.port;
    gone.close();
    net.port = closedPort;
    net.ownerEvent = &ownerEvent;
    net.running = 1;
    std::atomic<bool> stopWatch{false};
    std::atomic<int> everConnected{0};
    // Started before the client, it gathers every value of connected it sees, so a brief 1 would
    // show as well as a lasting one.
    std::thread watcher([&] {
        while (!stopWatch.load())
            everConnected |= net.connected.load();
    });
    ASSERT_TRUE(net.start());
    // Kept in a variable, as a failed assertion here would leave the test with the watcher
    // unjoined.
    bool ended = waitUntil([&] { return !net.workerActive(); });
    stopWatch = true;
    watcher.join();
    ASSERT_TRUE(ended);
    EXPECT_EQ(everConnected.load(), 0);
    EXPECT_EQ(net.connected.load(), 0);
    EXPECT_EQ(net.lastError, kWsaEconnrefused);
    EXPECT_FALSE(net.isOpen());
    EXPECT_EQ(net.running.load(), 1) << "only stop clears running";

    // The same object connects once a centre is there.
    net.port = centre.port();
    ASSERT_TRUE(net.start());
    EXPECT_TRUE(waitUntil([&] { return net.connected.load() == 1; }));
}

TEST_F(TgnetTest, BadHostAddressFailsTheConnection) {
    // A name instead of a dotted address. start still succeeds; the failure shows only in the
    // worker ending without a connection.
    std::strcpy(net.hostAddress, "centrum.local");
    net.running = 1;
    ASSERT_TRUE(net.start());
    ASSERT_TRUE(waitUntil([&] { return !net.workerActive(); }));
    EXPECT_EQ(net.connected.load(), 0);
    EXPECT_TRUE(centre.requests().empty());
}

TEST_F(TgnetTest, StopBeforeConnectingNeverConnects) {
    net.running = 0; // stop() already ran
    // start leaves running alone and the worker looks at it before connecting, so a stop that came
    // first still holds.
    ASSERT_TRUE(net.start());
    ASSERT_TRUE(waitUntil([&] { return !net.workerActive(); }));
    EXPECT_EQ(net.connected.load(), 0);
    EXPECT_TRUE(centre.requests().empty());
}
