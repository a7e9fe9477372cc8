// The administrator's network client against the real centre server: sends go
// through the SMS service, and the archive is drained from its oldest end,
// each SMS deleted only once the owner has taken it.
#include "net/tgnet.h"
#include "tests/centre/server_support.h"
#include "tests/net/tgnet_owner.h"

using namespace servertest;

namespace {

// Runs the client against a server in the same process. The server has to be started first,
// because the client is begun on its port, and the client is finished before the server is torn
// down. A test may call finish() itself, so the call in TearDown can be the second one.
class TgnetServerTest : public ServerTest, protected nettest::TgnetOwner {
protected:
    void TearDown() override {
        finish();
        ServerTest::TearDown();
    }

    void begin() {
        startServer();
        TgnetOwner::begin(port);
    }
    using TgnetOwner::handOver;
};

TEST_F(TgnetServerTest, SendGoesThroughTheServiceAndReportsTheGatewaysOutcome) {
    openService();
    begin();
    const Bytes body = smsBody("+420777000111", "Zpráva přes centrum");
    handOver(body);
    // The request arrives over the network, so the test waits until it is queued before driving
    // the line pass by pass.
    ASSERT_TRUE(waitUntil([&] { return queued() == 1; }));
    com.takeSent();
    com.passSilence();
    std::vector<Bytes> out = com.takeSent();
    ASSERT_EQ(out.size(), 1u);
    // One byte longer than the body and filled with 0x22; the copy starts at index 1, so only the
    // leading 0x22 remains.
    Bytes expected(body.size() + 1, 0x22);
    std::copy(body.begin(), body.end(), expected.begin() + 1);
    EXPECT_EQ(out[0], expected);
    com.passFrame({0xA0, 0x22});
    com.passSilence();
    com.passFrame({0xA0, 0x24, 3});
    ASSERT_TRUE(waitUntil([&] { return net.txDone.load(std::memory_order_acquire) == 1; }));
    EXPECT_EQ(net.txOk.load(), 1);
}

TEST_F(TgnetServerTest, SendWithTheServiceClosedFailsAfterThreeAttempts) {
    begin();
    handOver(smsBody("601", "x"));
    ASSERT_TRUE(waitUntil([&] { return net.txDone.load(std::memory_order_acquire) == 1; }));
    EXPECT_EQ(net.txOk.load(), 0);
}

TEST_F(TgnetServerTest, DrainsTheArchiveFromTheOldestEndDeletingOnlyAfterAcceptance) {
    appendRecords(3, 0x41); // A (oldest), B, C
    begin();
    for (uint8_t fill : {0x41, 0x42, 0x43}) {
        Bytes got = waitReceived();
        // The record's first byte, its mark, is not sent, so got[0] is record[1].
        ASSERT_EQ(got.size(), SMS_RECORD_SIZE - 1);
        EXPECT_EQ(got[0], fill);
        EXPECT_EQ(got[39], fill);
        EXPECT_EQ(got[40], 0);
        uint32_t before = archive.count();
        // Read before accept(): for fill 0x42 it must still be 3 - 1 = 2, so a record deleted on
        // sending would show here.
        EXPECT_EQ(before, uint32_t(3 - (fill - 0x41)));
        accept();
        ASSERT_TRUE(waitUntil([&] { return archive.count() == before - 1; }));
    }
    EXPECT_EQ(archive.count(), 0u);
}

TEST_F(TgnetServerTest, NothingIsDeletedWhenTheOwnerDidNotAcceptBeforeStop) {
    appendRecords(1, 0x51);
    begin();
    ASSERT_EQ(waitReceived().size(), SMS_RECORD_SIZE - 1);
    finish();
    EXPECT_EQ(archive.count(), 1u);
    // The server notices the disconnect in its own time, so clients() is read only after this
    // wait.
    ASSERT_TRUE(server->waitConnectionsEnded(kLongWaitMs));
    EXPECT_EQ(server->clients(), 0u);
    uint8_t record[SMS_RECORD_SIZE];
    ASSERT_TRUE(archive.read(INDEX_OLDEST, record));
    EXPECT_EQ(record[1], 0x51);
}

TEST_F(TgnetServerTest, ClientRefusedAsReaderReceivesNothingButMaySend) {
    appendRecords(1, 0x51);
    server->setReaderAddress("10.1.2.3");
    openService();
    begin();
    handOver(smsBody("602", "y"));
    ASSERT_TRUE(waitUntil([&] { return queued() == 1; }));
    com.passSilence();
    com.passFrame({0xA0, 0x22});
    com.passSilence();
    com.passFrame({0xA0, 0x24, 3});
    ASSERT_TRUE(waitUntil([&] { return net.txDone.load(std::memory_order_acquire) == 1; }));
    EXPECT_EQ(net.txOk.load(), 1);
    // Checked after a complete send, which gave the server time to deliver a record if it were
    // going to.
    EXPECT_EQ(net.rxReady.load(), 0);
    EXPECT_EQ(archive.count(), 1u);
}

} // namespace
