// Plain text files of messages: the save blocks, the export lines and loading
// one message. Raw bytes throughout (code page 1250, no line-end translation).
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

#include "smsadmin/store.h"

// number CR LF text CR LF CR LF
std::string saveBlock(const char* number, const char* text);
// dd-mm-yy, tab or space, hh:mm (hh:mm:ss withSeconds), tab, number (quoted
// if asked), tab, text, CR LF; characters below 0x20 in number and text
// become spaces.
std::string exportLine(const uint8_t time[6], const char* number, const char* text,
                       bool quoteNumbers, bool splitDateTime, bool withSeconds = false);

// One message of a text file, taken as a stream: the number up to the first
// byte below 0x20 (consumed) or 511 bytes; then the text, skipping bytes below
// 0x20 until the first stored one, up to 511 bytes. Both buffers terminated.
// It reads no further than one record can reach, so a file of several records
// (or an endless stream) costs no more than one record; after done() next()
// starts on the bytes that follow. A file of this kind holds no 0 byte and no
// long run of control bytes before the text: either refuses the input.
class MessageTextParser {
public:
    enum State : uint8_t { NUMBER, SKIP, TEXT, DONE, NOT_TEXT };
    enum Refusal : uint8_t { NONE, ZERO_BYTE, NO_TEXT };
    // Control bytes allowed between the number and the text (line ends and
    // blank lines; a saved file has four between two records).
    static constexpr size_t kMaxSkipped = 4096;

    MessageTextParser() { next(); }
    // Takes bytes up to the end of the record; returns how many it took
    // (fewer than size once done or refused).
    size_t feed(const uint8_t* data, size_t size);
    // The input ended: a record under way is complete as it stands.
    void finish();
    // Starts on the next record (after done).
    void next();
    State state() const { return state_; }
    bool done() const { return state_ == DONE; }
    bool refused() const { return state_ == NOT_TEXT; }
    Refusal refusal() const { return refusal_; }
    // Bytes taken since the start of the input (the place of a refusal).
    uint64_t offset() const { return offset_; }
    const char* number() const { return number_; }
    const char* text() const { return text_; }

private:
    State state_ = NUMBER;
    Refusal refusal_ = NONE;
    uint64_t offset_ = 0;
    size_t numberLength_ = 0;
    size_t textLength_ = 0;
    size_t skipped_ = 0;
    char number_[SMS_STRING_SIZE] = {};
    char text_[SMS_STRING_SIZE] = {};
};

// One message from a file's bytes (the rules of MessageTextParser); false
// when the bytes are not a message text.
bool parseMessageFile(const uint8_t* data, size_t size, char number[SMS_STRING_SIZE],
                      char text[SMS_STRING_SIZE]);

// Why loadMessageFile failed.
struct MessageLoadFailure {
    enum Kind : uint8_t { NONE, OPEN, NOT_REGULAR, READ, NOT_TEXT } kind = NONE;
    uint32_t code = 0; // the system's error for OPEN and READ
    MessageTextParser::Refusal refusal = MessageTextParser::NONE;
    uint64_t offset = 0; // where a NOT_TEXT file was refused
};
// Reads one message from a file by name into the two buffers, reading no more
// than a record can hold; false when the file cannot be opened or read, or is
// not a message text (*why, when given, tells which).
bool loadMessageFile(const char* path, char number[SMS_STRING_SIZE], char text[SMS_STRING_SIZE],
                     MessageLoadFailure* why = nullptr);
// "a 0 byte at offset N" / "no text within N control bytes at offset N".
std::string refusalText(const MessageLoadFailure& failure);
