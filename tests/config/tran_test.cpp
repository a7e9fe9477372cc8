// The transfer request by request, through the scripted fake port.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "config/tran.h"
#include "platform/message.h"
#include "platform/sync.h"
#include "tests/config/tran_fake.h"

namespace {

using Bytes = FakeTran::Bytes;
using Note = std::pair<uint32_t, int32_t>;

// Drives the transfer's worker on the test thread against scripted replies and checks three
// traces: the frames it sent, the notifications it posted and the state it left. A test makes a
// Rig, requests a transfer or sets signalMode, queues replies and calls runWorker, which returns
// when the work ends or the script runs out. A reply may carry a callback that runs inside the
// receive, which is how a stop or a new request arrives in mid-exchange without a second thread.
// The final test alone uses a plain TRAN with its real thread. In Rig, tran comes last because it
// is built from pointers to the other members, and so it is also destroyed first.
struct Rig {
    CFGREC record{};
    IDENTREC ident{};
    APPSTATE settings{};
    plat::MessageQueue queue;
    FakeTran tran{&record, &ident, &settings, queue.handle()};

    Rig() {
        resetRecord(&record);
        // Gives neighbouring blocks different bytes: byte 0 is 5, and byte 128 is 1669 mod 256 =
        // 133. The pattern repeats after 256 bytes, so content alone does not tell block 0 from
        // block 2, and the tests compare the offsets in the frames as well.
        for (size_t i = 0; i < CFGREC_SIZE; ++i)
            record.bytes()[i] = static_cast<uint8_t>(i * 13 + 5);
    }
    // Requests the transfer as beginTransfer does, without a thread.
    void request(bool write) {
        // The worker takes its data from this copy, so the copy is made before busy announces the
        // work.
        tran.transferImage = record;
        tran.writing = write ? 1 : 0;
        tran.busy = 1;
    }
    // Empties the queue without waiting, so a second call returns only what was posted since. Call
    // it after runWorker, when all has been posted.
    std::vector<Note> notes() {
        std::vector<Note> out;
        plat::QueuedMessage m;
        while (queue.wait(&m, 0)) {
            EXPECT_EQ(m.message, WM_TRANSFER);
            out.emplace_back(uint32_t(m.wParam), int32_t(m.lParam));
        }
        return out;
    }
};

Bytes ack(uint8_t command) {
    return {TRAN_ACK, command};
}

// Builds the answer to one block request: two header bytes, then 128 bytes or what is left. At
// offset 1792 that is 1914 - 1792 = 122, a frame of 124 bytes. offset must be below CFGREC_SIZE,
// since the subtraction is unsigned.
Bytes readReply(const CFGREC& source, size_t offset) {
    const size_t n = std::min<size_t>(128, CFGREC_SIZE - offset);
    Bytes b(n + 2);
    b[0] = TRAN_ACK;
    b[1] = CMD_READ_BLOCK;
    std::memcpy(&b[2], source.bytes() + offset, n);
    return b;
}

// Device code 0x50 is 80, the version is 1.9, and the type text ends with a zero byte.
Bytes identReply() {
    Bytes b = {TRAN_ACK, CMD_IDENTIFY, 0x50, 1, 9};
    for (char c : std::string("TG 500 GSM"))
        b.push_back(uint8_t(c));
    b.push_back(0);
    return b;
}

// The progress notes of a complete transfer, one per block, each with the bytes done so far. For
// 1914 these are 128 to 1792 in 14 steps and then 1914. The loop stops below end, so an end that
// is a multiple of 128 is not listed twice.
std::vector<Note> progressTo(size_t end) {
    std::vector<Note> v;
    for (size_t at = 128; at < end; at += 128)
        v.emplace_back(TN_PROGRESS, int32_t(at));
    v.emplace_back(TN_PROGRESS, int32_t(end));
    return v;
}

} // namespace

TEST(TranWrite, SendsFifteenBlocksInOrderAndCompletes) {
    Rig rig;
    rig.request(true);
    // 1914 bytes in blocks of 128 make 14 full blocks and one of 122.
    for (int i = 0; i < 15; ++i)
        rig.tran.reply(ack(CMD_WRITE_BLOCK));
    rig.tran.runWorker();

    ASSERT_EQ(rig.tran.sent.size(), 15u);
    for (size_t i = 0; i < 15; ++i) {
        SCOPED_TRACE(i);
        const Bytes& f = rig.tran.sent[i];
        const size_t offset = i * 128, n = i < 14 ? 128 : 122;
        ASSERT_EQ(f.size(), n + 4);
        EXPECT_EQ(f[0], 0x21);
        // The offset travels low byte first, followed by the length and then the data.
        EXPECT_EQ(f[1] | (f[2] << 8), int(offset));
        EXPECT_EQ(f[3], n);
        EXPECT_EQ(0, std::memcmp(&f[4], rig.record.bytes() + offset, n));
    }
    // Offset 1024 is carried as 0x00 0x04; the last block is 1792 = 0x0700, 122 bytes.
    EXPECT_EQ(Bytes(rig.tran.sent[8].begin(), rig.tran.sent[8].begin() + 4),
              (Bytes{0x21, 0x00, 0x04, 0x80}));
    EXPECT_EQ(Bytes(rig.tran.sent[14].begin(), rig.tran.sent[14].begin() + 4),
              (Bytes{0x21, 0x00, 0x07, 0x7A}));

    std::vector<Note> want = progressTo(1914);
    want.emplace_back(TN_DONE, 0);
    want.emplace_back(TN_FINISHED, 0);
    EXPECT_EQ(rig.notes(), want);
    EXPECT_EQ(rig.tran.busy, 0);
    // An empty script together with 15 frames shows that each reply was used once and none was
    // skipped.
    EXPECT_TRUE(rig.tran.script.empty());
}

TEST(TranWrite, RepeatsABlockUntilItsReplyCounts) {
    Rig rig;
    rig.request(true);
    rig.tran.reply({TRAN_ACK, CMD_WRITE_BLOCK, 0x00}); // 3 bytes: not accepted
    rig.tran.reply({TRAN_ACK, CMD_READ_BLOCK});        // the wrong command
    rig.tran.reply({0xA1, CMD_WRITE_BLOCK});           // not an ACK
    rig.tran.garbled();                                // collected bytes must not count
    rig.tran.silent();
    rig.tran.reply(ack(CMD_WRITE_BLOCK));
    rig.tran.reply({CMD_WRITE_BLOCK}); // a 1-byte frame for the second block
    // The first block goes out six times, once for each reply up to the good one. The seventh
    // frame is the second block, and its 1-byte answer causes the eighth.
    rig.tran.runWorker();              // the script ends: running falls to 0

    // The second block is sent once more before the script's end stops the worker.
    ASSERT_EQ(rig.tran.sent.size(), 8u);
    for (size_t i = 0; i < 6; ++i)
        EXPECT_EQ(rig.tran.sent[i], rig.tran.sent[0]) << i;
    EXPECT_EQ(rig.tran.sent[6][1], 128);
    EXPECT_EQ(rig.tran.sent[7], rig.tran.sent[6]);
    // A return because running fell to 0 posts nothing more.
    EXPECT_EQ(rig.notes(), (std::vector<Note>{{TN_PROGRESS, 128}}));
    // The worker was stopped from outside and did not finish, so the request still stands.
    EXPECT_EQ(rig.tran.busy, 1);
}

TEST(TranRead, IdentifiesThenReadsEveryBlock) {
    Rig rig;
    CFGREC gateway;
    // Differs from the record in the rig and repeats after 251 bytes, which is no multiple of the
    // block size. A block stored at the wrong place therefore shows: block 0 starts with 255,
    // block 1 with 127 and block 2 with 250.
    for (size_t i = 0; i < CFGREC_SIZE; ++i)
        gateway.bytes()[i] = static_cast<uint8_t>(255 - i % 251);
    rig.request(false);
    rig.tran.silent();
    rig.tran.reply(identReply());
    for (size_t at = 0; at < CFGREC_SIZE; at += 128) {
        if (at == 256) {
            // Shorter than n + 2 bytes: asked again (the earlier frame's bytes
            // are still in the receive buffer and must not fill the gap).
            Bytes cut = readReply(gateway, at);
            cut.pop_back();
            rig.tran.reply(cut);
        }
        rig.tran.reply(readReply(gateway, at));
    }
    rig.tran.runWorker();

    // Two identification requests because the first met silence, 15 blocks, and one more for the
    // block whose reply came a byte short.
    ASSERT_EQ(rig.tran.sent.size(), 2u + 15u + 1u);
    EXPECT_EQ(rig.tran.sent[0], (Bytes{0x30}));
    EXPECT_EQ(rig.tran.sent[1], (Bytes{0x30}));
    EXPECT_EQ(rig.tran.sent[2], (Bytes{0x20, 0, 0, 128}));
    // Frames 4 and 5 both ask for offset 256, sent as 0 and 1: the short reply is followed by the
    // same request and not by the next block.
    EXPECT_EQ(rig.tran.sent[4], (Bytes{0x20, 0, 1, 128}));
    EXPECT_EQ(rig.tran.sent[5], (Bytes{0x20, 0, 1, 128}));
    EXPECT_EQ(rig.tran.sent.back(), (Bytes{0x20, 0x00, 0x07, 0x7A}));
    EXPECT_EQ(0, std::memcmp(rig.tran.transferImage.bytes(), gateway.bytes(), CFGREC_SIZE));
    EXPECT_EQ(rig.tran.identReceived.deviceCode, 0x50);
    EXPECT_EQ(rig.tran.identReceived.swMinor, 9);
    EXPECT_STREQ(rig.tran.identReceived.deviceType, "TG 500 GSM");

    std::vector<Note> want = progressTo(1914);
    want.emplace_back(TN_DONE, 0);
    want.emplace_back(TN_FINISHED, 0);
    EXPECT_EQ(rig.notes(), want);

    // Only endTransfer(apply) moves the result into the record and IDENTREC.
    EXPECT_NE(0, std::memcmp(rig.record.bytes(), gateway.bytes(), CFGREC_SIZE));
    EXPECT_EQ(rig.ident.swMinor, 0);
    rig.tran.endTransfer(true);
    EXPECT_EQ(0, std::memcmp(rig.record.bytes(), gateway.bytes(), CFGREC_SIZE));
    EXPECT_STREQ(rig.ident.deviceType, "TG 500 GSM");
}

TEST(TranRead, IdentificationRepliesOfEveryLength) {
    struct Case {
        const char* what;
        Bytes reply;
        uint8_t code, major, minor;
        std::string type;
    };
    Bytes noZero = {TRAN_ACK, CMD_IDENTIFY, 1, 2, 3, 'A', 'B'};
    // Five header bytes leave 200 characters of type, of which 128 are kept, followed by a zero at
    // index 128.
    Bytes longType(205, 'x');
    std::memcpy(longType.data(), noZero.data(), 5);
    // A field that the reply is too short to hold must come out as 0 or empty. The type ends at
    // its first zero byte, at the end of the frame or after 128 characters, whichever comes first.
    const Case cases[] = {
        {"ack only", {TRAN_ACK, CMD_IDENTIFY}, 0, 0, 0, ""},
        {"code and major", {TRAN_ACK, CMD_IDENTIFY, 7, 1}, 7, 1, 0, ""},
        {"no type", {TRAN_ACK, CMD_IDENTIFY, 7, 1, 2}, 7, 1, 2, ""},
        {"type without a zero", noZero, 1, 2, 3, "AB"},
        {"type over 128", longType, 1, 2, 3, std::string(128, 'x')},
        {"type and more", {TRAN_ACK, CMD_IDENTIFY, 1, 2, 3, 'T', 0, 'Z'}, 1, 2, 3, "T"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Rig rig;
        rig.request(false);
        // An earlier, longer frame leaves its bytes in the receive buffer.
        rig.tran.reply(Bytes(255, 'q'));
        rig.tran.reply(c.reply);
        rig.tran.runWorker();
        EXPECT_EQ(rig.tran.identReceived.deviceCode, c.code);
        EXPECT_EQ(rig.tran.identReceived.swMajor, c.major);
        EXPECT_EQ(rig.tran.identReceived.swMinor, c.minor);
        EXPECT_EQ(std::string(rig.tran.identReceived.deviceType), c.type);
        EXPECT_EQ(rig.tran.identReceived.deviceType[128], 0);
        // The frame of q bytes is refused and costs a second identification request. The reply
        // under test is then accepted, even with nothing behind its header, and the first block
        // request follows.
        ASSERT_EQ(rig.tran.sent.size(), 3u);
        EXPECT_EQ(rig.tran.sent[2][0], CMD_READ_BLOCK);
    }
}

TEST(TranRead, StopAfterTheIdentificationLeavesRecordAndIdentUntouched) {
    Rig rig;
    const CFGREC before = rig.record;
    rig.request(false);
    rig.tran.reply(identReply());
    // The stop comes after the reply was delivered but before the worker looks at it. That block
    // is still reported, yet no further one is requested.
    rig.tran.reply(readReply(rig.record, 0), [&] { rig.tran.endTransfer(false); });
    rig.tran.reply(readReply(rig.record, 128)); // never asked for
    rig.tran.runWorker();

    EXPECT_EQ(rig.tran.sent.size(), 2u);
    // The worker ends with TN_FINISHED and without TN_DONE, so the receiver has no completed
    // result to apply.
    EXPECT_EQ(rig.notes(), (std::vector<Note>{{TN_PROGRESS, 128}, {TN_FINISHED, 0}}));
    EXPECT_EQ(0, std::memcmp(rig.record.bytes(), before.bytes(), CFGREC_SIZE));
    EXPECT_EQ(rig.ident.deviceType[0], 0);
    EXPECT_EQ(rig.ident.swMinor, 0);
}

TEST(TranRead, StopThenAtOnceANewWriteDoesNotMixTheRead) {
    Rig rig;
    CFGREC gateway;
    // One value throughout, so bytes of the abandoned read stand out in what the write sends.
    std::memset(&gateway, 0x5A, sizeof gateway);
    rig.request(false);
    rig.tran.reply(identReply());
    // Stop and Write come while the first block's reply is on its way.
    rig.tran.reply(readReply(gateway, 0), [&] {
        // The new write is requested while the worker is still inside the read's exchange. It has
        // to notice the change although busy is 1 again by the time it looks.
        rig.tran.endTransfer(false);
        rig.tran.writing = 1;
        rig.tran.busy = 1;
    });
    for (int i = 0; i < 15; ++i)
        rig.tran.reply(ack(CMD_WRITE_BLOCK));
    rig.tran.runWorker();

    ASSERT_EQ(rig.tran.sent.size(), 2u + 15u);
    EXPECT_EQ(rig.tran.sent[1][0], CMD_READ_BLOCK);
    for (size_t i = 2; i < rig.tran.sent.size(); ++i) {
        const Bytes& f = rig.tran.sent[i];
        ASSERT_EQ(f[0], CMD_WRITE_BLOCK);
        const size_t offset = f[1] | (f[2] << 8);
        EXPECT_EQ(0, std::memcmp(&f[4], rig.record.bytes() + offset, f[3])) << offset;
    }
    // The callback does not copy the record again, so a block of 0x5A stored in transferImage by
    // the abandoned read would show here and would have been sent to the gateway.
    EXPECT_EQ(0, std::memcmp(rig.tran.transferImage.bytes(), rig.record.bytes(), CFGREC_SIZE));
    std::vector<Note> want = {{TN_PROGRESS, 128}}; // the abandoned read's first block
    for (const Note& n : progressTo(1914))
        want.push_back(n);
    want.emplace_back(TN_DONE, 0);
    want.emplace_back(TN_FINISHED, 0);
    EXPECT_EQ(rig.notes(), want);
}

TEST(TranSignal, StopDuringATransferGoesBackToPolling) {
    Rig rig;
    rig.tran.signalMode = 1;
    rig.request(true);
    // Clears busy once the first block is answered. signalMode is still on, so the worker turns to
    // polling and does not end.
    rig.tran.reply(ack(CMD_WRITE_BLOCK), [&] { rig.tran.busy = 0; });
    rig.tran.reply({TRAN_ACK, CMD_SIGNAL, 27});
    rig.tran.reply({TRAN_ACK, CMD_SIGNAL}); // 2 bytes: strength 0
    rig.tran.silent();                      // nothing posted, no pause
    rig.tran.reply({TRAN_ACK, CMD_SIGNAL, 40, 1});
    rig.tran.garbled({TRAN_ACK, CMD_SIGNAL, 33});
    rig.tran.reply({TRAN_ACK, CMD_SIGNAL, 255}, [&] { rig.tran.setSignalDisplay(false); });
    rig.tran.runWorker();

    ASSERT_EQ(rig.tran.sent.size(), 7u);
    EXPECT_EQ(rig.tran.sent[0][0], CMD_WRITE_BLOCK);
    for (size_t i = 1; i < 7; ++i)
        EXPECT_EQ(rig.tran.sent[i], (Bytes{0x25})) << i;
    // A strength counts only in a good frame of exactly three bytes. The 2-byte, 4-byte and
    // garbled replies each post 0, and silence posts nothing. The last value is still posted
    // although the display was switched off while it arrived.
    EXPECT_EQ(rig.notes(), (std::vector<Note>{{TN_PROGRESS, 128},
                                              {TN_SIGNAL, 27},
                                              {TN_SIGNAL, 0},
                                              {TN_SIGNAL, 0},
                                              {TN_SIGNAL, 0},
                                              {TN_SIGNAL, 255},
                                              {TN_FINISHED, 0}}));
    // One second follows each of the five replies that arrived, the garbled one included. Silence
    // adds none, so that request is repeated without a pause.
    EXPECT_EQ(rig.tran.pausedMs, 5u * 1000u);
    EXPECT_EQ(rig.tran.signalValue, 255);
}

TEST(TranSignal, CompletedTransferWithSignalOnPollsAfterwards) {
    Rig rig;
    rig.tran.signalMode = 1;
    rig.request(true);
    for (int i = 0; i < 15; ++i)
        rig.tran.reply(ack(CMD_WRITE_BLOCK));
    rig.tran.reply({TRAN_ACK, CMD_SIGNAL, 9});
    rig.tran.runWorker();
    const std::vector<Note> notes = rig.notes();
    // 15 progress notes, TN_DONE and the first signal value make 17. The signal value follows
    // TN_DONE directly, so the worker does not end in between.
    ASSERT_GE(notes.size(), 17u);
    EXPECT_EQ(notes[15], Note(TN_DONE, 0));
    EXPECT_EQ(notes[16], Note(TN_SIGNAL, 9));
    EXPECT_EQ(rig.tran.sent.back(), (Bytes{0x25}));
}

TEST(TranAttempts, ALimitGivesUpOneRequestAndSaysWhich) {
    struct Case {
        bool write;
        bool signal;
        int good; // counting replies before the gateway falls silent
        uint8_t request;
    };
    const Case cases[] = {{true, false, 0, CMD_WRITE_BLOCK},
                          {true, false, 3, CMD_WRITE_BLOCK},
                          {false, false, 0, CMD_IDENTIFY},
                          {false, false, 2, CMD_READ_BLOCK},
                          {false, true, 0, CMD_SIGNAL}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.request);
        SCOPED_TRACE(c.good);
        Rig rig;
        // The limit applies to one request and not to the whole transfer: with three good blocks
        // first, the fourth still gets its full four attempts, seven frames in all.
        rig.tran.maxAttempts = 4;
        if (c.signal) {
            rig.tran.signalMode = 1;
        } else {
            rig.request(c.write);
        }
        for (int i = 0; i < c.good; ++i) {
            if (c.write)
                rig.tran.reply(ack(CMD_WRITE_BLOCK));
            else
                rig.tran.reply(i == 0 ? identReply() : readReply(rig.record, (i - 1) * 128));
        }
        // Two silences, a 1-byte reply and another silence use up the four attempts. The valid
        // reply after them must stay in the script.
        rig.tran.silent(2);
        rig.tran.reply({TRAN_ACK}); // a reply that does not count is an attempt too
        rig.tran.silent(1);
        rig.tran.reply(ack(c.request)); // too late: never asked for
        rig.tran.runWorker();

        EXPECT_EQ(rig.tran.sent.size(), size_t(c.good) + 4);
        EXPECT_EQ(rig.tran.busy, 0);
        // Giving up also switches the signal display off; otherwise the worker would go back to
        // asking a gateway that does not answer.
        EXPECT_EQ(rig.tran.signalMode, 0);
        std::vector<Note> notes = rig.notes();
        ASSERT_GE(notes.size(), 2u);
        // The note carries the command byte of the request that was given up, and TN_FINISHED
        // still follows it as the last one.
        EXPECT_EQ(notes[notes.size() - 2], Note(TN_GAVE_UP, c.request));
        EXPECT_EQ(notes.back(), Note(TN_FINISHED, 0));
        EXPECT_EQ(rig.tran.script.size(), 1u);
    }
}

// The port goes away (a pulled cable: reads fail, writes too) during a Write,
// a Read or the signal display: the worker ends at once with one
// TN_PORT_FAILED instead of repeating the request for ever (no attempt limit
// here, as in the window program).
TEST(TranLostLine, VanishedPortEndsTheWorkWithOnePortFailure) {
    enum class Job { Write, Read, Signal };
    struct Case {
        const char* name;
        Job job;
        int good; // counting replies before the port goes
        bool writeFails;
    };
    const Case cases[] = {
        {"write, first block", Job::Write, 0, false},
        {"write, midway, writes fail", Job::Write, 5, true},
        {"read, identification", Job::Read, 0, true},
        {"read, midway", Job::Read, 3, false},
        {"signal display", Job::Signal, 2, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig;
        if (c.job == Job::Signal)
            rig.tran.signalMode = 1;
        else
            rig.request(c.job == Job::Write);
        for (int i = 0; i < c.good; ++i) {
            if (c.job == Job::Write)
                rig.tran.reply(ack(CMD_WRITE_BLOCK));
            else if (c.job == Job::Signal)
                rig.tran.reply({TRAN_ACK, CMD_SIGNAL, 7});
            else
                rig.tran.reply(i == 0 ? identReply() : readReply(rig.record, (i - 1) * 128));
        }
        // The fake reports this as a port error and not as silence. That difference has to end the
        // work at once, where silence would lead to a repeat.
        rig.tran.failedRead();
        // Never reached: the gateway is gone, nothing is asked again.
        rig.tran.reply(ack(CMD_WRITE_BLOCK));
        // The request that meets the dead line fails to go out as well.
        if (c.writeFails && c.good == 0)
            rig.tran.sendSucceeds = false;
        else if (c.writeFails)
            rig.tran.script[size_t(c.good) - 1].then = [&rig] { rig.tran.sendSucceeds = false; };
        rig.tran.runWorker();

        // The fake records a frame even when its send fails, so the request that met the dead line
        // is counted, once. The one step left in the script shows that the failed read was
        // consumed and nothing was asked after it.
        EXPECT_EQ(rig.tran.sent.size(), size_t(c.good) + 1);
        EXPECT_EQ(rig.tran.script.size(), 1u);
        EXPECT_EQ(rig.tran.portError.load(), 5u);
        std::vector<Note> notes = rig.notes();
        ASSERT_FALSE(notes.empty());
        // The failure is the last note, so no TN_FINISHED follows it.
        EXPECT_EQ(notes.back(), Note(TN_PORT_FAILED, 1));
        for (size_t i = 0; i + 1 < notes.size(); ++i)
            EXPECT_NE(notes[i].first, TN_PORT_FAILED);
        // Nothing half-done is handed over.
        EXPECT_EQ(std::count(notes.begin(), notes.end(), Note(TN_DONE, 0)), 0);
    }
}

TEST(TranControl, PortThatCannotBeOpenedIsReportedOnceAndTheFlagsReturnToIdle) {
    CFGREC record{};
    IDENTREC ident{};
    APPSTATE settings{};
    std::strcpy(settings.portName, "ttyNONE9"); // /dev/ttyNONE9
    plat::MessageQueue queue;
    TRAN tran(&record, &ident, &settings, queue.handle());
    EXPECT_EQ(tran.state(), TransferState::Idle);
    plat::QueuedMessage m;
    // The second round starts after a failure, so it also shows that a transfer can be started
    // again once the flags are back.
    for (bool signal : {true, false}) {
        SCOPED_TRACE(signal);
        if (signal) {
            tran.setSignalDisplay(true);
            EXPECT_EQ(tran.state(), TransferState::Signal);
        } else {
            tran.beginTransfer(false);
            EXPECT_EQ(tran.state(), TransferState::Transfer);
        }
        ASSERT_TRUE(queue.wait(&m, 10000));
        EXPECT_EQ(m.message, WM_TRANSFER);
        EXPECT_EQ(m.wParam, TN_PORT_FAILED);
        EXPECT_NE(tran.portError.load(), 0u);
        // What the frame does with TN_PORT_FAILED.
        tran.endTransfer(false);
        tran.setSignalDisplay(false);
        EXPECT_EQ(tran.state(), TransferState::Idle);
        EXPECT_FALSE(bool(tran.thread));
        // A short wait for a note that must not come: neither the worker's end nor the two calls
        // above may post anything after the one failure.
        EXPECT_FALSE(queue.wait(&m, 200)) << "posted " << m.wParam;
    }
}

// The worker publishes under a lock: one that cannot be made keeps the
// transfer from starting (the owner sees it idle), instead of a worker that
// runs unguarded.
TEST(TranControl, ALockThatCannotBeMadeStartsNothing) {
    CFGREC record{};
    IDENTREC ident{};
    APPSTATE settings{};
    std::strcpy(settings.portName, "ttyNONE9");
    plat::MessageQueue queue;
    plat::failSyncCreations(1);
    TRAN tran(&record, &ident, &settings, queue.handle());
    plat::failSyncCreations(1);
    tran.beginTransfer(false);
    EXPECT_EQ(tran.state(), TransferState::Idle);
    EXPECT_FALSE(bool(tran.thread));
    plat::QueuedMessage m;
    EXPECT_FALSE(queue.wait(&m, 100));
    tran.beginTransfer(false); // made now: the port's failure is what is told
    EXPECT_EQ(tran.state(), TransferState::Transfer);
    ASSERT_TRUE(queue.wait(&m, 10000));
    EXPECT_EQ(m.wParam, TN_PORT_FAILED);
    tran.endTransfer(false);
}
