// libFuzzer target: a connection's request handling over an archive in
// memory. The input is a session: a flags byte (permitted reader, send
// outcomes), a starting record count, then requests as a length byte and that
// many bytes. Every reply is checked against what the protocol allows and
// against an independent reckoning of the archive.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "centre/notify_kinds.h"
#include "centre/request_handler.h"
#include "net/ipv4.h"
#include "net/msocket.h"
#include "tests/centre/memory_archive.h"

namespace {

struct Sender : SendHook {
    uint8_t sendSms(const uint8_t* body, uint32_t length) override {
        if (length == 0 || length > wire::MAX_SEND_ARGUMENT || body == nullptr)
            std::abort();
        lastLength = length;
        std::memcpy(last, body, length);
        ++sends;
        return uint8_t((outcomes >> (sends % 8)) & 1);
    }
    uint8_t outcomes = 0;
    unsigned sends = 0;
    uint32_t lastLength = 0;
    uint8_t last[wire::MAX_REQUEST];
};

void check(bool ok) {
    if (!ok)
        std::abort();
}

uint32_t kindOf(uint8_t opcode) {
    switch (opcode) {
    case wire::OP_SEND_SMS:
        return NOTIFY_SEND_SMS;
    case wire::OP_READ_SMS:
        return NOTIFY_READ_SMS;
    case wire::OP_DELETE_SMS:
        return NOTIFY_DELETE_SMS;
    case wire::OP_READ_COUNT:
        return NOTIFY_READ_COUNT;
    default:
        return NOTIFY_UNMARK_SMS;
    }
}

// A send body the gateway can take: a recipient of 1 to 15 phone-number
// characters, 0, a text of at most 161 bytes, 0, and nothing after. Written
// out here on its own, so the handler's check is held to the rule.
bool plausibleSmsBody(const uint8_t* body, size_t length) {
    size_t numberEnd = 0;
    while (numberEnd < length && body[numberEnd] != 0)
        ++numberEnd;
    if (numberEnd == 0 || numberEnd > 15 || numberEnd == length)
        return false;
    for (size_t i = 0; i < numberEnd; ++i)
        if (std::strchr("0123456789+*#", body[i]) == nullptr)
            return false;
    const uint8_t* text = body + numberEnd + 1;
    const size_t rest = length - numberEnd - 1;
    const void* zero = std::memchr(text, 0, rest);
    if (zero == nullptr)
        return false;
    const size_t textLength = size_t(static_cast<const uint8_t*>(zero) - text);
    return textLength <= 161 && textLength + 1 == rest;
}

void serveOne(const uint8_t* request, size_t length, bool permitted, MemoryArchive& archive,
              Sender& sender) {
    // Exactly the connection's buffer, on the heap so any overrun shows.
    std::unique_ptr<uint8_t[]> buffer(new uint8_t[REQUEST_BUFFER_SIZE]);
    std::memset(buffer.get(), 0xA5, REQUEST_BUFFER_SIZE);
    std::memcpy(buffer.get(), request, length < REQUEST_BUFFER_SIZE ? length : REQUEST_BUFFER_SIZE);

    const MemoryArchive before = archive;
    const unsigned sendsBefore = sender.sends;
    RequestResult r = handleRequest(buffer.get(), length, permitted, archive, sender);
    const uint8_t* reply = buffer.get();

    const bool wellFormed = length >= 3 && length <= wire::MAX_REQUEST && request[0] == 0x1C;
    const uint8_t opcode = length >= 2 ? request[1] : 0;
    bool expectBad = !wellFormed || opcode < 1 || opcode > 5 || (opcode != 1 && !permitted) ||
                     ((opcode == 2 || opcode == 3 || opcode == 5) && length < 7);
    if (expectBad) {
        check(r.replyLength == 3 && reply[0] == 0x1C && reply[1] == 0x12 && reply[2] == 0x12);
        check(r.notifyKind == 0);
        check(archive.records == before.records && sender.sends == sendsBefore);
        return;
    }
    check(reply[0] == 0x1C && reply[1] == opcode && r.notifyKind == kindOf(opcode));
    check(reply[2] == wire::STATUS_DONE || reply[2] == wire::STATUS_FAILED);
    const bool done = reply[2] == wire::STATUS_DONE;
    uint32_t index = length >= 7 ? wire::get32(request + 3) : 0;
    size_t at = 0;
    const bool addressed = before.position(index, &at);
    switch (opcode) {
    case wire::OP_SEND_SMS:
        check(r.replyLength == 3);
        if (!plausibleSmsBody(request + 3, length - 3)) {
            check(!done && sender.sends == sendsBefore);
        } else {
            check(sender.sends == sendsBefore + 1 && sender.lastLength == length - 3);
            check(std::memcmp(sender.last, request + 3, length - 3) == 0);
        }
        check(archive.records == before.records);
        break;
    case wire::OP_READ_SMS:
        check(done == addressed);
        check(r.replyLength == (done ? wire::READ_REPLY_SIZE : 3));
        if (done)
            check(std::memcmp(reply + 3, before.records[at].data(), wire::ARCHIVE_RECORD_SIZE) ==
                  0);
        check(archive.records == before.records);
        break;
    case wire::OP_DELETE_SMS:
        check(done == addressed && r.replyLength == 3);
        check(archive.records.size() == before.records.size() - (done ? 1 : 0));
        break;
    case wire::OP_READ_COUNT:
        check(done && r.replyLength == wire::COUNT_REPLY_SIZE);
        check(wire::get32(reply + 3) == before.records.size());
        break;
    case wire::OP_UNMARK_SMS:
        check(done == addressed && r.replyLength == 3);
        if (done)
            check(archive.records[at][0] == 1);
        break;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2)
        return 0;
    const bool permitted = (data[0] & 1) != 0;
    Sender sender;
    sender.outcomes = data[0];
    MemoryArchive archive;
    for (uint8_t i = 0; i < data[1] % 8; ++i)
        archive.add(uint8_t(i + 1));
    size_t pos = 2;
    while (pos < size) {
        size_t length = data[pos++];
        if (length > size - pos)
            length = size - pos;
        serveOne(data + pos, length, permitted, archive, sender);
        pos += length;
    }
    // The reader rule on the same bytes: never reads past its field.
    uint32_t addr = 0;
    size_t textLength = size - 2 < 64 ? size - 2 : 64;
    std::unique_ptr<char[]> text(new char[textLength + 1]);
    std::memcpy(text.get(), data + 2, textLength);
    parseIpv4(text.get(), textLength, &addr);
    return 0;
}
