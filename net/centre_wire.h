// Messages between the administrator's network client and the centre, over
// TCP. No length field and no delimiter: one request is one send, read by the
// centre with one receive of at most 192 bytes; one reply is one send, read by
// the client with one receive of at most 256 bytes. Strictly lock-step.
//
// Request: 1C, opcode, 0, argument...
// Reply:   1C, opcode, status, result... (the centre answers in the request's
//          buffer, so bytes 0 and 1 repeat the request's).
// Bad request: 1C 12 12. Integers are 32-bit little-endian.
#pragma once
#include <cstddef>
#include <cstdint>

#include "util/le_bytes.h"

namespace wire {

constexpr uint8_t CENTRE_MARKER = 0x1C;

constexpr uint8_t OP_SEND_SMS = 1;
constexpr uint8_t OP_READ_SMS = 2;
constexpr uint8_t OP_DELETE_SMS = 3;
constexpr uint8_t OP_READ_COUNT = 4;
constexpr uint8_t OP_UNMARK_SMS = 5;

constexpr uint8_t STATUS_DONE = 0x10;
constexpr uint8_t STATUS_FAILED = 0x11;
constexpr uint8_t STATUS_BAD_REQUEST = 0x12;

// Index of an archived SMS: 0 is the newest, this value the oldest.
constexpr uint32_t INDEX_OLDEST = 0xFFFFFFFFu;

constexpr size_t HEADER_SIZE = 3;
constexpr size_t INDEX_REQUEST_SIZE = 7; // header + index
constexpr size_t MAX_REQUEST = 192;      // the centre's single receive
constexpr size_t MAX_REPLY = 256;        // the client's single receive
constexpr size_t ARCHIVE_RECORD_SIZE = 192;
constexpr size_t READ_REPLY_SIZE = HEADER_SIZE + ARCHIVE_RECORD_SIZE; // 195
constexpr size_t COUNT_REPLY_SIZE = 7;
// Longest send argument that still fits the centre's one receive; a longer
// request would be split and throw the dialogue out of step.
constexpr size_t MAX_SEND_ARGUMENT = MAX_REQUEST - HEADER_SIZE; // 189
// Minimum bytes of a read reply the client accepts (header, mark, 2 bytes).
constexpr size_t MIN_READ_REPLY = 6;

constexpr uint8_t BAD_REQUEST_REPLY[3] = {CENTRE_MARKER, STATUS_BAD_REQUEST, STATUS_BAD_REQUEST};

// Indexes and counts are little-endian 32-bit.
using le::get32;
using le::put32;

// ---- Client side ----

// Send-SMS request: header + body. A body longer than MAX_SEND_ARGUMENT goes
// out without argument (the centre then answers STATUS_FAILED). out holds
// MAX_REQUEST bytes; returns the request length.
size_t buildSendRequest(const uint8_t* body, size_t length, uint8_t* out);
// Read, delete or unmark request with an index: 7 bytes.
size_t buildIndexRequest(uint8_t opcode, uint32_t index, uint8_t* out);
// Count request: 3 bytes.
size_t buildCountRequest(uint8_t* out);

// Reply checks as the administrator makes them.
bool sendReplyOk(const uint8_t* reply, size_t length);   // >= 3 bytes, status 0x10
bool readReplyOk(const uint8_t* reply, size_t length);   // >= 6 bytes, 1C 02 10
bool deleteReplyOk(const uint8_t* reply, size_t length); // >= 3 bytes, 1C 03 10
bool unmarkReplyOk(const uint8_t* reply, size_t length); // >= 3 bytes, 1C 05 10
// 7 bytes 1C 04 10 + count.
bool countReplyOk(const uint8_t* reply, size_t length, uint32_t* count);

// ---- Centre side ----

enum class Request : uint8_t {
    BadRequest, // answer BAD_REQUEST_REPLY
    SendSms,    // argument: bytes 3.. (may be empty: answer STATUS_FAILED)
    ReadSms,    // index at bytes 3..6
    DeleteSms,
    ReadCount,
    UnmarkSms,
};

// Classifies a received request by the bad-request rules: under 3 bytes, a
// first byte other than 1C, an unknown opcode, an index request too short for
// its index, and opcodes 2..5 from a client that is not the permitted reader.
Request classifyRequest(const uint8_t* request, size_t length, bool permittedReader);

// Writes the status into a reply built in the request's buffer; returns 3.
size_t finishReply(uint8_t* buffer, uint8_t status);
// Writes the bad-request reply; returns 3.
size_t writeBadRequest(uint8_t* buffer);

} // namespace wire
