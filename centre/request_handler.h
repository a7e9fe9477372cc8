// What a centre client connection does with one received request: classify it,
// act on the archive or hand an SMS to be sent, and build the reply in the
// request's own buffer. No sockets and no threads here, so a connection, the
// tests and the fuzz target all run the same code.
//
// The permitted reader is decided once per connection (clientPermitted) from
// the reader-address setting and the client's address as its socket reports
// it. Only a well-formed dotted IPv4 address permits anybody; 0.0.0.0 permits
// every client.
#pragma once
#include <cstddef>
#include <cstdint>

#include "net/centre_wire.h"

// Room for the largest reply (195 bytes) and for any receive (192 bytes).
constexpr size_t REQUEST_BUFFER_SIZE = 196;
static_assert(REQUEST_BUFFER_SIZE >= wire::READ_REPLY_SIZE, "read reply fits the buffer");
static_assert(REQUEST_BUFFER_SIZE >= wire::MAX_REQUEST, "one receive fits the buffer");

// The archive operations a client may ask for. Indexes count from the newest
// record (0) backwards; INDEX_OLDEST names the oldest.
class ArchiveAccess {
public:
    virtual uint32_t count() = 0;
    virtual bool read(uint32_t index, uint8_t out[wire::ARCHIVE_RECORD_SIZE]) = 0;
    virtual bool remove(uint32_t index) = 0;
    virtual bool unmark(uint32_t index) = 0;

protected:
    ~ArchiveAccess() = default;
};

// Has an SMS sent and waits for the outcome: 1 sent, 0 not.
class SendHook {
public:
    virtual uint8_t sendSms(const uint8_t* body, uint32_t length) = 0;
    // A send request's log line: kind NOTIFY_SEND_SMS as it arrives (before it
    // is checked), NOTIFY_SMS_REFUSED with the reason's string id when its
    // body is refused. body is the request's argument as received.
    virtual void logSend(uint32_t kind, uint32_t reason, const uint8_t* body, size_t length) {
        (void)kind, (void)reason, (void)body, (void)length;
    }

protected:
    ~SendHook() = default;
};

// A send body as the gateway takes it: recipient, 0, text, 0, nothing after.
// The recipient has 1 to 15 phone-number characters (digits, '+', '*', '#');
// the text has at most 161 characters and no 0 byte. Anything else would be
// handed to the gateway three times to no purpose, so it is refused at once.
constexpr size_t SMS_NUMBER_MAX = 15;
constexpr size_t SMS_TEXT_MAX = 161;
bool wellFormedSmsBody(const uint8_t* body, size_t length);
// Why a body is not well formed: the string id of the reason (IDS_SEND_BAD_...),
// 0 for a well-formed one.
uint32_t smsBodyFault(const uint8_t* body, size_t length);

struct RequestResult {
    size_t replyLength;  // bytes of the reply at the start of the buffer (always 3 or more)
    uint32_t notifyKind; // log kind of the served operation; 0 for a bad request
};

// Acts on the request in buffer[0, received) and writes the reply over it.
// buffer holds REQUEST_BUFFER_SIZE bytes. A received count above the single
// receive of wire::MAX_REQUEST is answered as a bad request.
RequestResult handleRequest(uint8_t* buffer, size_t received, bool permittedReader,
                            ArchiveAccess& archive, SendHook& sender);

// Whether a client at clientAddrNet (network order) may read, delete, count
// and unmark: the setting parses and is 0.0.0.0 or equals the client's address.
bool clientPermitted(const char* readerAddress, size_t maxLength, uint32_t clientAddrNet);
