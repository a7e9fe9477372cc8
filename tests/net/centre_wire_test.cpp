#include "net/centre_wire.h"

#include <gtest/gtest.h>

#include <vector>

using namespace wire;
using Bytes = std::vector<uint8_t>;

// A body of up to 189 bytes follows the 3-byte head, giving 192 in all. From 190 on the body is
// dropped whole, not cut short, and only the head remains.
TEST(CentreWire, SendRequestCarriesBodyUpToWhatOneReceiveHolds) {
    uint8_t body[255];
    // Gives 1 to 255, all different and none zero, so a shifted, missing or truncated byte cannot
    // go unnoticed.
    for (size_t i = 0; i < sizeof body; ++i)
        body[i] = uint8_t(i + 1);
    struct Case {
        size_t bodyLength;
        size_t expected;
    } cases[] = {{0, 3}, {1, 4}, {178, 181}, {189, 192}, {190, 3}, {253, 3}, {254, 3}, {255, 3}};
    for (const Case& c : cases) {
        // One byte longer than a request may be; the 0xEE in that last place reveals a write past
        // the end.
        uint8_t out[MAX_REQUEST + 1];
        out[MAX_REQUEST] = 0xEE;
        size_t n = buildSendRequest(body, c.bodyLength, out);
        EXPECT_EQ(n, c.expected) << c.bodyLength;
        EXPECT_EQ(out[0], 0x1C);
        EXPECT_EQ(out[1], 0x01);
        EXPECT_EQ(out[2], 0x00);
        // When the body was dropped n is 3, so both ranges are empty and still compare equal.
        EXPECT_EQ(Bytes(out + 3, out + n), Bytes(body, body + (n - 3))) << c.bodyLength;
        EXPECT_EQ(out[MAX_REQUEST], 0xEE) << "wrote past the request buffer";
    }
    uint8_t out[MAX_REQUEST];
    // A null body with a nonzero length must yield the bare head, without the pointer being read.
    EXPECT_EQ(buildSendRequest(nullptr, 5, out), 3u);
}

TEST(CentreWire, IndexAndCountRequests) {
    uint8_t out[8] = {};
    ASSERT_EQ(buildIndexRequest(OP_READ_SMS, INDEX_OLDEST, out), 7u);
    EXPECT_EQ(Bytes(out, out + 7), (Bytes{0x1C, 0x02, 0x00, 0xFF, 0xFF, 0xFF, 0xFF}));
    ASSERT_EQ(buildIndexRequest(OP_DELETE_SMS, 0x01020304, out), 7u);
    EXPECT_EQ(Bytes(out, out + 7), (Bytes{0x1C, 0x03, 0x00, 0x04, 0x03, 0x02, 0x01}));
    EXPECT_EQ(get32(out + 3), 0x01020304u);
    ASSERT_EQ(buildCountRequest(out), 3u);
    EXPECT_EQ(Bytes(out, out + 3), (Bytes{0x1C, 0x04, 0x00}));
}

TEST(CentreWire, ReplyChecksLookOnlyAtWhatArrived) {
    // Every buffer is 8 bytes of which only `length` arrived; the rest is stale
    // data that would pass the check if it were read.
    struct Case {
        const char* name;
        bool (*check)(const uint8_t*, size_t);
        Bytes buffer;
        // May be less than the size of buffer. The "read 5" row holds a complete valid reply, so
        // its length alone must get it refused.
        size_t length;
        bool ok;
    } cases[] = {
        {"send done", sendReplyOk, {0x1C, 0x01, 0x10}, 3, true},
        {"send failed", sendReplyOk, {0x1C, 0x01, 0x11}, 3, false},
        {"send bad request", sendReplyOk, {0x1C, 0x12, 0x12}, 3, false},
        {"send short", sendReplyOk, {0x1C, 0x01, 0x10}, 2, false},
        {"read 6", readReplyOk, {0x1C, 0x02, 0x10, 0x02, 0x21, 0x01}, 6, true},
        {"read 5", readReplyOk, {0x1C, 0x02, 0x10, 0x02, 0x21, 0x01}, 5, false},
        {"read failed", readReplyOk, {0x1C, 0x02, 0x11, 0x02, 0x21, 0x01}, 6, false},
        {"read wrong opcode", readReplyOk, {0x1C, 0x03, 0x10, 0x02, 0x21, 0x01}, 6, false},
        {"read wrong marker", readReplyOk, {0x1D, 0x02, 0x10, 0x02, 0x21, 0x01}, 6, false},
        {"read bad request", readReplyOk, {0x1C, 0x12, 0x12, 0, 0, 0}, 6, false},
        {"delete done", deleteReplyOk, {0x1C, 0x03, 0x10}, 3, true},
        {"delete short", deleteReplyOk, {0x1C, 0x03, 0x10}, 2, false},
        {"delete other opcode", deleteReplyOk, {0x1C, 0x02, 0x10}, 3, false},
        {"delete failed", deleteReplyOk, {0x1C, 0x03, 0x11}, 3, false},
        {"unmark done", unmarkReplyOk, {0x1C, 0x05, 0x10}, 3, true},
        {"unmark bad", unmarkReplyOk, {0x1C, 0x12, 0x12}, 3, false},
    };
    for (const Case& c : cases) {
        uint8_t buffer[8] = {};
        // The copy has no bound of its own, so a new row may hold at most 8 bytes.
        std::copy(c.buffer.begin(), c.buffer.end(), buffer);
        EXPECT_EQ(c.check(buffer, c.length), c.ok) << c.name;
    }
}

TEST(CentreWire, CountReply) {
    uint8_t reply[7] = {0x1C, 0x04, 0x10, 0x2A, 0x01, 0x00, 0x00};
    uint32_t count = 0;
    ASSERT_TRUE(countReplyOk(reply, 7, &count));
    // The count is sent lowest byte first: 0x2A + 0x01 * 256 = 298, which is 0x12A.
    EXPECT_EQ(count, 0x12Au);
    // A refused reply must leave the caller's count alone; 99 cannot be mistaken for the 298 in
    // the buffer.
    count = 99;
    EXPECT_FALSE(countReplyOk(reply, 6, &count));
    EXPECT_EQ(count, 99u);
    reply[2] = STATUS_BAD_REQUEST;
    EXPECT_FALSE(countReplyOk(reply, 7, &count));
}

// A request needs at least 3 bytes, the marker 0x1C and an opcode from 1 to 5. Read, delete and
// unmark also need a full 4-byte index, and everything except send needs a permitted reader. A
// send without an argument still counts as a send here, so its body has to be judged later.
TEST(CentreWire, ClassifiesRequestsByTheBadRequestRules) {
    const Bytes index = {0xFF, 0xFF, 0xFF, 0xFF};
    // Takes 0 to 4 index bytes; more would run past the end of index. With 3 the request is 6
    // bytes long, one short of a whole one.
    auto req = [&](uint8_t marker, uint8_t op, size_t indexBytes) {
        Bytes b = {marker, op, 0x00};
        b.insert(b.end(), index.begin(), index.begin() + indexBytes);
        return b;
    };
    struct Case {
        const char* name;
        Bytes request;
        bool permitted;
        Request expected;
    } cases[] = {
        {"empty", {}, true, Request::BadRequest},
        {"two bytes", {0x1C, 0x02}, true, Request::BadRequest},
        {"wrong marker", req(0x1B, OP_READ_SMS, 4), true, Request::BadRequest},
        {"opcode 0", req(0x1C, 0, 4), true, Request::BadRequest},
        {"opcode 6", req(0x1C, 6, 4), true, Request::BadRequest},
        {"opcode 0x12", req(0x1C, 0x12, 4), true, Request::BadRequest},
        {"send without argument", req(0x1C, OP_SEND_SMS, 0), true, Request::SendSms},
        {"send from anyone", {0x1C, 0x01, 0x00, '1', 0, 'x', 0}, false, Request::SendSms},
        {"read", req(0x1C, OP_READ_SMS, 4), true, Request::ReadSms},
        {"read without index", req(0x1C, OP_READ_SMS, 0), true, Request::BadRequest},
        {"read short index", req(0x1C, OP_READ_SMS, 3), true, Request::BadRequest},
        {"read not permitted", req(0x1C, OP_READ_SMS, 4), false, Request::BadRequest},
        {"delete", req(0x1C, OP_DELETE_SMS, 4), true, Request::DeleteSms},
        {"delete short", req(0x1C, OP_DELETE_SMS, 2), true, Request::BadRequest},
        {"delete not permitted", req(0x1C, OP_DELETE_SMS, 4), false, Request::BadRequest},
        {"count", req(0x1C, OP_READ_COUNT, 0), true, Request::ReadCount},
        {"count not permitted", req(0x1C, OP_READ_COUNT, 0), false, Request::BadRequest},
        {"unmark", req(0x1C, OP_UNMARK_SMS, 4), true, Request::UnmarkSms},
        {"unmark short", req(0x1C, OP_UNMARK_SMS, 1), true, Request::BadRequest},
        {"unmark not permitted", req(0x1C, OP_UNMARK_SMS, 4), false, Request::BadRequest},
    };
    // The "empty" row passes length 0 with a pointer that may be null, so the length has to be
    // tested before any byte is read.
    for (const Case& c : cases)
        EXPECT_EQ(classifyRequest(c.request.data(), c.request.size(), c.permitted), c.expected)
            << c.name;
}

TEST(CentreWire, RepliesWrittenInTheRequestBuffer) {
    uint8_t buffer[7] = {0x1C, 0x03, 0x00, 1, 2, 3, 4};
    // Keeps the marker and opcode of the request and overwrites only the third byte with the
    // status. It must run before writeBadRequest, which replaces the opcode as well.
    EXPECT_EQ(finishReply(buffer, STATUS_FAILED), 3u);
    EXPECT_EQ(Bytes(buffer, buffer + 3), (Bytes{0x1C, 0x03, 0x11}));
    EXPECT_EQ(writeBadRequest(buffer), 3u);
    EXPECT_EQ(Bytes(buffer, buffer + 3), (Bytes{0x1C, 0x12, 0x12}));
}
