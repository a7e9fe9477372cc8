/*
 * Converts between the text people type or read on the control side and raw code page 1250 bytes.
 * Incoming text is decoded from UTF-8 one code point at a time and mapped to single bytes, with
 * backslash escapes for bytes that cannot be typed; the reverse direction escapes those bytes
 * again. A second pair writes and parses plain hex dumps. The functions share no state, and both
 * parsers report malformed input by returning false.
 */
#include "sim/text.h"

#include <string_view>

#include "util/cp1250.h"
#include "util/digits.h"

namespace sim {

namespace {

// C1 control code points are where code page 1250 has no character; they are
// typed and shown only as \xNN escapes.
bool isC1(uint32_t cp) {
    return cp >= 0x80 && cp < 0xA0;
}

char toCp1250(uint32_t cp) {
    const int b = isC1(cp) ? -1 : cp1250::fromUnicode(cp);
    return b < 0 ? cp1250::kReplacement : static_cast<char>(b);
}

// Decodes one UTF-8 sequence at in[i]; a malformed one yields the byte itself
// as Latin-1, which is what a person pasting stray bytes most likely meant.
uint32_t nextCodePoint(const std::string& in, size_t& i) {
    const auto b = static_cast<uint8_t>(in[i]);
    const size_t extra = b >= 0xF0 ? 3 : b >= 0xE0 ? 2 : b >= 0xC0 ? 1 : 0;
    // A stray continuation byte, or a sequence cut off by the end of the string, consumes one byte
    // only.
    if (extra == 0 || i + extra >= in.size()) {
        ++i;
        return b;
    }
    // The mask keeps the lead byte's payload bits: C5 99 gives 5, then 5 << 6 | 0x19 = 0x159.
    uint32_t cp = b & (0x3F >> extra);
    for (size_t k = 1; k <= extra; ++k) {
        const auto c = static_cast<uint8_t>(in[i + k]);
        if ((c & 0xC0) != 0x80) {
            ++i;
            return b;
        }
        cp = (cp << 6) | (c & 0x3F);
    }
    i += extra + 1;
    return cp;
}

} // namespace

// On false, out still holds the bytes converted before the bad escape.
bool controlTextToBytes(const std::string& in, std::string* out) {
    out->clear();
    size_t i = 0;
    while (i < in.size()) {
        if (in[i] != '\\') {
            out->push_back(toCp1250(nextCodePoint(in, i)));
            continue;
        }
        if (i + 1 >= in.size())
            return false;
        const char e = in[i + 1];
        if (e == 'x') {
            // Exactly two digits are taken, so "\x41B" is byte 0x41 followed by a plain B.
            const int hi = i + 2 < in.size() ? hexDigit(in[i + 2]) : -1;
            const int lo = i + 3 < in.size() ? hexDigit(in[i + 3]) : -1;
            if (hi < 0 || lo < 0)
                return false;
            out->push_back(static_cast<char>(hi * 16 + lo));
            i += 4;
            continue;
        }
        switch (e) {
        case 'r':
            out->push_back('\r');
            break;
        case 'n':
            out->push_back('\n');
            break;
        case 't':
            out->push_back('\t');
            break;
        case '\\':
            out->push_back('\\');
            break;
        case 's':
            out->push_back(' ');
            break;
        default:
            return false;
        }
        i += 2;
    }
    return true;
}

std::string bytesToControlText(const std::string& bytes) {
    static const char* digits = "0123456789ABCDEF";
    std::string out;
    size_t run = 0; // start of the bytes not yet converted
    for (size_t i = 0; i < bytes.size(); ++i) {
        const auto b = static_cast<uint8_t>(bytes[i]);
        if (b != '\\' && b >= 0x20 && b != 0x7F && !isC1(cp1250::toUnicode(b)))
            continue;
        out += cp1250::toUtf8(std::string_view(bytes).substr(run, i - run));
        // Skips the escaped byte: "A\rB" emits "A", then \x0D, and leaves "B" for the final flush.
        run = i + 1;
        if (b == '\\') {
            out += "\\\\";
        } else {
            out += "\\x";
            out += digits[b >> 4];
            out += digits[b & 15];
        }
    }
    // If the last byte was escaped, run equals the size and this adds nothing.
    out += cp1250::toUtf8(std::string_view(bytes).substr(run));
    return out;
}

std::string hex(const uint8_t* data, size_t length) {
    static const char* digits = "0123456789ABCDEF";
    std::string out;
    out.reserve(length * 3);
    for (size_t i = 0; i < length; ++i) {
        if (i)
            out += ' ';
        out += digits[data[i] >> 4];
        out += digits[data[i] & 15];
    }
    return out;
}

// Blanks may fall anywhere, even inside a pair: "4 1" is 0x41. Empty input succeeds with no bytes.
bool parseHex(const std::string& in, std::vector<uint8_t>* out) {
    out->clear();
    int pending = -1;
    for (char c : in) {
        if (c == ' ' || c == '\t')
            continue;
        const int d = hexDigit(c);
        if (d < 0)
            return false;
        if (pending < 0) {
            pending = d;
        } else {
            out->push_back(static_cast<uint8_t>(pending * 16 + d));
            pending = -1;
        }
    }
    // A digit left without its partner makes the whole input invalid, though earlier bytes stay in
    // out.
    return pending < 0;
}

} // namespace sim
