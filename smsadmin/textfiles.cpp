#include "smsadmin/textfiles.h"

#include <cstring>

#include "platform/file.h"

namespace {

void twoDigits(std::string& out, uint8_t b) {
    out += static_cast<char>((b & 0x0F) + 0x30);
    out += static_cast<char>((b >> 4) + 0x30);
}

void appendFlat(std::string& out, const char* s) {
    for (; *s != 0; ++s) {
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
    std::string out;
    twoDigits(out, time[2]);
    out += '-';
    twoDigits(out, time[1]);
    out += '-';
    twoDigits(out, time[0]);
    out += splitDateTime ? '\t' : ' ';
    twoDigits(out, time[3]);
    out += ':';
    twoDigits(out, time[4]);
    if (withSeconds) {
        out += ':';
        twoDigits(out, time[5]);
    }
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

std::string stampText(const uint8_t time[6]) {
    std::string out;
    twoDigits(out, time[2]);
    out += '-';
    twoDigits(out, time[1]);
    out += '-';
    twoDigits(out, time[0]);
    out += ' ';
    twoDigits(out, time[3]);
    out += ':';
    twoDigits(out, time[4]);
    out += ':';
    twoDigits(out, time[5]);
    return out;
}

void parseMessageFile(const uint8_t* data, size_t size, char number[SMS_STRING_SIZE],
                      char text[SMS_STRING_SIZE]) {
    size_t at = 0;
    size_t n = 0;
    while (at < size && n < SMS_STRING_SIZE - 1) {
        uint8_t c = data[at++];
        if (c < 0x20)
            break;
        number[n++] = static_cast<char>(c);
    }
    number[n] = 0;
    size_t t = 0;
    while (at < size && t < SMS_STRING_SIZE - 1) {
        uint8_t c = data[at++];
        if (t == 0 && c < 0x20)
            continue;
        text[t++] = static_cast<char>(c);
    }
    text[t] = 0;
}

bool loadMessageFile(const char* path, char number[SMS_STRING_SIZE], char text[SMS_STRING_SIZE]) {
    plat::File file;
    plat::FileOptions options;
    options.write = true;
    options.disposition = plat::Disposition::OpenExisting;
    options.shared = true;
    if (!file.open(path, options))
        return false;
    // The number and the text need at most 511 bytes each, plus the line end
    // and the control bytes skipped before the text: read in blocks until the
    // text is full or the file ends.
    std::string bytes;
    uint8_t block[4096];
    for (;;) {
        size_t got = 0;
        if (!file.read(block, sizeof block, &got) || got == 0)
            break;
        bytes.append(reinterpret_cast<const char*>(block), got);
        char n[SMS_STRING_SIZE], t[SMS_STRING_SIZE];
        parseMessageFile(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), n, t);
        if (std::strlen(t) == SMS_STRING_SIZE - 1)
            break;
    }
    parseMessageFile(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), number, text);
    return true;
}
