// The centre server and its client connections on real loopback TCP, with the
// real archive and the centre form of the SMS service on a fake gateway link.
#include <thread>

#include "centre/log_text.h"
#include "centre/notify_kinds.h"
#include "tests/centre/server_support.h"
#include "tests/support/ipv6_loopback.h"
#include "util/cp1250.h"

using namespace servertest;

namespace {

const Bytes kTaken = {0xA0, 0x22};
Bytes gatewayStatus(uint8_t s) {
    return {0xA0, 0x24, s};
}

TEST_F(ServerTest, EveryRequestOfTheProtocolOnOneConnection) {
    startServer();
    Client c;
    ASSERT_TRUE(c.connect(port));

    struct Case {
        const char* what;
        Bytes request;
        Bytes reply; // empty: checked below
    } cases[] = {
        {"two bytes", {0x1C, 0x04}, kBadRequest},
        {"wrong marker", {0x1B, 0x04, 0x00}, kBadRequest},
        {"opcode 0", {0x1C, 0x00, 0x00}, kBadRequest},
        {"opcode 6", {0x1C, 0x06, 0x00, 0, 0, 0, 0}, kBadRequest},
        {"read without index", {0x1C, 0x02, 0x00}, kBadRequest},
        {"delete without index", {0x1C, 0x03, 0x00, 1}, kBadRequest},
        {"unmark without index", {0x1C, 0x05, 0x00}, kBadRequest},
        {"count, empty", kCountRequest, {0x1C, 0x04, 0x10, 0, 0, 0, 0}},
        {"read, empty", indexRequest(2, wire::INDEX_OLDEST), {0x1C, 0x02, 0x11}},
        {"delete, empty", indexRequest(3, 0), {0x1C, 0x03, 0x11}},
        {"unmark, empty", indexRequest(5, wire::INDEX_OLDEST), {0x1C, 0x05, 0x11}},
        {"send without argument", {0x1C, 0x01, 0x00}, {0x1C, 0x01, 0x11}},
    };
    for (const Case& k : cases)
        EXPECT_EQ(c.request(k.request), k.reply) << k.what;

    appendRecords(1, 0x61);
    Bytes newest = c.request(indexRequest(2, 0));
    ASSERT_EQ(newest.size(), wire::READ_REPLY_SIZE);
    EXPECT_EQ((Bytes(newest.begin(), newest.begin() + 5)), (Bytes{0x1C, 0x02, 0x10, 2, 0x61}));
    EXPECT_EQ(newest[4 + 40], 0); // zero-padded after the payload
    EXPECT_EQ(c.request(indexRequest(2, wire::INDEX_OLDEST)), newest);
    EXPECT_EQ(c.request(indexRequest(2, 1)), (Bytes{0x1C, 0x02, 0x11})); // index == count

    appendRecords(2, 0x62); // 61 (oldest), 62, 63
    EXPECT_EQ(c.request(kCountRequest), (Bytes{0x1C, 0x04, 0x10, 3, 0, 0, 0}));
    EXPECT_EQ(c.request(indexRequest(5, 1)), (Bytes{0x1C, 0x05, 0x10}));
    Bytes unmarked = c.request(indexRequest(2, 1));
    ASSERT_EQ(unmarked.size(), wire::READ_REPLY_SIZE);
    EXPECT_EQ(unmarked[3], 1);
    EXPECT_EQ(unmarked[4], 0x62);
    EXPECT_EQ(c.request(indexRequest(3, wire::INDEX_OLDEST)), (Bytes{0x1C, 0x03, 0x10}));
    EXPECT_EQ(c.request(indexRequest(2, wire::INDEX_OLDEST))[4], 0x62);
    EXPECT_EQ(archive.count(), 2u);
}

TEST_F(ServerTest, AnotherHostMaySendButNotReadDeleteCountOrUnmark) {
    appendRecords(2, 0x41);
    startServer();
    Client other;
    ASSERT_TRUE(other.connect(port, "127.0.0.2"));
    EXPECT_EQ(other.request(indexRequest(2, 0)), kBadRequest);
    EXPECT_EQ(other.request(indexRequest(3, wire::INDEX_OLDEST)), kBadRequest);
    EXPECT_EQ(other.request(kCountRequest), kBadRequest);
    EXPECT_EQ(other.request(indexRequest(5, 0)), kBadRequest);
    // The SMS service is not open: a send is answered at once, failed, with
    // no gateway pass driven.
    EXPECT_EQ(other.request(sendRequest(smsBody("601", "hello"))), (Bytes{0x1C, 0x01, 0x11}));
    EXPECT_EQ(archive.count(), 2u);

    Client local;
    ASSERT_TRUE(local.connect(port, "127.0.0.1"));
    EXPECT_EQ(local.request(kCountRequest), (Bytes{0x1C, 0x04, 0x10, 2, 0, 0, 0}));
    EXPECT_EQ(local.request(indexRequest(3, 0)), (Bytes{0x1C, 0x03, 0x10}));
    EXPECT_EQ(archive.count(), 1u);
}

TEST_F(ServerTest, ZeroAddressPermitsEveryClient) {
    appendRecords(2, 0x41);
    server->setReaderAddress("0.0.0.0");
    startServer();
    Client other;
    ASSERT_TRUE(other.connect(port, "127.0.0.2"));
    EXPECT_EQ(other.request(kCountRequest), (Bytes{0x1C, 0x04, 0x10, 2, 0, 0, 0}));
    EXPECT_EQ(other.request(indexRequest(2, wire::INDEX_OLDEST)).size(), wire::READ_REPLY_SIZE);
    EXPECT_EQ(other.request(indexRequest(3, wire::INDEX_OLDEST)), (Bytes{0x1C, 0x03, 0x10}));
    EXPECT_EQ(archive.count(), 1u);
}

// On a dual-stack server an IPv4 client is still its dotted address, while
// an IPv6 client matches no IPv4 reader (::1 is not taken for 127.0.0.1) and
// reads only when every client may.
TEST_F(ServerTest, Ipv6ClientMaySendButReadsOnlyWhenEveryClientMay) {
    if (!tgtest::ipv6LoopbackUsable())
        GTEST_SKIP() << tgtest::kNoIpv6Loopback;
    appendRecords(2, 0x41);
    server->dualStack = true;
    startServer();
    Client v6;
    ASSERT_TRUE(v6.connectTo(tgtest::ipv6Loopback(port)));
    EXPECT_EQ(v6.request(kCountRequest), kBadRequest);
    EXPECT_EQ(v6.request(indexRequest(2, wire::INDEX_OLDEST)), kBadRequest);
    EXPECT_EQ(v6.request(indexRequest(3, wire::INDEX_OLDEST)), kBadRequest);
    EXPECT_EQ(v6.request(sendRequest(smsBody("601", "hello"))), (Bytes{0x1C, 0x01, 0x11}));
    Client v4;
    ASSERT_TRUE(v4.connect(port));
    EXPECT_EQ(v4.request(kCountRequest), (Bytes{0x1C, 0x04, 0x10, 2, 0, 0, 0}));
    EXPECT_EQ(archive.count(), 2u);

    server->setReaderAddress("0.0.0.0");
    EXPECT_EQ(v6.request(kCountRequest), (Bytes{0x1C, 0x04, 0x10, 2, 0, 0, 0}));
    EXPECT_EQ(v6.request(indexRequest(3, wire::INDEX_OLDEST)), (Bytes{0x1C, 0x03, 0x10}));
    EXPECT_EQ(archive.count(), 1u);

    // The log names each client by the address it came from.
    std::vector<std::string> connected;
    MSOCKNOTIFY record;
    while (connected.size() < 2 && nextNotify(&record, NOTIFY_CLIENT_CONNECTED)) {
        char line[LOG_LINE_SIZE];
        ASSERT_TRUE(formatLogLine(record, line, sizeof line));
        connected.push_back(cp1250::toUtf8(line));
    }
    ASSERT_EQ(connected.size(), 2u);
    EXPECT_EQ(connected[0].rfind("Klient připojen : ::1, ", 0), 0u) << connected[0];
    EXPECT_EQ(connected[1].rfind("Klient připojen : 127.0.0.1, ", 0), 0u) << connected[1];
}

TEST_F(ServerTest, ReaderSettingThatIsNoAddressPermitsNobody) {
    for (const char* setting : {"", "127.0.0.1 ", "localhost", "127.000.000.001"}) {
        server->setReaderAddress(setting);
        startServer();
        Client c;
        ASSERT_TRUE(c.connect(port, "127.0.0.1"));
        EXPECT_EQ(c.request(kCountRequest), kBadRequest) << '"' << setting << '"';
        c.close();
        stopServer();
        ASSERT_TRUE(server->waitConnectionsEnded(kLongWaitMs));
    }
}

TEST_F(ServerTest, ReaderAddressIsCutToItsField) {
    std::string longText = "127.0.0.1" + std::string(100, ' ');
    server->setReaderAddress(longText.c_str());
    EXPECT_EQ(std::strlen(server->readerAddress), READER_ADDRESS_SIZE - 1);
    server->setReaderAddress(nullptr);
    EXPECT_STREQ(server->readerAddress, "");
}

// Both requests wait in the service's queue at the same time; the gateway
// sends the one, refuses the other three times; each client gets its own.
TEST_F(ServerTest, TwoClientsSendingAtOnceEachGetTheirOwnOutcome) {
    openService();
    startServer();
    Client a, b;
    ASSERT_TRUE(a.connect(port));
    ASSERT_TRUE(b.connect(port, "127.0.0.2"));
    const Bytes bodyA = smsBody("601111111", "first"), bodyB = smsBody("602222222", "second");
    ASSERT_TRUE(a.sendBytes(sendRequest(bodyA)));
    ASSERT_TRUE(b.sendBytes(sendRequest(bodyB)));
    ASSERT_TRUE(waitUntil([&] { return queued() == 2; }));
    EXPECT_EQ(server->clients(), 2u);

    Bytes replyA, replyB;
    std::thread readers([&] {
        replyA = a.receive();
        replyB = b.receive();
    });
    int rounds = 0;
    while (rounds++ < 20 && (queued() > 0 || service.current != nullptr || rounds == 1)) {
        com.takeSent();
        com.passSilence(); // takes up a request and sends it
        std::vector<Bytes> out = com.takeSent();
        if (out.empty())
            continue;
        ASSERT_EQ(out[0][0], 0x22);
        bool isA = Bytes(out[0].begin() + 1, out[0].end()) == bodyA;
        com.passFrame(kTaken);
        com.passSilence(); // status query
        com.passFrame(gatewayStatus(isA ? 3 : 0));
    }
    com.passSilence(); // B's fourth need to send: it fails
    readers.join();
    EXPECT_EQ(replyA, (Bytes{0x1C, 0x01, 0x10}));
    EXPECT_EQ(replyB, (Bytes{0x1C, 0x01, 0x11}));
    EXPECT_EQ(queued(), 0u);
    EXPECT_EQ(service.current, nullptr);
    // The connections go on serving.
    EXPECT_EQ(a.request(kCountRequest).size(), wire::COUNT_REPLY_SIZE);
    EXPECT_EQ(b.request(kCountRequest), kBadRequest);
}

// A connection waiting for a send outcome is not ended by stopping the server;
// closing the SMS service reports 0, the reply cannot go out, and it ends.
TEST_F(ServerTest, StoppingTheServerWhileAClientWaitsForASendOutcome) {
    openService();
    startServer();
    Client waiting, idle;
    ASSERT_TRUE(waiting.connect(port));
    ASSERT_TRUE(idle.connect(port));
    ASSERT_TRUE(waiting.sendBytes(sendRequest(smsBody("603", "stop me"))));
    ASSERT_TRUE(waitUntil([&] { return queued() == 1; }));
    ASSERT_TRUE(waitUntil([&] { return server->clients() == 2; }));

    stopServer();
    // The idle one ends with its socket; the waiting one stays.
    ASSERT_TRUE(waitUntil([&] { return server->clients() == 1; }));
    EXPECT_EQ(idle.receive(), Bytes{});
    EXPECT_EQ(server->connections(), 1u);

    service.close();
    ASSERT_TRUE(server->waitConnectionsEnded(kLongWaitMs));
    EXPECT_EQ(server->clients(), 0u);
    EXPECT_EQ(waiting.receive(), Bytes{}); // closed without a reply

    // The send's log line comes after its socket was closed, and still names
    // the client as it connected, not 0.0.0.0, 0.
    MSOCKNOTIFY record;
    ASSERT_TRUE(nextNotify(&record, NOTIFY_SEND_SMS));
    EXPECT_EQ(record.peerAddress.addrNet, addressOf("127.0.0.1"));
    EXPECT_EQ(record.peerAddress.portNet, waiting.localPortNet());
    EXPECT_EQ(plat::netToHost16(record.localAddress.portNet), port);
}

// A body the gateway cannot take is answered failed at once and never
// queued; the connection goes on.
TEST_F(ServerTest, MalformedSendBodyIsRefusedWithoutReachingTheGateway) {
    openService();
    startServer();
    Client c;
    ASSERT_TRUE(c.connect(port));
    Bytes junk = {0x1C, 0x01, 0x00, 'n', 'o', 'p', 'e'};
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(c.request(junk), (Bytes{0x1C, 0x01, 0x11}));
    EXPECT_EQ(queued(), 0u);
    EXPECT_EQ(service.current, nullptr);
    EXPECT_EQ(com.takeSent(), std::vector<Bytes>{});
    EXPECT_EQ(c.request(kCountRequest).size(), wire::COUNT_REPLY_SIZE);
}

TEST_F(ServerTest, RestartedServerServesAgain) {
    startServer();
    {
        Client c;
        ASSERT_TRUE(c.connect(port));
        EXPECT_EQ(c.request(kCountRequest).size(), wire::COUNT_REPLY_SIZE);
    }
    stopServer();
    startServer();
    Client c;
    ASSERT_TRUE(c.connect(port));
    EXPECT_EQ(c.request(kCountRequest).size(), wire::COUNT_REPLY_SIZE);
}

// The log of one session: connect, one line per served request with the
// client's address and port (none for a bad request), disconnect when the
// client closes its side.
TEST_F(ServerTest, NotificationsOfOneSession) {
    appendRecords(2, 0x41);
    openService();
    startServer();
    uint16_t clientPort = 0;
    {
        Client c;
        ASSERT_TRUE(c.connect(port));
        clientPort = c.localPortNet();
        EXPECT_EQ(c.request({0x1C, 0x09, 0}), kBadRequest);
        EXPECT_EQ(c.request(indexRequest(2, 0)).size(), wire::READ_REPLY_SIZE);
        EXPECT_EQ(c.request(kCountRequest).size(), wire::COUNT_REPLY_SIZE);
        EXPECT_EQ(c.request(indexRequest(5, 0)).size(), 3u);
        EXPECT_EQ(c.request(indexRequest(3, 0)).size(), 3u);
        EXPECT_EQ(c.request({0x1C, 0x01, 0}), (Bytes{0x1C, 0x01, 0x11}));
    }
    MSOCKNOTIFY record;
    ASSERT_TRUE(nextNotify(&record, NOTIFY_CLIENT_DISCONNECTED));
    std::vector<uint32_t> kinds;
    for (const MSOCKNOTIFY& n : seen) {
        if (n.kind < NOTIFY_CLIENT_CONNECTED)
            continue;
        kinds.push_back(n.kind);
        if (n.kind == NOTIFY_CLIENT_DISCONNECTED) {
            EXPECT_EQ(n.peerAddress.addrNet, 0u);
        } else {
            EXPECT_EQ(n.peerAddress.portNet, clientPort) << n.kind;
            EXPECT_EQ(n.peerAddress.addrNet, addressOf("127.0.0.1")) << n.kind;
            EXPECT_EQ(plat::netToHost16(n.localAddress.portNet), port) << n.kind;
        }
    }
    EXPECT_EQ(kinds,
              (std::vector<uint32_t>{NOTIFY_CLIENT_CONNECTED, NOTIFY_READ_SMS, NOTIFY_READ_COUNT,
                                     NOTIFY_UNMARK_SMS, NOTIFY_DELETE_SMS, NOTIFY_SEND_SMS,
                                     NOTIFY_SMS_REFUSED, NOTIFY_CLIENT_DISCONNECTED}));
    EXPECT_TRUE(waitUntil([&] { return server->clients() == 0; }));
}

// Routine reads are logged one by one only up to a few a second and while
// the log keeps up (its queue not half full of routine lines); the rest are
// counted into one summary line per second and at the end. The client's
// other lines all come, and the queue stays within its fixed size however
// many requests there are.
TEST_F(ServerTest, RoutineReadsBeyondAFewASecondOrBehindAFullLogAreSummarised) {
    appendRecords(1, 0x41);
    startServer();
    for (const bool full : {false, true}) {
        SCOPED_TRACE(full ? "log behind" : "log keeping up");
        const plat::SockAddr16 none = {};
        while (full && postRoutineWith(NOTIFY_READ_COUNT, none, none)) {
        }
        constexpr int kReads = 3000;
        uint16_t clientPort = 0;
        const uint64_t start = plat::monotonicMs();
        {
            Client c;
            ASSERT_TRUE(c.connect(port));
            clientPort = c.localPortNet();
            for (int i = 0; i < kReads; ++i)
                ASSERT_GT(c.request(i % 3 == 0 ? indexRequest(2, 0) : kCountRequest).size(), 3u);
            EXPECT_EQ(c.request(indexRequest(5, 0)), (Bytes{0x1C, 0x05, 0x10})); // unmark: kept
            EXPECT_LE(queuedNotifies(), size_t(4096));
        }
        const uint64_t seconds = (plat::monotonicMs() - start) / 1000 + 1;
        seen.clear();
        MSOCKNOTIFY record;
        ASSERT_TRUE(nextNotify(&record, NOTIFY_CLIENT_DISCONNECTED));
        uint64_t summarised = 0, single = 0;
        int connected = 0, unmarked = 0;
        for (const MSOCKNOTIFY& n : seen) {
            const bool ours = n.peerAddress.portNet == clientPort;
            connected += n.kind == NOTIFY_CLIENT_CONNECTED && ours;
            unmarked += n.kind == NOTIFY_UNMARK_SMS && ours;
            single += (n.kind == NOTIFY_READ_COUNT || n.kind == NOTIFY_READ_SMS) && ours;
            if (n.kind == NOTIFY_REQUESTS_SUMMARY) {
                EXPECT_TRUE(ours);
                summarised += n.code;
            }
        }
        EXPECT_EQ(connected, 1);
        EXPECT_EQ(unmarked, 1);
        EXPECT_EQ(single + summarised, uint64_t(kReads)) << "every read logged or counted once";
        EXPECT_LE(single, full ? 0u : LOG_ROUTINE_LINES * seconds);
    }
}

// Bytes beyond one receive are taken as a further message: two replies.
TEST_F(ServerTest, OverlongRequestIsAnsweredAsTwoMessages) {
    startServer();
    Client c;
    ASSERT_TRUE(c.connect(port));
    Bytes request(wire::MAX_REQUEST + 10, 0x55);
    request[0] = 0x1C;
    request[1] = 0x04;
    ASSERT_TRUE(c.sendBytes(request));
    Bytes replies;
    ASSERT_TRUE(waitUntil([&] {
        Bytes more = c.receive();
        replies.insert(replies.end(), more.begin(), more.end());
        return more.empty() || replies.size() >= wire::COUNT_REPLY_SIZE + 3;
    }));
    EXPECT_EQ(replies, (Bytes{0x1C, 0x04, 0x10, 0, 0, 0, 0, 0x1C, 0x12, 0x12}));
    EXPECT_EQ(c.request(kCountRequest).size(), wire::COUNT_REPLY_SIZE);
}

} // namespace
