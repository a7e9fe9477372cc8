// The sender and the receiver pass by pass through a fake link, and the
// transfer thread's connection loop with fake links.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "net/msocket.h"
#include "net/tgnet.h"
#include "platform/message.h"
#include "platform/sync.h"
#include "platform/system.h"
#include "smsadmin/smsadm.h"
#include "tests/smsadmin/fake_link.h"
#include "tests/smsadmin/store_util.h"
#include "tests/support/harness.h"
#include "tests/support/wait.h"

namespace {

using Bytes = FakeLink::Bytes;

// Tests sending and receiving first by hand and then on the real thread, with FakeLink in place of
// the gateway. In TransferTest the test calls transferPass itself, answers each send through
// finishPending, and compares the bodies sent, the stored statuses and the queued notifications.
// TransferThreadTest closes the store, starts the thread and follows it through its notifications,
// covering modes, retries and restarts. LostLineTest builds on that and drops the line during a
// send or while idle. Across all of these a record's result depends on its single sends, one per
// part and recipient.
Bytes body(const std::string& number, const std::string& text) {
    Bytes b(number.begin(), number.end());
    b.push_back(0);
    b.insert(b.end(), text.begin(), text.end());
    b.push_back(0);
    return b;
}

// Time stamp 24-05-17 12:34:56, sender, 0, text, 0.
Bytes receivedPayload(const Bytes& sender, const std::string& text) {
    // The digits in each byte are swapped, so 0x71 is day 17. None of the six bytes is zero, so
    // building the string from a literal does not cut the stamp short.
    std::string p = "\x42\x50\x71\x21\x43\x65";
    p.append(sender.begin(), sender.end());
    p.push_back(0);
    p += text;
    p.push_back(0);
    return Bytes(p.begin(), p.end());
}

// A queued message reduced to its code and value; the comparison lets whole lists of notifications
// be checked in one step, order included.
struct Note {
    uint32_t code;
    intptr_t value;
    bool operator==(const Note& o) const { return code == o.code && value == o.value; }
};

class TransferTest : public ::testing::Test {
protected:
    void SetUp() override {
        adm.storeFolder = dir.path() + "/";
        adm.notifyWindow = queue.handle();
        ASSERT_TRUE(adm.openStore());
    }
    void queueSms(const std::string& numbers, const std::string& text) {
        char n[512] = {}, t[512] = {};
        std::strncpy(n, numbers.c_str(), 511);
        std::strncpy(t, text.c_str(), 511);
        ASSERT_TRUE(adm.addSent(n, t));
    }
    uint8_t status(uint32_t i) {
        // Starts at 0xFF so that a refused read which leaves it alone does not pass for a stored
        // status by chance.
        uint8_t s = 0xFF, time[6];
        char n[512], t[512];
        adm.readSent(i, &s, time, n, t);
        return s;
    }
    // Runs passes, answering every send with ok(i) for the i-th send, until
    // the sender rests with nothing pending.
    void drive(const std::function<bool(size_t)>& ok, int maxPasses = 1000) {
        // ok gets the number of sends finished before this one, so the sixth send is asked about
        // with 5. It is also called after passes that left nothing pending, so it must not count
        // its own calls.
        for (int i = 0; i < maxPasses; ++i) {
            bool again = adm.transferPass(link);
            if (link.finishPending(ok(link.sent.size())))
                continue;
            // An idle sender alone is not enough: the pass must also report that it has nothing
            // more to do.
            if (!again && adm.sendState == SENDER_IDLE)
                return;
        }
        FAIL() << "sender never came to rest";
    }
    // Takes the messages out of the queue without waiting, so a second call returns just what
    // arrived since the first.
    std::vector<Note> notes() {
        std::vector<Note> out;
        plat::QueuedMessage m;
        while (queue.wait(&m, 0))
            out.push_back({static_cast<uint32_t>(m.wParam), m.lParam});
        return out;
    }

    tgtest::TempDir dir;
    plat::MessageQueue queue;
    SMSADM adm;
    FakeLink link;
};

TEST_F(TransferTest, PartsGoToEveryRecipientInOrder) {
    std::string text(200, 'a');
    // Index 161 is the first character of the second part, so the B shows at once if the text is
    // split in the wrong place.
    text[161] = 'B';
    queueSms("111;222", text);
    drive([](size_t) { return true; });
    std::string part1 = text.substr(0, 161), part2 = text.substr(161);
    EXPECT_EQ(link.sent, (std::vector<Bytes>{body("111", part1), body("222", part1),
                                             body("111", part2), body("222", part2)}));
    EXPECT_EQ(status(0), TX_SENT);
    // SN_SENDING comes once per part, not per recipient: two parts to two numbers make four sends
    // but two notes, followed by a single SN_FINISHED.
    EXPECT_EQ(notes(), (std::vector<Note>{{SN_SENDING, 0}, {SN_SENDING, 0}, {SN_FINISHED, 0}}));
}

TEST_F(TransferTest, RecipientListsAndPartBoundaries) {
    // Numbers end at separators or after 15 digits, so 20 digits without a separator turn into
    // recipients of 15 and 5. A part holds 161 characters: 162 gives 161 + 1, and 511 gives three
    // full parts and one of 28.
    struct Case {
        const char* numbers;
        size_t textLength;
        std::vector<std::string> recipients;
        size_t parts;
    } cases[] = {
        {"111, 222", 5, {"111", "222"}, 1},
        {"111 ,, 222", 5, {"111", "222"}, 1},
        {"12345678901234567890", 5, {"123456789012345", "67890"}, 1},
        {". 7 .", 161, {"7"}, 1},
        {"7", 162, {"7"}, 2},
        {"7", 511, {"7"}, 4},
    };
    uint32_t record = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.numbers);
        link.sent.clear();
        queueSms(c.numbers, std::string(c.textLength, 'x'));
        drive([](size_t) { return true; });
        ASSERT_EQ(link.sent.size(), c.recipients.size() * c.parts);
        // A body starts with the zero-terminated number, so reading it as a C string yields the
        // recipient. The list of recipients repeats for each part, hence the modulo.
        for (size_t i = 0; i < link.sent.size(); ++i)
            EXPECT_EQ(std::string(reinterpret_cast<const char*>(link.sent[i].data())),
                      c.recipients[i % c.recipients.size()]);
        if (c.parts == 2) {
            EXPECT_EQ(link.sent.back(), body("7", "x")); // the second part: one character
        }
        EXPECT_EQ(status(record++), TX_SENT);
    }
}

TEST_F(TransferTest, ResultsOfFailedSendsAndOddRecords) {
    queueSms("1;2;3", "all fail");
    queueSms("1;2;3", "last succeeds");
    queueSms("1", "");        // empty text: failed at once, no send
    queueSms(" ;, ", "none"); // no recipient: SN_SENDING, then failed
    // Only the sixth send (the last of the second record) works.
    drive([&](size_t n) { return n == 5; });
    EXPECT_EQ(link.sent.size(), 6u);
    EXPECT_EQ(status(0), TX_FAILED);
    // One successful send out of three is enough for the record to count as sent; record 0, where
    // all three failed, is marked failed.
    EXPECT_EQ(status(1), TX_SENT);
    EXPECT_EQ(status(2), TX_FAILED);
    EXPECT_EQ(status(3), TX_FAILED);
    EXPECT_EQ(notes(), (std::vector<Note>{{SN_SENDING, 0},
                                          {SN_FINISHED, 0},
                                          {SN_SENDING, 1},
                                          {SN_FINISHED, 1},
                                          {SN_FINISHED, 2},
                                          {SN_SENDING, 3},
                                          {SN_FINISHED, 3}}));
}

TEST_F(TransferTest, LeftSendingBecomesFailedAndDeletionRestartsTheSender) {
    queueSms("1", "interrupted");
    queueSms("2", "next");
    // Puts the record in the state that an interrupted send leaves behind. The sender must mark it
    // failed and go on, not send it a second time.
    ASSERT_TRUE(adm.setSentStatus(0, TX_SENDING));
    drive([](size_t) { return true; });
    EXPECT_EQ(status(0), TX_FAILED);
    EXPECT_EQ(status(1), TX_SENT);
    EXPECT_EQ(link.sent, (std::vector<Bytes>{body("2", "next")}));
    notes();

    // Delete the record while its send is out: the sender starts afresh with
    // the record that moved into its place once the link is done.
    queueSms("3", "to be deleted");
    queueSms("4", "moves up");
    // Passes run until the link holds a send, so that the delete below hits the record in the
    // middle of it.
    while (link.h.txPending.load() == 0)
        adm.transferPass(link);
    ASSERT_TRUE(adm.deleteSent(2));
    EXPECT_EQ(adm.sendState, SENDER_IDLE);
    EXPECT_FALSE(adm.transferPass(link)); // waits for the link
    // The send of the deleted record is still pending and enters the list once drive answers it.
    // That is why its body comes first below, before the one that moved up to index 2.
    link.sent.clear();
    drive([](size_t) { return true; });
    EXPECT_EQ(link.sent, (std::vector<Bytes>{body("3", "to be deleted"), body("4", "moves up")}));
    EXPECT_EQ(status(2), TX_SENT);
}

TEST_F(TransferTest, ReceivedSmsIsStoredThenAccepted) {
    // The stored length counts the terminator, so "602" gives 4. Longer numbers are cut without
    // one, at 15 bytes on the direct link and 16 on the network link. 0xB6 without its top bit is
    // 0x36, the character 6.
    struct Case {
        bool network;
        Bytes sender;
        std::string storedNumber; // what the store's number reads back as
        uint32_t numberLength;
    } cases[] = {
        {false, {'6', '0', '2'}, "602", 4},
        {false, {0xB6, '0', '2'}, "602", 4}, // top bit of the first byte cleared
        {false, Bytes(20, '9'), std::string(15, '9'), 15},
        {true, Bytes(20, '9'), std::string(16, '9'), 16},
    };
    uint32_t index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.storedNumber);
        // Each case gets a link of its own, since the kind of link decides where the number is cut
        // and rxAccepted has to start from zero.
        FakeLink l(c.network);
        std::string text = "real text";
        l.offer(receivedPayload(c.sender, text));
        adm.transferPass(l);
        EXPECT_EQ(l.h.rxReady.load(), 0);
        EXPECT_EQ(l.h.rxAccepted.load(), 1);
        EXPECT_EQ(adm.countReceived(), index + 1);
        uint8_t status, time[6];
        char n[512], t[512];
        ASSERT_TRUE(adm.readReceived(index, &status, time, n, t));
        EXPECT_EQ(status, RX_NEW);
        EXPECT_EQ(time[0], 0x42);
        // A cut number is stored without terminator; the text is the real
        // text, not the rest of the number.
        EXPECT_EQ(std::string(n), c.storedNumber);
        EXPECT_EQ(std::string(t), text);
        Bytes hdr = storetest::readFile(dir.path() + "/RXHDR.SMS");
        // Byte 11 of the 19-byte header record is the low byte of the number length.
        EXPECT_EQ(hdr[19 * index + 11], c.numberLength);
        EXPECT_EQ(notes(), (std::vector<Note>{{SN_RECEIVED, 0}}));
        ++index;
    }
}

TEST_F(TransferTest, ReceivedSmsThatCannotBeStoredStaysOffered) {
    adm.closeStore();
    link.offer(receivedPayload({'1'}, "x"));
    // With the store closed the record cannot be written, so the message stays ready and is not
    // accepted. The same offer goes through on the first pass after the store is open.
    adm.transferPass(link);
    EXPECT_EQ(link.h.rxReady.load(), 1);
    EXPECT_EQ(link.h.rxAccepted.load(), 0);
    ASSERT_TRUE(adm.openStore());
    adm.transferPass(link);
    EXPECT_EQ(link.h.rxAccepted.load(), 1);
    EXPECT_EQ(adm.countReceived(), 1u);
}

// The thread with fake links: modes, restarts, a centre that refuses at first.
class TransferThreadTest : public TransferTest {
protected:
    void SetUp() override {
        // The base opens the store, which creates its files, and it is closed again because the
        // thread opens it itself. The short retry times keep the tests quick.
        TransferTest::SetUp();
        adm.closeStore();
        adm.directLink = &link;
        adm.networkLink = &net;
        adm.retryFirstMs = 50;
        adm.retryMaxMs = 200;
    }
    // net belongs to this class and is destroyed before adm in the base, so the thread must have
    // ended before the fixture goes away.
    void TearDown() override {
        adm.stopTransfer();
        ASSERT_TRUE(adm.waitTransferEnd(10000));
    }
    Note next() {
        // Zeroed so that a timeout returns a defined note along with the failed expectation.
        plat::QueuedMessage m{};
        EXPECT_TRUE(queue.wait(&m, 10000));
        return {static_cast<uint32_t>(m.wParam), m.lParam};
    }
    FakeLink net{true};
};

TEST_F(TransferThreadTest, NoneModeOpensTheStoreAndLeavesQueuedRecords) {
    ASSERT_TRUE(adm.startTransfer());
    EXPECT_EQ(next(), (Note{SN_STORE, 1}));
    EXPECT_EQ(next(), (Note{SN_LINK, 0}));
    queueSms("1", "stays");
    adm.wakeTransfer();
    adm.stopTransfer();
    ASSERT_TRUE(adm.waitTransferEnd(10000));
    EXPECT_EQ(next(), (Note{SN_STORE, 0}));
    // SN_STORE with 0 said that the thread has closed the store, so it has to be opened again
    // before the status can be read.
    ASSERT_TRUE(adm.openStore());
    EXPECT_EQ(status(0), TX_QUEUED);
    adm.closeStore();
}

// A store that cannot be opened is told, and the thread ends without it.
TEST_F(TransferThreadTest, AStoreThatCannotBeOpenedIsTold) {
    std::filesystem::remove(dir.path() + "/RXHDR.SMS");
    // A directory in place of the header file makes the open fail while the rest of the store is
    // in order.
    std::filesystem::create_directory(dir.path() + "/RXHDR.SMS");
    ASSERT_TRUE(adm.startTransfer());
    EXPECT_EQ(next(), (Note{SN_STORE_FAILED, 0}));
    ASSERT_TRUE(adm.waitTransferEnd(10000));
    std::string path;
    uint32_t code = 0;
    adm.storeError(&path, &code);
    EXPECT_NE(path.find("RXHDR.SMS"), std::string::npos) << path;
    EXPECT_NE(code, 0u);
    plat::QueuedMessage m{};
    EXPECT_FALSE(queue.wait(&m, 100)); // nothing else
}

TEST_F(TransferThreadTest, RefusedCentreIsTriedAgainAndRestartSwitchesMode) {
    net.connectAtStart = false;
    // The fake's "worker" ends at once without connecting: active() is false.
    adm.connectionMode = LINK_NETWORK;
    ASSERT_TRUE(adm.startTransfer());
    EXPECT_EQ(next(), (Note{SN_STORE, 1}));
    EXPECT_EQ(next(), (Note{SN_LINK, 0}));
    // It keeps trying after pauses.
    uint64_t until = plat::monotonicMs() + 10000;
    while (net.starts < 3 && plat::monotonicMs() < until)
        plat::sleepMs(10);
    EXPECT_GE(net.starts, 3);
    adm.connectionMode = LINK_DIRECT;
    adm.requestRestart();
    EXPECT_EQ(next(), (Note{SN_LINK, 1}));
    EXPECT_EQ(link.starts, 1);
    adm.connectionMode = LINK_NONE;
    adm.requestRestart();
    // Disconnected once, however many places say so.
    EXPECT_EQ(next(), (Note{SN_LINK, 0}));
    plat::QueuedMessage m{};
    EXPECT_FALSE(queue.wait(&m, 200));
    EXPECT_EQ(link.stops, 1);
}

// A direct link whose line goes (the fake plays the port reader that saw a
// failed read and finished the send in progress as the service does).
class LostLineTest : public TransferThreadTest {
protected:
    void SetUp() override {
        TransferThreadTest::SetUp();
        adm.connectionMode = LINK_DIRECT;
        adm.reopenPauseMs = 50;
    }
    // Waits for the next send handed to the link; its body.
    Bytes pendingBody() {
        // The thread hands over the send in its own time, so the test polls every 2 ms for up to
        // 10 seconds.
        uint64_t until = plat::monotonicMs() + 10000;
        while (link.h.txPending.load() == 0 && plat::monotonicMs() < until)
            plat::sleepMs(2);
        EXPECT_EQ(link.h.txPending.load(), 1);
        return Bytes(link.h.txPayload, link.h.txPayload + link.h.txLength);
    }
    // Waits until a send is really pending before finishing it, then wakes the thread so that it
    // picks up the result.
    void answer(bool ok) {
        pendingBody();
        link.finishPending(ok);
        adm.wakeTransfer();
    }
    void loseLine(bool finishedOk, int refusedReopens) {
        // The lost line and the number of refused starts are set before the send is finished.
        // Otherwise the thread could see a failed send on a line that still looks good and count
        // it against the record.
        link.refuseStarts = refusedReopens;
        link.lostLine = true;
        link.finishPending(finishedOk);
        adm.wakeTransfer();
    }
    void expectStartOfRun() {
        ASSERT_TRUE(adm.startTransfer());
        EXPECT_EQ(next(), (Note{SN_STORE, 1}));
        EXPECT_EQ(next(), (Note{SN_LINK, 1}));
    }
    uint8_t statusWhileRunning(uint32_t i) { return status(i); }
};

TEST_F(LostLineTest, SendCutBeforeTheGatewayTookItGoesAgainOnceThePortReopens) {
    adm.openStore();
    queueSms("111;222", "Ahoj");
    adm.closeStore();
    expectStartOfRun();
    EXPECT_EQ(next(), (Note{SN_SENDING, 0}));
    EXPECT_EQ(pendingBody(), body("111", "Ahoj"));
    // Two reopens fail before the port is back: one SN_LINK 0, one SN_LINK 1.
    // (Before, a centre refused after a lost connection said 0 twice.)
    loseLine(false, 2);
    EXPECT_EQ(next(), (Note{SN_LINK, 0}));
    EXPECT_EQ(next(), (Note{SN_LINK, 1}));
    // One start at the beginning, two refused reopens and the one that worked make four.
    EXPECT_EQ(link.starts, 4);
    EXPECT_EQ(link.stops, 1);
    EXPECT_EQ(adm.linkUp, 1);
    EXPECT_EQ(statusWhileRunning(0), TX_SENDING);
    EXPECT_EQ(pendingBody(), body("111", "Ahoj"));
    answer(true);
    EXPECT_EQ(pendingBody(), body("222", "Ahoj"));
    // The second recipient fails, but the record still ends as sent because the repeated send to
    // the first one worked.
    answer(false);
    EXPECT_EQ(next(), (Note{SN_FINISHED, 0}));
    EXPECT_EQ(statusWhileRunning(0), TX_SENT);
    // The send lost with the line was not counted as one of the record's.
    EXPECT_EQ(link.sent,
              (std::vector<Bytes>{body("111", "Ahoj"), body("111", "Ahoj"), body("222", "Ahoj")}));
}

TEST_F(LostLineTest, SendTheGatewayTookCountsAndIsNotRepeated) {
    adm.openStore();
    queueSms("111;222", "Ahoj");
    adm.closeStore();
    expectStartOfRun();
    EXPECT_EQ(next(), (Note{SN_SENDING, 0}));
    pendingBody();
    // The send ends as taken although the line is gone, so after the reopening the sender goes on
    // with 222 and does not repeat 111.
    loseLine(true, 0);
    EXPECT_EQ(next(), (Note{SN_LINK, 0}));
    EXPECT_EQ(next(), (Note{SN_LINK, 1}));
    EXPECT_EQ(pendingBody(), body("222", "Ahoj"));
    answer(false);
    EXPECT_EQ(next(), (Note{SN_FINISHED, 0}));
    EXPECT_EQ(statusWhileRunning(0), TX_SENT);
    EXPECT_EQ(link.sent, (std::vector<Bytes>{body("111", "Ahoj"), body("222", "Ahoj")}));
}

TEST_F(LostLineTest, RestartAndShutdownEndTheWaitForThePortAtOnce) {
    // With a pause of a minute, a restart that did not cut the wait short would miss the 10
    // seconds that next() allows.
    adm.reopenPauseMs = 60000;
    expectStartOfRun();
    // Lost while idle: no send in progress.
    loseLine(false, 0);
    EXPECT_EQ(next(), (Note{SN_LINK, 0}));
    EXPECT_EQ(adm.linkUp, 0);
    uint64_t before = plat::monotonicMs();
    adm.requestRestart();
    EXPECT_EQ(next(), (Note{SN_LINK, 1}));
    EXPECT_EQ(link.starts, 2);

    loseLine(false, 0);
    EXPECT_EQ(next(), (Note{SN_LINK, 0}));
    adm.stopTransfer();
    EXPECT_TRUE(adm.waitTransferEnd(10000));
    EXPECT_EQ(next(), (Note{SN_STORE, 0}));
    // The bound is half of one pause, so neither of the two waits can have run its full time.
    EXPECT_LT(plat::monotonicMs() - before, 30000u);
    // Still two: the stop ended the second wait without another attempt to open the port.
    EXPECT_EQ(link.starts, 2);
}

// The network link's connection to the centre drops (a centre restart,
// crash or reload) while a record is being sent: as with a lost line, the
// sender keeps its place and the record ends with what the centre answered.
// Before, the sender was reset and the record, left sending, ended failed.
class LostConnectionTest : public LostLineTest {
protected:
    void SetUp() override {
        LostLineTest::SetUp();
        adm.connectionMode = LINK_NETWORK;
        adm.openStore();
        queueSms("111;222", "Ahoj");
        adm.closeStore();
        ASSERT_TRUE(adm.startTransfer());
        EXPECT_EQ(next(), (Note{SN_STORE, 1}));
        EXPECT_EQ(next(), (Note{SN_LINK, 1}));
        EXPECT_EQ(next(), (Note{SN_SENDING, 0}));
    }
    Bytes pendingOnNet() {
        uint64_t until = plat::monotonicMs() + 10000;
        while (net.h.txPending.load() == 0 && plat::monotonicMs() < until)
            plat::sleepMs(2);
        EXPECT_EQ(net.h.txPending.load(), 1);
        return Bytes(net.h.txPayload, net.h.txPayload + net.h.txLength);
    }
    // The connection drops; finished: the send was answered first (ok or
    // not), else the body is still held; refused: the next connects fail.
    void drop(int finished, int refused) {
        net.failConnects = refused;
        net.lostLine = true;
        if (finished >= 0)
            net.finishPending(finished == 1);
        adm.wakeTransfer();
        EXPECT_EQ(next(), (Note{SN_LINK, 0}));
        EXPECT_EQ(next(), (Note{SN_LINK, 1}));
    }
    void answer(bool ok) {
        pendingOnNet();
        net.finishPending(ok);
        adm.wakeTransfer();
    }
    void expectFinished(uint8_t result, const std::vector<Bytes>& sent) {
        EXPECT_EQ(next(), (Note{SN_FINISHED, 0}));
        EXPECT_EQ(status(0), result);
        EXPECT_EQ(net.sent, sent);
    }
};

TEST_F(LostConnectionTest, BodyNotYetTakenGoesOutOnTheNextConnectionOnce) {
    EXPECT_EQ(pendingOnNet(), body("111", "Ahoj"));
    drop(-1, 2);
    EXPECT_EQ(net.starts, 4);
    answer(true); // the new connection sends the body it still holds
    EXPECT_EQ(pendingOnNet(), body("222", "Ahoj"));
    answer(false);
    expectFinished(TX_SENT, {body("111", "Ahoj"), body("222", "Ahoj")});
}

TEST_F(LostConnectionTest, SendTheCentreAnsweredCountsAndIsNotRepeated) {
    pendingOnNet();
    drop(1, 0);
    answer(false);
    expectFinished(TX_SENT, {body("111", "Ahoj"), body("222", "Ahoj")});
}

TEST_F(LostConnectionTest, SendCutWithoutAnAnswerGoesAgainToTheSameRecipient) {
    pendingOnNet();
    drop(0, 1);
    EXPECT_EQ(pendingOnNet(), body("111", "Ahoj"));
    answer(false);
    answer(false);
    expectFinished(TX_FAILED, {body("111", "Ahoj"), body("111", "Ahoj"), body("222", "Ahoj")});
}

// A lock or event of SMSADM that cannot be made: the transfer does not start
// (its waits would return at once, its store would be written unguarded),
// says why, and starts once they can be made.
TEST(TransferSync, AnEventOrLockThatCannotBeMadeStartsNothing) {
    tgtest::TempDir dir;
    plat::MessageQueue queue;
    plat::failSyncCreations(3);
    SMSADM adm;
    adm.storeFolder = dir.path() + "/";
    adm.notifyWindow = queue.handle();
    for (uint32_t failing : {3u, 1u}) {
        SCOPED_TRACE(failing);
        plat::failSyncCreations(failing);
        EXPECT_FALSE(adm.startTransfer());
        EXPECT_TRUE(adm.syncFailed());
        EXPECT_FALSE(adm.transferRunning());
    }
    plat::QueuedMessage m;
    EXPECT_FALSE(queue.wait(&m, 100));
    plat::failSyncCreations(0);
    ASSERT_TRUE(adm.startTransfer());
    EXPECT_FALSE(adm.syncFailed());
    ASSERT_TRUE(queue.wait(&m, 10000));
    EXPECT_EQ(m.wParam, SN_STORE);
    EXPECT_TRUE(adm.endTransfer());
}

// The programs' shutdown waits as long as the network link may wait for its
// worker, and says when a worker still runs after that: the socket layer it
// locks must then stay (tgsms.exe waited 5 s for a link allowed 10 s, then
// tore the socket lock down under the live worker).
class WedgedClient : public TGNET {
public:
    void run() override {
        while (!release.load())
            plat::sleepMs(5);
        TGNET::run();
    }
    std::atomic<bool> release{false};
};

TEST(TransferShutdown, WaitsForTheLinksWorkerAndTellsWhenItOutlivesTheBound) {
    ASSERT_TRUE(socketsStartup());
    // How long the worker stays wedged after the stop; 0: until the test
    // lets it go, beyond the link's bound.
    for (uint32_t wedgedMs : {300u, 0u}) {
        SCOPED_TRACE(wedgedMs);
        tgtest::TempDir dir;
        WedgedClient client;
        NETWORK_LINK link(&client);
        link.stopWaitMs = 600;
        SMSADM adm;
        adm.storeFolder = dir.path() + "/";
        adm.networkLink = &link;
        adm.connectionMode = LINK_NETWORK;
        EXPECT_EQ(adm.transferEndBoundMs(), 600u + 5000u);
        ASSERT_TRUE(adm.startTransfer());
        ASSERT_TRUE(tgtest::waitUntil([&] { return client.workerActive(); }));
        std::thread releaser;
        if (wedgedMs != 0)
            releaser = std::thread([&] {
                plat::sleepMs(wedgedMs);
                client.release = true;
            });
        const bool released = adm.endTransfer();
        EXPECT_FALSE(adm.transferRunning());
        // Within the link's bound the worker ended and all is free; beyond
        // it the worker still runs and nothing may be torn down.
        EXPECT_EQ(released, wedgedMs != 0);
        EXPECT_EQ(client.workerActive(), wedgedMs == 0);
        if (releaser.joinable())
            releaser.join();
        client.release = true;
        ASSERT_TRUE(tgtest::waitUntil([&] { return !client.workerActive(); }));
    }
    socketsCleanup();
}

} // namespace
