#include "smsadmin/textfiles.h"

#include <cstring>

#include "platform/file.h"
#include "util/stamp.h"

namespace {

void appendFlat(std::string& out, const char* s) {
    for (; *s != 0; ++s) {
        // As a signed char, a letter from 0x80 up would be negative and be taken for a control
        // character.
        unsigned char c = static_cast<unsigned char>(*s);
        out += c < 0x20 ? ' ' : static_cast<char>(c);
    }
}

} // namespace

std::string saveBlock(const char* number, const char* text) {
    std::string out = number;
    out += "\r\n";
    out += text;
    out += "\r\n\r\n";
    return out;
}

std::string exportLine(const uint8_t time[6], const char* number, const char* text,
                       bool quoteNumbers, bool splitDateTime, bool withSeconds) {
    char stamp[STAMP_TEXT_SIZE];
    formatStamp(time, splitDateTime ? '\t' : ' ', withSeconds, stamp);
    std::string out = stamp;
    out += '\t';
    if (quoteNumbers)
        out += '"';
    appendFlat(out, number);
    if (quoteNumbers)
        out += '"';
    out += '\t';
    appendFlat(out, text);
    out += "\r\n";
    return out;
}

size_t MessageTextParser::feed(const uint8_t* data, size_t size) {
    size_t at = 0;
    while (at < size && state_ != DONE && state_ != NOT_TEXT) {
        const uint8_t c = data[at];
        if (c == 0) {
            // A 0 byte would end the stored string there: binary data.
            state_ = NOT_TEXT;
            refusal_ = ZERO_BYTE;
            break;
        }
        ++at;
        ++offset_;
        switch (state_) {
        case NUMBER:
            if (c < 0x20) {
                state_ = SKIP;
            } else {
                number_[numberLength_++] = static_cast<char>(c);
                if (numberLength_ == SMS_STRING_SIZE - 1)
                    state_ = SKIP;
            }
            break;
        case SKIP:
            if (c >= 0x20) {
                text_[textLength_++] = static_cast<char>(c);
                state_ = TEXT;
            } else if (++skipped_ > kMaxSkipped) {
                state_ = NOT_TEXT;
                refusal_ = NO_TEXT;
            }
            break;
        case TEXT:
            text_[textLength_++] = static_cast<char>(c);
            break;
        default:
            break;
        }
        if (state_ == TEXT && textLength_ == SMS_STRING_SIZE - 1)
            state_ = DONE;
    }
    number_[numberLength_] = 0;
    text_[textLength_] = 0;
    return at;
}

void MessageTextParser::finish() {
    if (state_ != NOT_TEXT)
        state_ = DONE;
}

void MessageTextParser::next() {
    state_ = NUMBER;
    refusal_ = NONE;
    numberLength_ = 0;
    textLength_ = 0;
    skipped_ = 0;
    number_[0] = 0;
    text_[0] = 0;
}

bool parseMessageFile(const uint8_t* data, size_t size, char number[SMS_STRING_SIZE],
                      char text[SMS_STRING_SIZE]) {
    MessageTextParser parser;
    parser.feed(data, size);
    parser.finish();
    std::memcpy(number, parser.number(), SMS_STRING_SIZE);
    std::memcpy(text, parser.text(), SMS_STRING_SIZE);
    return parser.done();
}

bool loadMessageFile(const char* path, char number[SMS_STRING_SIZE], char text[SMS_STRING_SIZE],
                     MessageLoadFailure* why) {
    MessageLoadFailure failure;
    plat::File file;
    plat::FileOptions options;
    options.write = true;
    options.disposition = plat::Disposition::OpenExisting;
    options.shared = true;
    options.regularOnly = true; // a FIFO or a device would never end
    MessageTextParser parser;
    if (!file.open(path, options)) {
        failure.kind =
            file.notRegular() ? MessageLoadFailure::NOT_REGULAR : MessageLoadFailure::OPEN;
        failure.code = file.lastError();
    } else {
        // One pass in small blocks that stops where the record ends: the
        // parser bounds what is read, whatever the file holds.
        uint8_t block[1024];
        while (!parser.done() && !parser.refused()) {
            size_t got = 0;
            if (!file.read(block, sizeof block, &got)) {
                failure.kind = MessageLoadFailure::READ;
                failure.code = file.lastError();
                break;
            }
            if (got == 0) {
                parser.finish();
                break;
            }
            parser.feed(block, got);
        }
        if (parser.refused()) {
            failure.kind = MessageLoadFailure::NOT_TEXT;
            failure.refusal = parser.refusal();
            failure.offset = parser.offset();
        }
    }
    if (why != nullptr)
        *why = failure;
    if (failure.kind != MessageLoadFailure::NONE)
        return false;
    std::memcpy(number, parser.number(), SMS_STRING_SIZE);
    std::memcpy(text, parser.text(), SMS_STRING_SIZE);
    return true;
}

std::string refusalText(const MessageLoadFailure& failure) {
    const std::string at = std::to_string(failure.offset);
    if (failure.refusal == MessageTextParser::ZERO_BYTE)
        return "a 0 byte at offset " + at;
    return "no text within " + std::to_string(MessageTextParser::kMaxSkipped) +
           " control bytes, at offset " + at;
}
