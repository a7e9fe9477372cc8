#include "net/centre_wire.h"

#include <cstring>

namespace wire {

namespace {

void putHeader(uint8_t* out, uint8_t opcode) {
    out[0] = CENTRE_MARKER;
    out[1] = opcode;
    out[2] = 0;
}

// The length test comes first so that a short reply is refused before its bytes are read;
// minLength must therefore be at least HEADER_SIZE.
bool replyIs(const uint8_t* reply, size_t length, uint8_t opcode, size_t minLength) {
    return length >= minLength && reply[0] == CENTRE_MARKER && reply[1] == opcode &&
           reply[2] == STATUS_DONE;
}

} // namespace

size_t buildSendRequest(const uint8_t* body, size_t length, uint8_t* out) {
    putHeader(out, OP_SEND_SMS);
    // A body of 189 bytes gives a full 192-byte request; one of 190 gives just the 3-byte header.
    if (body == nullptr || length > MAX_SEND_ARGUMENT)
        length = 0;
    if (length > 0)
        std::memcpy(out + HEADER_SIZE, body, length);
    return HEADER_SIZE + length;
}

size_t buildIndexRequest(uint8_t opcode, uint32_t index, uint8_t* out) {
    putHeader(out, opcode);
    put32(out + HEADER_SIZE, index);
    return INDEX_REQUEST_SIZE;
}

size_t buildCountRequest(uint8_t* out) {
    putHeader(out, OP_READ_COUNT);
    return HEADER_SIZE;
}

bool sendReplyOk(const uint8_t* reply, size_t length) {
    // Only the status is looked at; fewer than 3 bytes hold none.
    return length >= HEADER_SIZE && reply[2] == STATUS_DONE;
}

bool readReplyOk(const uint8_t* reply, size_t length) {
    return replyIs(reply, length, OP_READ_SMS, MIN_READ_REPLY);
}

bool deleteReplyOk(const uint8_t* reply, size_t length) {
    return replyIs(reply, length, OP_DELETE_SMS, HEADER_SIZE);
}

bool unmarkReplyOk(const uint8_t* reply, size_t length) {
    return replyIs(reply, length, OP_UNMARK_SMS, HEADER_SIZE);
}

bool countReplyOk(const uint8_t* reply, size_t length, uint32_t* count) {
    if (!replyIs(reply, length, OP_READ_COUNT, COUNT_REPLY_SIZE))
        return false;
    *count = get32(reply + HEADER_SIZE);
    return true;
}

Request classifyRequest(const uint8_t* request, size_t length, bool permittedReader) {
    if (request == nullptr || length < HEADER_SIZE || request[0] != CENTRE_MARKER)
        return Request::BadRequest;
    uint8_t opcode = request[1];
    if (opcode == OP_SEND_SMS)
        return Request::SendSms;
    // One range test covers opcodes 2 to 5, so their values must stay consecutive.
    if (opcode < OP_READ_SMS || opcode > OP_UNMARK_SMS || !permittedReader)
        return Request::BadRequest;
    // A count request is only 3 bytes long, so it must leave before the index length test.
    if (opcode == OP_READ_COUNT)
        return Request::ReadCount;
    if (length < INDEX_REQUEST_SIZE)
        return Request::BadRequest;
    switch (opcode) {
    case OP_READ_SMS:
        return Request::ReadSms;
    case OP_DELETE_SMS:
        return Request::DeleteSms;
    // Only OP_UNMARK_SMS still gets here.
    default:
        return Request::UnmarkSms;
    }
}

// The returned length covers the header alone; a result placed after it must be added by the
// caller.
size_t finishReply(uint8_t* buffer, uint8_t status) {
    buffer[2] = status;
    return HEADER_SIZE;
}

size_t writeBadRequest(uint8_t* buffer) {
    std::memcpy(buffer, BAD_REQUEST_REPLY, sizeof BAD_REQUEST_REPLY);
    return sizeof BAD_REQUEST_REPLY;
}

} // namespace wire
