/*
 * Turns one received request into its reply within a single buffer. handleRequest has the bytes
 * classified, then acts through ArchiveAccess or SendHook and writes the reply over the request,
 * so whatever it needs from the argument must be taken out first. A send body has to pass
 * smsBodyFault before it reaches the sender. clientPermitted supplies the kind of answer that
 * handleRequest expects as permittedReader.
 */
#include "centre/request_handler.h"

#include <cstring>

#include "centre/notify_kinds.h"
#include "centre/sms_archive.h"
#include "centre/texts.h"
#include "net/ipv4.h"
#include "net/msocket.h"

static_assert(wire::ARCHIVE_RECORD_SIZE == SMS_RECORD_SIZE,
              "one record on the wire and in the file");
// Indexes from the wire go to the archive unconverted, so both sides must name the oldest record
// by the same value.
static_assert(wire::INDEX_OLDEST == INDEX_OLDEST, "one oldest index");

namespace {

RequestResult statusReply(uint8_t* buffer, bool done, uint32_t kind) {
    return {wire::finishReply(buffer, done ? wire::STATUS_DONE : wire::STATUS_FAILED), kind};
}

} // namespace

RequestResult handleRequest(uint8_t* buffer, size_t received, bool permittedReader,
                            ArchiveAccess& archive, SendHook& sender) {
    wire::Request request = received <= wire::MAX_REQUEST
                                ? wire::classifyRequest(buffer, received, permittedReader)
                                : wire::Request::BadRequest;
    uint8_t* argument = buffer + wire::HEADER_SIZE;
    switch (request) {
    case wire::Request::SendSms: {
        const size_t length = received - wire::HEADER_SIZE;
        // Logged before the check, so a refused body leaves two log lines: the request and its
        // refusal.
        sender.logSend(NOTIFY_SEND_SMS, 0, argument, length);
        if (const uint32_t fault = smsBodyFault(argument, length); fault != 0) {
            sender.logSend(NOTIFY_SMS_REFUSED, fault, argument, length);
            return statusReply(buffer, false, NOTIFY_SEND_SMS);
        }
        uint8_t sent = sender.sendSms(argument, uint32_t(length));
        return statusReply(buffer, sent != 0, NOTIFY_SEND_SMS);
    }
    case wire::Request::ReadSms: {
        // Taken out first because read puts the record over these same bytes.
        uint32_t index = wire::get32(argument);
        if (!archive.read(index, argument))
            return statusReply(buffer, false, NOTIFY_READ_SMS);
        wire::finishReply(buffer, wire::STATUS_DONE);
        return {wire::READ_REPLY_SIZE, NOTIFY_READ_SMS};
    }
    case wire::Request::DeleteSms:
        return statusReply(buffer, archive.remove(wire::get32(argument)), NOTIFY_DELETE_SMS);
    case wire::Request::ReadCount:
        wire::put32(argument, archive.count());
        wire::finishReply(buffer, wire::STATUS_DONE);
        return {wire::COUNT_REPLY_SIZE, NOTIFY_READ_COUNT};
    case wire::Request::UnmarkSms:
        return statusReply(buffer, archive.unmark(wire::get32(argument)), NOTIFY_UNMARK_SMS);
    case wire::Request::BadRequest:
        break;
    }
    return {wire::writeBadRequest(buffer), 0};
}

bool wellFormedSmsBody(const uint8_t* body, size_t length) {
    return smsBodyFault(body, length) == 0;
}

// Example: "+49", 0, "Hi", 0 has length 7; the number ends at 3, the text runs from 4 to 6, and 6
// + 1 == 7 leaves nothing behind it. An empty text passes.
uint32_t smsBodyFault(const uint8_t* body, size_t length) {
    if (body == nullptr || length == 0)
        return IDS_SEND_BAD_FORM;
    size_t pos = 0;
    bool digitsOnly = true;
    while (pos < length && body[pos] != 0) {
        const uint8_t c = body[pos];
        digitsOnly = digitsOnly && ((c >= '0' && c <= '9') || c == '+' || c == '*' || c == '#');
        ++pos;
    }
    if (pos == length)
        return IDS_SEND_BAD_FORM; // no end to the number
    if (!digitsOnly || pos == 0 || pos > SMS_NUMBER_MAX)
        return IDS_SEND_BAD_NUMBER;
    // May now equal length, when nothing follows the number's 0; the loop is then skipped and the
    // form refused.
    const size_t textStart = ++pos;
    while (pos < length && body[pos] != 0)
        ++pos;
    if (pos == length || pos + 1 != length)
        return IDS_SEND_BAD_FORM; // no end to the text, or bytes after it
    return pos - textStart > SMS_TEXT_MAX ? uint32_t(IDS_SEND_BAD_TEXT) : 0u;
}

bool clientPermitted(const char* readerAddress, size_t maxLength, uint32_t clientAddrNet) {
    uint32_t reader = 0;
    // Without this return, a setting that does not parse could leave reader at 0 and permit
    // everyone.
    if (!parseIpv4(readerAddress, maxLength, &reader))
        return false;
    return reader == 0 || reader == clientAddrNet;
}
