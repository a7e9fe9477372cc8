// The gateway's logic driven through a fake line: frames in, bytes out, time
// passed in explicitly.
#include "serial/frame.h"
#include "sim/gateway.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// Runs sim::Gateway without a device or a real clock. Payloads are encoded here and handed over by
// FakeLine, whose until() then ticks the gateway, collects its bytes, decodes them and moves a
// simulated clock from one due time to the next. Tests compare the decoded frames and the
// gateway's own records, usually through good(), which reduces an exchange to one payload. Time
// only moves forward inside until(), so whatever is sent between two calls arrives at the same
// moment. The last tests cover the transmitter alone and a flood of random bytes.
Bytes wire(const Bytes& payload) {
    uint8_t buf[frame::kMaxEncoded];
    const size_t n = frame::encode(payload.data(), payload.size(), buf);
    return Bytes(buf, buf + n);
}

// The payload stays empty unless the status is FRAME_OK, so a garbled frame is judged by its
// status alone.
struct Received {
    frame::FrameStatus status;
    Bytes payload;
};

// The PC's end of the line.
class FakeLine {
public:
    // Keeps a reference, so the gateway must outlive the line; the fixture and the tests declare
    // it first.
    explicit FakeLine(sim::Gateway& g) : g_(g) {}

    void send(const Bytes& payload) { sendRaw(wire(payload)); }
    void sendRaw(const Bytes& bytes) { g_.receive(bytes.data(), bytes.size(), now); }

    // Runs the gateway up to time t and decodes what it sent.
    std::vector<Received> until(uint64_t t) {
        std::vector<Received> got;
        // Jumps from event to event instead of stepping each millisecond. With a report due at
        // 6000, until(6000) called at 3000 ticks at 3000, moves now to 6000, ticks again and
        // collects the report; until(5999) would stop before it.
        for (;;) {
            // The tick comes before take, so that whatever it queues for this moment is collected
            // in the same pass.
            g_.tick(now);
            Bytes out;
            g_.tx().take(now, out);
            // Collects the undecoded bytes over the whole life of the line, for tests that count
            // bytes or look at noise.
            raw.insert(raw.end(), out.begin(), out.end());
            // The decoder keeps its state between calls, so a frame that begins in one until() can
            // end in a later one.
            for (uint8_t b : out)
                if (decoder_.feed(b) == frame::Decoder::Result::Ended)
                    got.push_back({decoder_.status(),
                                   Bytes(decoder_.payload(),
                                         decoder_.payload() + (decoder_.status() == frame::FRAME_OK
                                                                   ? decoder_.length()
                                                                   : 0))});
            const uint64_t due = g_.nextDueMs();
            if (due > t)
                break;
            // A due time that has already passed must not turn the clock back.
            now = std::max(now, due);
        }
        // The clock reaches t even if nothing was due, so consecutive calls cover the time without
        // gaps.
        now = t;
        return got;
    }
    // Does not let time pass: a reply that is dropped or delayed gives an empty result.
    std::vector<Received> exchange(const Bytes& payload) {
        send(payload);
        return until(now);
    }

    uint64_t now = 0;
    Bytes raw;

private:
    sim::Gateway& g_;
    frame::Decoder decoder_;
};

// Anything but exactly one intact frame gives the single byte 0xEE, which matches no payload
// expected here. Silence, a second frame and a garbled one therefore all fail a comparison.
Bytes good(const std::vector<Received>& r) {
    return r.size() == 1 && r[0].status == frame::FRAME_OK ? r[0].payload : Bytes{0xEE};
}

const uint8_t kStamp[6] = {0x42, 0x10, 0x13, 0x32, 0x95, 0x95}; // 24-01-31 23:59:59

struct GatewayTest : ::testing::Test {
    sim::Gateway g;
    FakeLine pc{g};
};

TEST_F(GatewayTest, AnswersEveryCommandOfTheCatalogue) {
    EXPECT_EQ(good(pc.exchange({0x22, '1', '2', 0, 'h', 'i', 0})), (Bytes{0xA0, 0x22}));
    ASSERT_EQ(g.smsTaken().size(), 1u);
    EXPECT_EQ(g.smsTaken()[0].recipient, "12");
    EXPECT_EQ(g.smsTaken()[0].text, "hi");
    // With no sequence set, the status is 3.
    EXPECT_EQ(good(pc.exchange({0x24})), (Bytes{0xA0, 0x24, 3}));

    g.setSignal(17);
    EXPECT_EQ(good(pc.exchange({0x25})), (Bytes{0xA0, 0x25, 17}));

    g.identification() = {7, 2, 5, "TG 500 GSM"};
    Bytes ident{0xA0, 0x30, 7, 2, 5};
    for (char c : std::string("TG 500 GSM"))
        ident.push_back(static_cast<uint8_t>(c));
    ident.push_back(0);
    EXPECT_EQ(good(pc.exchange({0x30})), ident);
}

TEST_F(GatewayTest, IdentificationTypeTextIsCutAt128Characters) {
    g.identification().deviceType = std::string(200, 'x');
    const Bytes r = good(pc.exchange({0x30}));
    // Two bytes of reply header, three identification bytes, 128 characters and the closing zero:
    // 134 in all.
    ASSERT_EQ(r.size(), 5u + 128 + 1);
    EXPECT_EQ(r.back(), 0);
}

TEST_F(GatewayTest, ConfigurationBlocksReadAndWriteTheOwnRecord) {
    // The last block of a transfer: offset 1792 (0x00 0x07), 122 bytes.
    Bytes data(122);
    // Since 7 is odd, the 122 values are all different, so a shifted or exchanged byte shows up.
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<uint8_t>(i * 7 + 1);
    // The count 0x7A is 122, and 1792 + 122 = 1914 reaches exactly the end of the record.
    Bytes writeReq{0x21, 0x00, 0x07, 0x7A};
    writeReq.insert(writeReq.end(), data.begin(), data.end());
    EXPECT_EQ(good(pc.exchange(writeReq)), (Bytes{0xA0, 0x21}));
    EXPECT_TRUE(std::equal(data.begin(), data.end(), g.config().begin() + 1792));

    Bytes expect{0xA0, 0x20};
    expect.insert(expect.end(), data.begin(), data.end());
    EXPECT_EQ(good(pc.exchange({0x20, 0x00, 0x07, 0x7A})), expect);

    // Offset bytes are little-endian: 0x00 0x04 is 1024.
    g.config()[1024] = 0x5A;
    EXPECT_EQ(good(pc.exchange({0x20, 0x00, 0x04, 1})), (Bytes{0xA0, 0x20, 0x5A}));
}

TEST_F(GatewayTest, FactoryRecordHoldsTheDefaults) {
    const auto& c = g.config();
    EXPECT_EQ(std::string(c.begin(), c.begin() + 8), "00000000");
    EXPECT_EQ(c[16], '1');
    EXPECT_EQ(c[16 + 8 * 9], '0');
    EXPECT_EQ(c[16 + 8 * 10], 0);
    EXPECT_EQ(c[184], 60);
    // The alarm texts are 161 bytes apart from 626 on. The eighth starts at 1753, and its 161
    // bytes reach 1914, the end of the record.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(c.data() + 626 + 161 * 7)), "Alarm 8");
}

TEST_F(GatewayTest, FramesThatDoNotFitGetNoReplyAndAreLoggedWithTheReason) {
    struct Case {
        const char* what;
        Bytes raw;
        frame::FrameStatus status;
        const char* note;
    };
    Bytes badSum = wire({0x25});
    badSum[badSum.size() - 2] ^= 1;
    Bytes badEnd = wire({0x25});
    badEnd.back() = 0x05;
    // FRAME_OK here means only that the framing was intact and the content was refused. The limits
    // are missed by one: 0x0770 is 1904, and 11 more bytes end at 1915; a write of one byte at
    // 0x077A, which is 1914, ends there too. A read of 254 bytes would need 256 with the reply
    // header, one more than a payload can hold.
    const std::vector<Case> cases = {
        {"body without terminators", wire({0x22, '1', 0, 'x'}), frame::FRAME_OK, "terminators"},
        {"command alone", wire({0x22}), frame::FRAME_OK, "terminators"},
        {"read beyond the record", wire({0x20, 0x70, 0x07, 11}), frame::FRAME_OK, "beyond"},
        {"read of wrong length", wire({0x20, 0x00, 0x00}), frame::FRAME_OK, "wrong length"},
        {"read too long for a reply", wire({0x20, 0, 0, 254}), frame::FRAME_OK, "too long"},
        {"write count mismatch", wire({0x21, 0, 0, 2, 9}), frame::FRAME_OK, "differs"},
        {"write beyond the record", wire({0x21, 0x7A, 0x07, 1, 9}), frame::FRAME_OK, "beyond"},
        {"unknown command", wire({0x99}), frame::FRAME_OK, "unknown"},
        {"empty frame", wire({}), frame::FRAME_OK, "empty"},
        {"acknowledge with no report", wire({0xA0, 0x23}), frame::FRAME_OK, "no report"},
        {"other reply", wire({0xA0, 0x25, 1}), frame::FRAME_OK, "unexpected"},
        {"bad checksum", badSum, frame::FRAME_BAD_SUM, "garbled"},
        {"bad end", badEnd, frame::FRAME_BAD_END, "garbled"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // One gateway serves all the cases, so the log is emptied to leave just this case's frame
        // in it.
        g.clearRecords();
        pc.sendRaw(c.raw);
        // Waits ten simulated seconds, so that a late reply would be noticed as well.
        EXPECT_TRUE(pc.until(pc.now + 10000).empty());
        ASSERT_EQ(g.framesReceived().size(), 1u);
        EXPECT_EQ(g.framesReceived()[0].status, c.status);
        EXPECT_NE(g.framesReceived()[0].note.find(c.note), std::string::npos)
            << g.framesReceived()[0].note;
    }
    EXPECT_TRUE(g.smsTaken().empty());
    sim::Gateway fresh;
    EXPECT_EQ(g.config(), fresh.config()); // no refused write touched the record
}

TEST_F(GatewayTest, EscapedBytesAndRestartsFollowTheReceiveRules) {
    // A body with bytes below 0x10 (escaped on the wire), after junk and a
    // start byte that restarts reception.
    Bytes raw{0x33, 0x0A, 0x05, 0x44};
    const Bytes w = wire({0x22, 0x01, 0, 0x0A, 0x05, 0});
    raw.insert(raw.end(), w.begin(), w.end());
    pc.sendRaw(raw);
    EXPECT_EQ(good(pc.until(pc.now)), (Bytes{0xA0, 0x22}));
    ASSERT_EQ(g.smsTaken().size(), 1u);
    EXPECT_EQ(g.smsTaken()[0].recipient, "\x01");
    EXPECT_EQ(g.smsTaken()[0].text, "\x0A\x05");
}

TEST_F(GatewayTest, StatusSequenceRunsAcrossResendsUnlessPerSms) {
    const Bytes sms{0x22, '1', 0, 'x', 0};
    // A status reply is 0xA0, 0x24 and the status. at(2) throws on the one-byte marker from good()
    // instead of reading past its end.
    auto status = [&] { return good(pc.exchange({0x24})).at(2); };

    g.setStatusSequence({1, 1, 3}, false);
    pc.exchange(sms);
    EXPECT_EQ(status(), 1);
    EXPECT_EQ(status(), 1);
    EXPECT_EQ(status(), 3);
    EXPECT_EQ(status(), 3); // the last one repeats

    // Not sent first, then sent: the resend gets the next status.
    g.setStatusSequence({0, 3}, false);
    // The flag is false, so a new SMS does not go back to the start of the sequence.
    pc.exchange(sms);
    EXPECT_EQ(status(), 0);
    pc.exchange(sms);
    EXPECT_EQ(status(), 3);

    // With true, each SMS starts the sequence again: 2 and 3 after the first, then 2 again after
    // the second.
    g.setStatusSequence({2, 3}, true);
    pc.exchange(sms);
    EXPECT_EQ(status(), 2);
    EXPECT_EQ(status(), 3);
    pc.exchange(sms);
    EXPECT_EQ(status(), 2);
}

TEST_F(GatewayTest, ReportIsRepeatedUntilAcknowledgedThenTheNextGoesOut) {
    g.setReportTiming(3000, 200);
    ASSERT_TRUE(g.injectSms(kStamp, "+420777", "first", pc.now));
    ASSERT_TRUE(g.injectSms(kStamp, "605", "second", pc.now));
    Bytes first{0x23, 0x42, 0x10, 0x13, 0x32, 0x95, 0x95};
    // The length 13 covers seven characters, the zero and five more; without it the text would end
    // at the inner zero.
    for (char c : std::string("+420777\0first", 13))
        first.push_back(static_cast<uint8_t>(c));
    first.push_back(0);

    EXPECT_EQ(good(pc.until(0)), first); // at once
    EXPECT_TRUE(pc.until(2999).empty());
    EXPECT_EQ(good(pc.until(3000)), first); // one at a time, oldest first
    EXPECT_EQ(good(pc.until(6000)), first);
    EXPECT_EQ(g.outbox().front().sends, 3u);

    // The acknowledgement takes effect on arrival, without a tick. It comes at 6000, and the gap
    // of 200 ms holds the second report until 6200.
    pc.send({0xA0, 0x23});
    EXPECT_EQ(g.outbox().size(), 1u);
    EXPECT_EQ(g.acknowledged(), 1u);
    EXPECT_TRUE(pc.until(6199).empty());
    const Bytes second = good(pc.until(6200));
    ASSERT_GT(second.size(), 10u);
    // Skips the command byte and the six time bytes, leaving sender and text with a zero after
    // each.
    EXPECT_EQ(std::string(second.begin() + 7, second.end()), std::string("605\0second\0", 11));
    pc.send({0xA0, 0x23});
    EXPECT_TRUE(g.outbox().empty());
    EXPECT_TRUE(pc.until(60000).empty());
}

TEST_F(GatewayTest, ReportWithEmptySenderAndTextIsTheNineByteMinimum) {
    ASSERT_TRUE(g.injectSms(kStamp, "", "", 0));
    // One command byte, six time bytes and two closing zeros.
    EXPECT_EQ(good(pc.until(0)).size(), 9u);
}

TEST_F(GatewayTest, InjectionRefusesWhatCannotBeAReport) {
    // 1 + 6 + 100 + 1 + 146 + 1 = 255 bytes, the longest payload; one more character makes 256 and
    // is refused.
    EXPECT_TRUE(g.injectSms(kStamp, std::string(100, '1'), std::string(146, 'x'), 0));
    EXPECT_FALSE(g.injectSms(kStamp, std::string(100, '1'), std::string(147, 'x'), 0));
    // A zero byte ends a field in the payload, so one inside the sender or the text can't be
    // carried.
    EXPECT_FALSE(g.injectSms(kStamp, "1", std::string("a\0b", 3), 0));
    EXPECT_FALSE(g.injectSms(kStamp, std::string("1\0", 2), "x", 0));
    EXPECT_EQ(g.outbox().size(), 1u);
    EXPECT_EQ(good(pc.until(0)).size(), 255u);
}

TEST_F(GatewayTest, ReportsWaitForAPeerAndStartOverWhenOneAttaches) {
    g.peerChanged(false, 0);
    ASSERT_TRUE(g.injectSms(kStamp, "1", "x", 0));
    EXPECT_TRUE(pc.until(10000).empty());
    EXPECT_EQ(g.nextDueMs(), sim::kNever); // nothing to wake up for
    g.peerChanged(true, 10000);
    // Attaching at 10000 starts a wait of 300 ms, and then one report goes out, not one for each
    // repeat interval that passed without a peer.
    EXPECT_TRUE(pc.until(10299).empty()); // the PC sets up its port first
    EXPECT_EQ(pc.until(10300).size(), 1u);
}

TEST_F(GatewayTest, ReplyDelayHoldsTheAnswer) {
    g.faults().settings().replyDelayMs = 250;
    pc.send({0x25});
    EXPECT_TRUE(pc.until(249).empty());
    EXPECT_EQ(pc.until(250).size(), 1u);
}

TEST_F(GatewayTest, RxPacingAnswersNoEarlierThanTheRequestsWireTime) {
    g.setRxPacing(true);
    // A write block of 128 bytes: 139 wire bytes at least, 145 ms at 960 bytes/s.
    Bytes block = {0x21, 0x00, 0x00, 128};
    block.resize(132, 0x41);
    const Bytes w = wire(block);
    // Rounds up to whole milliseconds, so that wireMs - 1 is certainly too early: 960 bytes give
    // 1000, and 961 give 1002.
    const uint64_t wireMs = (w.size() * 1000 + 959) / 960;
    pc.sendRaw(w);
    EXPECT_TRUE(pc.until(wireMs - 1).empty());
    EXPECT_EQ(good(pc.until(wireMs)), (Bytes{0xA0, 0x21}));
    // Bytes that took their time already are answered at once.
    pc.sendRaw(Bytes(w.begin(), w.end() - 10));
    pc.until(pc.now + wireMs);
    pc.sendRaw(Bytes(w.end() - 10, w.end()));
    EXPECT_EQ(good(pc.until(pc.now)), (Bytes{0xA0, 0x21}));
}

// --- fault injection --------------------------------------------------------

TEST_F(GatewayTest, DropNextRepliesLosesExactlyThoseAndNeverReports) {
    g.faults().settings().dropReply = sim::Trigger::next(2);
    EXPECT_TRUE(pc.exchange({0x25}).empty());
    ASSERT_TRUE(g.injectSms(kStamp, "1", "x", pc.now));
    // The report goes out between the two lost replies and must not use up the count, so the next
    // reply is still dropped and only the third gets through.
    EXPECT_EQ(pc.until(pc.now).size(), 1u); // the report is not a reply
    EXPECT_TRUE(pc.exchange({0x25}).empty());
    EXPECT_EQ(pc.exchange({0x25}).size(), 1u);
}

TEST_F(GatewayTest, GarbleCorruptsTheChecksumOrTheEnd) {
    // Signal 0x30 makes the reply's checksum 0x08, which goes out escaped.
    for (uint8_t signal : {uint8_t{20}, uint8_t{0x30}}) {
        for (auto kind : {sim::Garble::Sum, sim::Garble::End}) {
            SCOPED_TRACE(testing::Message() << int(signal) << (kind == sim::Garble::Sum));
            // The checksum brings the sum of length and payload to 0x100. For 0x30 that sum is
            // 0x03 + 0xA0 + 0x25 + 0x30 = 0xF8, which leaves 0x08; for 20 it is 0xDC, which leaves
            // 0x24, a byte that needs no escape.
            g.setSignal(signal);
            auto& s = g.faults().settings();
            // Set again in each round, since a count of one is used up by a single reply.
            s.garble = sim::Trigger::next(1);
            s.garbleKind = kind;
            auto r = pc.exchange({0x25});
            ASSERT_EQ(r.size(), 1u);
            EXPECT_EQ(r[0].status,
                      kind == sim::Garble::Sum ? frame::FRAME_BAD_SUM : frame::FRAME_BAD_END);
            // Only the next one; the receiver is back in step.
            EXPECT_EQ(good(pc.exchange({0x25})), (Bytes{0xA0, 0x25, signal}));
        }
    }
}

TEST_F(GatewayTest, NoiseGoesBeforeTheFrameAndIsDiscardedByAHuntingReceiver) {
    auto& s = g.faults().settings();
    s.noise = sim::Trigger::next(1);
    s.noiseBytes = 40;
    EXPECT_EQ(good(pc.exchange({0x25})).size(), 3u);
    EXPECT_EQ(pc.raw.size(), 40u + wire({0xA0, 0x25, 20}).size());
    // A start byte in the noise would open a false frame and could swallow the real one.
    for (size_t i = 0; i < 40; ++i)
        EXPECT_NE(pc.raw[i], frame::FRAME_START);
}

TEST_F(GatewayTest, PauseSplitsAFrameForLongerThanTheReadTimeout) {
    auto& s = g.faults().settings();
    s.pause = sim::Trigger::next(1);
    s.pauseMs = 1500;
    pc.send({0x25});
    EXPECT_TRUE(pc.until(1499).empty());
    // Part of the frame must be out before the pause and part held back; otherwise the test would
    // only show a delayed reply.
    const size_t half = pc.raw.size();
    EXPECT_GT(half, 0u);
    EXPECT_LT(half, wire({0xA0, 0x25, 20}).size());
    EXPECT_EQ(pc.until(1500).size(), 1u);
}

TEST_F(GatewayTest, ChanceFaultsRepeatGivenTheSeed) {
    // Builds a new gateway for each run, so the seed is all that differs between the patterns.
    auto run = [](uint32_t seed) {
        sim::Gateway gw;
        FakeLine line(gw);
        gw.faults().seed(seed);
        gw.faults().settings().dropReply = sim::Trigger::withChance(0.5);
        std::string pattern;
        for (int i = 0; i < 64; ++i)
            pattern += line.exchange({0x25}).empty() ? 'x' : '.';
        return pattern;
    };
    const std::string a = run(7);
    EXPECT_EQ(a, run(7));
    EXPECT_NE(a, run(8));
    // Both outcomes must occur, or equal patterns would prove nothing about the chance.
    EXPECT_NE(a.find('x'), std::string::npos);
    EXPECT_NE(a.find('.'), std::string::npos);
}

TEST(TransmitterTest, PacesAtTheLineRateAndKeepsChunksInOrder) {
    sim::Transmitter tx;
    tx.setPacing(true);
    tx.send(Bytes(96, 0x11), 0, 0);  // 96 bytes: 100 ms at 960 bytes/s
    tx.send(Bytes(1, 0x22), 500, 0); // after the line has been free for 500 ms
    Bytes out;
    tx.take(0, out);
    EXPECT_EQ(out.size(), 1u);
    tx.take(50, out);
    // take() appends, so the sizes are running totals. The first byte leaves at 0, and 50 ms at
    // 960 bytes/s add 48 more.
    EXPECT_EQ(out.size(), 49u);
    tx.take(99, out);
    EXPECT_EQ(out.size(), 96u);
    // The first chunk occupies the line until 100, and the 500 ms of the second count from there,
    // not from the time of the call.
    EXPECT_EQ(tx.nextDueMs(), 600u);
    tx.take(599, out);
    EXPECT_EQ(out.size(), 96u);
    tx.take(600, out);
    EXPECT_EQ(out.back(), 0x22);
    EXPECT_TRUE(tx.idle());

    tx.setPacing(false);
    tx.send(Bytes(500, 0x33), 0, 1000);
    out.clear();
    tx.take(1000, out);
    // Without pacing all 500 bytes leave at once; at the line rate they would take over half a
    // second.
    EXPECT_EQ(out.size(), 500u);
}

TEST(GatewayRobustness, RandomLineBytesNeverBreakTheGateway) {
    sim::Gateway g;
    FakeLine pc(g);
    std::mt19937 rng(42);
    Bytes junk(200000);
    for (auto& b : junk) {
        // One draw serves both purposes: bits 8 and 9 are both zero about one time in four and
        // select a byte from 0x05 to 0x0A; otherwise the low eight bits are used as they are. The
        // fixed seed makes every run see the same bytes.
        const uint32_t r = rng();
        // Plenty of framing bytes, so that frames of every kind occur.
        b = (r & 0x300) == 0 ? static_cast<uint8_t>(0x05 + ((r >> 12) % 6)) : uint8_t(r);
    }
    pc.sendRaw(junk);
    // Also collects the replies to frames that happened to be valid, so the exchange at the end
    // sees only its own.
    pc.until(100000);
    // Makes sure that the junk really produced frames; the lines below then check that the log and
    // each entry stay within their limits.
    EXPECT_GT(g.framesReceived().size(), 100u);
    EXPECT_LE(g.framesReceived().size(), sim::kMaxRecords);
    for (const auto& f : g.framesReceived())
        EXPECT_LE(f.wire.size(), 1024u);
    // And it still answers.
    EXPECT_EQ(good(pc.exchange({0x25})).size(), 3u);
}

} // namespace
