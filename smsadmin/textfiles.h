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
// Day-month-year hour:minute:second of a stored time stamp ("31-12-99 23:59:58").
std::string stampText(const uint8_t time[6]);

// One message from a file's bytes: the number up to the first byte below 0x20
// (consumed) or 511 bytes; then the text, skipping bytes below 0x20 until the
// first stored one, up to 511 bytes. Both buffers terminated.
void parseMessageFile(const uint8_t* data, size_t size, char number[SMS_STRING_SIZE],
                      char text[SMS_STRING_SIZE]);
// Reads a file by name into the two buffers (at most 1024 bytes are needed);
// false when it cannot be opened.
bool loadMessageFile(const char* path, char number[SMS_STRING_SIZE], char text[SMS_STRING_SIZE]);
