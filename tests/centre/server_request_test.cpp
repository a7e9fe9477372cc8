// The request handling of one connection, without sockets: classification,
// replies built in the request's buffer, archive operations, send outcomes,
// the log kind of each served request, and the reader-address rule.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "centre/notify_kinds.h"
#include "centre/request_handler.h"
#include "net/ipv4.h"
#include "net/msocket.h"
#include "tests/centre/memory_archive.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Keeps a copy of each body before it answers with the preset outcome, so an empty list proves
// that nothing was handed on, whatever the reply said.
struct FakeSender : SendHook {
    uint8_t sendSms(const uint8_t* body, uint32_t length) override {
        bodies.emplace_back(body, body + length);
        return outcome;
    }
    uint8_t outcome = 1;
    std::vector<Bytes> bodies;
};

// The reply cut to its reported length, with the log kind; kind 0 means the request is not logged.
struct Reply {
    Bytes bytes;
    uint32_t kind;
};

class RequestTest : public ::testing::Test {
protected:
    // The request and its reply share one buffer, as the handler builds the reply in place. The
    // copy has no bounds check, so a test's request must fit in REQUEST_BUFFER_SIZE.
    Reply handle(const Bytes& request, bool permitted = true) {
        uint8_t buffer[REQUEST_BUFFER_SIZE];
        // The filler makes bytes the handler counts in the reply but never writes show up as 0xCC
        // instead of a plausible zero.
        std::memset(buffer, 0xCC, sizeof buffer);
        std::copy(request.begin(), request.end(), buffer);
        RequestResult r = handleRequest(buffer, request.size(), permitted, archive, sender);
        // Checked for each request of these tests: a reply has at least its three header bytes and
        // is no longer than a read reply.
        EXPECT_GE(r.replyLength, 3u);
        EXPECT_LE(r.replyLength, wire::READ_REPLY_SIZE);
        return {Bytes(buffer, buffer + r.replyLength), r.notifyKind};
    }
    // Seven bytes are the three of the header and four of the index.
    static Bytes indexRequest(uint8_t opcode, uint32_t index) {
        Bytes b(7);
        wire::buildIndexRequest(opcode, index, b.data());
        return b;
    }

    MemoryArchive archive;
    FakeSender sender;
};

const Bytes kBad = {0x1C, 0x12, 0x12};

// No send appears among the refused clients, because sending does not depend on permission. The
// permission cases are otherwise well formed, so only the flag can be what refuses them.
TEST_F(RequestTest, MalformedAndRefusedRequestsGetTheBadRequestReplyAndTouchNothing) {
    struct Case {
        const char* what;
        Bytes request;
        bool permitted;
    } cases[] = {
        {"empty", {}, true},
        {"one byte", {0x1C}, true},
        {"two bytes", {0x1C, 0x04}, true},
        {"wrong marker", {0x1D, 0x04, 0x00}, true},
        {"zero marker", {0x00, 0x01, 0x00, 'x', 0}, true},
        {"opcode 0", {0x1C, 0x00, 0x00}, true},
        {"opcode 6", {0x1C, 0x06, 0x00, 0, 0, 0, 0}, true},
        {"opcode FF", {0x1C, 0xFF, 0x00}, true},
        {"read without index", {0x1C, 0x02, 0x00}, true},
        {"read with 3 index bytes", {0x1C, 0x02, 0x00, 0, 0, 0}, true},
        {"delete without index", {0x1C, 0x03, 0x00}, true},
        {"unmark without index", {0x1C, 0x05, 0x00, 0xFF}, true},
        {"read, not permitted", {0x1C, 0x02, 0x00, 0, 0, 0, 0}, false},
        {"delete, not permitted", {0x1C, 0x03, 0x00, 0, 0, 0, 0}, false},
        {"count, not permitted", {0x1C, 0x04, 0x00}, false},
        {"unmark, not permitted", {0x1C, 0x05, 0x00, 0, 0, 0, 0}, false},
    };
    // One record is present, so a delete or unmark that slipped through would have something to
    // change.
    archive.add(0x41);
    for (const Case& c : cases) {
        Reply r = handle(c.request, c.permitted);
        EXPECT_EQ(r.bytes, kBad) << c.what;
        EXPECT_EQ(r.kind, 0u) << c.what;
    }
    // Stronger than an unchanged record: the archive was not even asked.
    EXPECT_EQ(archive.calls, 0);
    EXPECT_EQ(archive.records.size(), 1u);
    EXPECT_TRUE(sender.bodies.empty());
}

// The opcode is a valid send and the body is all zeros, which at a normal length would get the
// failed reply 1C 01 11. Getting 1C 12 12 instead shows that the length is checked before the
// opcode is served.
TEST_F(RequestTest, MoreThanOneReceiveCanHoldIsRefused) {
    Bytes request(wire::MAX_REQUEST + 1, 0);
    request[0] = 0x1C;
    request[1] = wire::OP_SEND_SMS;
    EXPECT_EQ(handle(request).bytes, kBad);
    EXPECT_TRUE(sender.bodies.empty());
}

TEST_F(RequestTest, SendHandsTheArgumentUnchangedAndAnswersTheOutcome) {
    Bytes body = {'6', '0', '1', 0, 'A', 0x9A, 0};
    Bytes request(3 + body.size());
    request[0] = 0x1C;
    request[1] = 0x01;
    // The third request byte is arbitrary here: it must neither matter to the handler nor show up
    // in the reply, whose third byte is the result.
    request[2] = 0x37;
    std::copy(body.begin(), body.end(), request.begin() + 3);

    Reply sent = handle(request, false); // any client may send
    EXPECT_EQ(sent.bytes, (Bytes{0x1C, 0x01, 0x10}));
    EXPECT_EQ(sent.kind, uint32_t(NOTIFY_SEND_SMS));
    sender.outcome = 0;
    EXPECT_EQ(handle(request).bytes, (Bytes{0x1C, 0x01, 0x11}));
    ASSERT_EQ(sender.bodies.size(), 2u);
    EXPECT_EQ(sender.bodies[0], body);

    // The longest body the gateway takes (15-character number, 161-character
    // text with any bytes but 0) goes out whole.
    Bytes longest = {0x1C, 0x01, 0x00};
    const std::string number = "+*#012345678901";
    longest.insert(longest.end(), number.begin(), number.end());
    longest.push_back(0);
    // Gives the bytes 1 to 161 (0xA1), so the text includes control characters and values above
    // 0x7F but no early terminator.
    for (int i = 0; i < 161; ++i)
        longest.push_back(uint8_t(1 + i));
    longest.push_back(0);
    sender.outcome = 1;
    EXPECT_EQ(handle(longest).bytes, (Bytes{0x1C, 0x01, 0x10}));
    EXPECT_EQ(sender.bodies.back(), Bytes(longest.begin() + 3, longest.end()));
}

// A body the gateway cannot take is refused at once with the failed reply
// and never handed on, where it would hold the gateway for three sends.
TEST_F(RequestTest, MalformedSendBodyFailsAtOnceWithoutSending) {
    const std::string text161(161, 't');
    struct Case {
        const char* what;
        // The literals with inner zeros pass their length explicitly, since a plain string
        // constructor would stop at the first one. For example "601\0hi" is 6 bytes: three digits,
        // the 0 and two letters.
        std::string body; // as bytes, NULs included
    } cases[] = {
        {"no terminator at all", "601"},
        {"number only", std::string("601\0", 4)},
        {"text without its 0", std::string("601\0hi", 6)},
        {"bytes after the text's 0", std::string("601\0hi\0x", 8)},
        {"two texts", std::string("601\0hi\0yo\0", 10)},
        {"empty number", std::string("\0hi\0", 4)},
        {"letters in the number", std::string("60a1\0hi\0", 8)},
        {"space in the number", std::string("601 2\0hi\0", 9)},
        {"16-character number", std::string(16, '1') + std::string("\0hi\0", 4)},
        {"162-character text", std::string("601\0", 4) + text161 + "x" + std::string(1, '\0')},
        {"only zeros", std::string(5, '\0')},
    };
    for (const Case& c : cases) {
        Bytes request = {0x1C, 0x01, 0x00};
        request.insert(request.end(), c.body.begin(), c.body.end());
        Reply r = handle(request);
        // The header is valid, so the failure is reported as a send's own result and logged as a
        // send, unlike a bad request with kind 0.
        EXPECT_EQ(r.bytes, (Bytes{0x1C, 0x01, 0x11})) << c.what;
        EXPECT_EQ(r.kind, uint32_t(NOTIFY_SEND_SMS)) << c.what;
    }
    EXPECT_TRUE(sender.bodies.empty());
    // The edges that are well formed: an empty text, a 161-character one.
    for (const std::string& body :
         {std::string("601\0\0", 5), std::string("601\0", 4) + text161 + std::string(1, '\0')}) {
        Bytes request = {0x1C, 0x01, 0x00};
        request.insert(request.end(), body.begin(), body.end());
        EXPECT_EQ(handle(request).bytes, (Bytes{0x1C, 0x01, 0x10})) << body.size();
    }
    EXPECT_EQ(sender.bodies.size(), 2u);
}

// Three bytes make a complete header, so this is a failed send and not a bad request.
TEST_F(RequestTest, SendWithoutArgumentFailsWithoutSending) {
    Reply r = handle({0x1C, 0x01, 0x00});
    EXPECT_EQ(r.bytes, (Bytes{0x1C, 0x01, 0x11}));
    EXPECT_EQ(r.kind, uint32_t(NOTIFY_SEND_SMS));
    EXPECT_TRUE(sender.bodies.empty());
}

TEST_F(RequestTest, CountOnEmptyAndFilledArchive) {
    Reply empty = handle({0x1C, 0x04, 0x00});
    EXPECT_EQ(empty.bytes, (Bytes{0x1C, 0x04, 0x10, 0, 0, 0, 0}));
    EXPECT_EQ(empty.kind, uint32_t(NOTIFY_READ_COUNT));
    // 258 is 0x0102, which fills two bytes of the count; the reply carries it low byte first, as
    // 2, 1, 0, 0.
    for (int i = 0; i < 258; ++i)
        archive.add(uint8_t(i));
    // Extra bytes after the header are ignored.
    EXPECT_EQ(handle({0x1C, 0x04, 0x00, 9, 9}).bytes, (Bytes{0x1C, 0x04, 0x10, 2, 1, 0, 0}));
}

// Index 0 is the newest record and count - 1 the oldest; INDEX_OLDEST reaches the oldest without
// knowing the count.
TEST_F(RequestTest, ReadAddressesFromTheNewestEndAndOldest) {
    archive.add(0xA1);
    Reply newest = handle(indexRequest(2, 0));
    Reply oldest = handle(indexRequest(2, wire::INDEX_OLDEST));
    ASSERT_EQ(newest.bytes.size(), wire::READ_REPLY_SIZE);
    EXPECT_EQ(newest.kind, uint32_t(NOTIFY_READ_SMS));
    // With a single record both ways of addressing must give the same reply. Its fourth byte is
    // the record's mark, 2 when added, and the payload follows.
    EXPECT_EQ(newest.bytes, oldest.bytes);
    EXPECT_EQ((Bytes(newest.bytes.begin(), newest.bytes.begin() + 5)),
              (Bytes{0x1C, 0x02, 0x10, 2, 0xA1}));

    archive.add(0xB2);
    archive.add(0xC3);
    // The records are now A1, B2, C3 from oldest to newest, so index 2 gives A1 and index 0 gives
    // C3.
    EXPECT_EQ(handle(indexRequest(2, 2)).bytes[4], 0xA1);
    EXPECT_EQ(handle(indexRequest(2, 0)).bytes[4], 0xC3);
    EXPECT_EQ(handle(indexRequest(2, wire::INDEX_OLDEST)).bytes[4], 0xA1);

    Reply past = handle(indexRequest(2, 3)); // index == count
    EXPECT_EQ(past.bytes, (Bytes{0x1C, 0x02, 0x11}));
    EXPECT_EQ(past.kind, uint32_t(NOTIFY_READ_SMS));
    // A very large index must fail as past the end, not wrap round to a record or be taken for the
    // oldest.
    EXPECT_EQ(handle(indexRequest(2, 0xFFFFFFFEu)).bytes, (Bytes{0x1C, 0x02, 0x11}));
}

// Delete and unmark use the same addressing as read, and an archive without a matching record
// gives the failed result.
TEST_F(RequestTest, DeleteAndUnmark) {
    Reply none = handle(indexRequest(3, wire::INDEX_OLDEST));
    EXPECT_EQ(none.bytes, (Bytes{0x1C, 0x03, 0x11}));
    EXPECT_EQ(none.kind, uint32_t(NOTIFY_DELETE_SMS));
    EXPECT_EQ(handle(indexRequest(5, 0)).bytes, (Bytes{0x1C, 0x05, 0x11}));

    archive.add(0xA1);
    archive.add(0xB2);
    archive.add(0xC3);
    // Index 1 of A1, B2, C3 is B2, the middle record, so counting from the wrong end would not
    // show here; the deletes below tell the ends apart.
    Reply unmarked = handle(indexRequest(5, 1));
    EXPECT_EQ(unmarked.bytes, (Bytes{0x1C, 0x05, 0x10}));
    EXPECT_EQ(unmarked.kind, uint32_t(NOTIFY_UNMARK_SMS));
    Reply b = handle(indexRequest(2, 1));
    EXPECT_EQ(b.bytes[3], 1); // mark cleared, payload kept
    EXPECT_EQ(b.bytes[4], 0xB2);

    // Removing B2 leaves A1 and C3, and the oldest of those, A1, goes next. Indexes count the
    // records that remain, so with only C3 left index 1 equals the count and fails.
    EXPECT_EQ(handle(indexRequest(3, 1)).bytes, (Bytes{0x1C, 0x03, 0x10}));
    EXPECT_EQ(handle(indexRequest(3, wire::INDEX_OLDEST)).bytes, (Bytes{0x1C, 0x03, 0x10}));
    ASSERT_EQ(archive.records.size(), 1u);
    // Byte 0 of a stored record is its mark, so the payload starts at byte 1.
    EXPECT_EQ(archive.records[0][1], 0xC3);
    EXPECT_EQ(handle(indexRequest(3, 1)).bytes, (Bytes{0x1C, 0x03, 0x11}));
}

TEST(ReaderAddress, WhoIsPermitted) {
    uint32_t loopback = 0, other = 0;
    ASSERT_TRUE(parseIpv4("127.0.0.1", 64, &loopback));
    ASSERT_TRUE(parseIpv4("127.0.0.2", 64, &other));
    EXPECT_TRUE(clientPermitted("127.0.0.1", 64, loopback));
    EXPECT_FALSE(clientPermitted("127.0.0.1", 64, other));
    EXPECT_TRUE(clientPermitted("0.0.0.0", 64, other));
    EXPECT_TRUE(clientPermitted("0.0.0.0", 64, loopback));
    EXPECT_FALSE(clientPermitted("", 64, loopback));
    EXPECT_FALSE(clientPermitted("127.0.0.1x", 64, loopback));
    EXPECT_FALSE(clientPermitted(nullptr, 64, loopback));
}

} // namespace
