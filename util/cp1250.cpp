/*
 * Converts between Windows-1250 bytes, Unicode code points and UTF-8. Bytes below 0x80 stand for
 * themselves and the upper half goes through kHigh, which is read by index in one direction and
 * searched in the other. Conversion to UTF-8 copies ready-made sequences from a table built on
 * first use; conversion from UTF-8 decodes one sequence at a time and puts kReplacement where no
 * byte fits.
 */
#include "util/cp1250.h"

namespace cp1250 {
namespace {

// Code points of the bytes 0x80..0xFF.
constexpr uint16_t kHigh[128] = {
    0x20AC, 0x0081, 0x201A, 0x0083, 0x201E, 0x2026, 0x2020, 0x2021, //
    0x0088, 0x2030, 0x0160, 0x2039, 0x015A, 0x0164, 0x017D, 0x0179, //
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, //
    0x0098, 0x2122, 0x0161, 0x203A, 0x015B, 0x0165, 0x017E, 0x017A, //
    0x00A0, 0x02C7, 0x02D8, 0x0141, 0x00A4, 0x0104, 0x00A6, 0x00A7, //
    0x00A8, 0x00A9, 0x015E, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x017B, //
    0x00B0, 0x00B1, 0x02DB, 0x0142, 0x00B4, 0x00B5, 0x00B6, 0x00B7, //
    0x00B8, 0x0105, 0x015F, 0x00BB, 0x013D, 0x02DD, 0x013E, 0x017C, //
    0x0154, 0x00C1, 0x00C2, 0x0102, 0x00C4, 0x0139, 0x0106, 0x00C7, //
    0x010C, 0x00C9, 0x0118, 0x00CB, 0x011A, 0x00CD, 0x00CE, 0x010E, //
    0x0110, 0x0143, 0x0147, 0x00D3, 0x00D4, 0x0150, 0x00D6, 0x00D7, //
    0x0158, 0x016E, 0x00DA, 0x0170, 0x00DC, 0x00DD, 0x0162, 0x00DF, //
    0x0155, 0x00E1, 0x00E2, 0x0103, 0x00E4, 0x013A, 0x0107, 0x00E7, //
    0x010D, 0x00E9, 0x0119, 0x00EB, 0x011B, 0x00ED, 0x00EE, 0x010F, //
    0x0111, 0x0144, 0x0148, 0x00F3, 0x00F4, 0x0151, 0x00F6, 0x00F7, //
    0x0159, 0x016F, 0x00FA, 0x0171, 0x00FC, 0x00FD, 0x0163, 0x02D9, //
};

// Writes one to three bytes, the lead byte carrying the highest bits and each following byte six
// more. 0x0141 becomes C5 81, and 0x20AC becomes E2 82 AC.
void appendUtf8(std::string& out, uint32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        // Every code point of the table lies below 0x10000.
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// Decodes one UTF-8 sequence at text[i]. Returns the code point, or -1 for a
// malformed sequence; *length gets the bytes consumed (at least 1).
long decodeUtf8(std::string_view text, size_t i, size_t* length) {
    const auto lead = static_cast<uint8_t>(text[i]);
    *length = 1;
    if (lead < 0x80) {
        return lead;
    }
    size_t need;
    uint32_t cp;
    uint32_t min;
    // Leads C0 and C1 could only encode values below 0x80 in too many bytes, and leads above F4
    // exceed 0x10FFFF, so they fall through to -1, as does a stray continuation byte.
    if (lead >= 0xC2 && lead <= 0xDF) {
        need = 1, cp = lead & 0x1F, min = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        need = 2, cp = lead & 0x0F, min = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        need = 3, cp = lead & 0x07, min = 0x10000;
    } else {
        return -1;
    }
    for (size_t k = 1; k <= need; ++k) {
        if (i + k >= text.size()) {
            return -1;
        }
        const auto c = static_cast<uint8_t>(text[i + k]);
        // The offending byte is not counted in *length, so decoding resumes with it: E2 82 41
        // fails with length 2, and the 41 is then read as the letter A.
        if ((c & 0xC0) != 0x80) {
            return -1;
        }
        cp = (cp << 6) | (c & 0x3F);
        *length = k + 1;
    }
    // Rejects forms longer than needed, such as E0 80 80, and surrogates, such as ED A0 80 for
    // 0xD800. All the bytes of the sequence count as consumed here.
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
        return -1;
    }
    return static_cast<long>(cp);
}

// The UTF-8 form of every byte, built once: a conversion is a copy per byte.
struct Utf8Table {
    uint8_t length[256];
    char bytes[256][3];
};

// The three bytes per entry suffice because no code point in kHigh reaches 0x10000.
Utf8Table makeUtf8Table() {
    Utf8Table t = {};
    for (int b = 0; b < 256; ++b) {
        std::string one;
        appendUtf8(one, b < 0x80 ? uint32_t(b) : kHigh[b - 0x80]);
        t.length[b] = static_cast<uint8_t>(one.size());
        for (size_t k = 0; k < one.size(); ++k) {
            t.bytes[b][k] = one[k];
        }
    }
    return t;
}

const Utf8Table& utf8Table() {
    // A local static is initialised exactly once, on the first call, even if several threads
    // arrive together.
    static const Utf8Table table = makeUtf8Table();
    return table;
}

} // namespace

uint32_t toUnicode(uint8_t byte) {
    return byte < 0x80 ? byte : kHigh[byte - 0x80];
}

int fromUnicode(uint32_t codePoint) {
    if (codePoint < 0x80) {
        return static_cast<int>(codePoint);
    }
    // The index of the match gives the byte: 0x0104 stands at index 37, so the result is 0x80 + 37
    // = 0xA5. A code point not in the table gives -1.
    for (int i = 0; i < 128; ++i) {
        if (kHigh[i] == codePoint) {
            return 0x80 + i;
        }
    }
    return -1;
}

size_t toUtf8(std::string_view cp1250Bytes, char* out, size_t size) {
    if (out == nullptr || size == 0) {
        return 0;
    }
    const Utf8Table& table = utf8Table();
    size_t used = 0;
    for (char c : cp1250Bytes) {
        const auto b = static_cast<uint8_t>(c);
        const size_t n = table.length[b];
        // The >= keeps one byte free for the terminator and stops before a character that does not
        // fit whole. The three bytes of 0x20AC need a size of 4; with 3 the result is empty.
        if (used + n >= size) {
            break;
        }
        for (size_t k = 0; k < n; ++k) {
            out[used + k] = table.bytes[b][k];
        }
        used += n;
    }
    out[used] = 0;
    return used;
}

std::string toUtf8(std::string_view cp1250Bytes) {
    // The extra byte holds the terminator the bounded overload writes; resize then cuts the string
    // to the count returned, without it.
    std::string out(cp1250Bytes.size() * kMaxUtf8PerByte + 1, '\0');
    out.resize(toUtf8(cp1250Bytes, out.data(), out.size()));
    return out;
}

std::string fromUtf8(std::string_view utf8) {
    std::string out;
    // Each step consumes at least one byte and appends exactly one, so the result is never longer
    // than the input.
    out.reserve(utf8.size());
    size_t i = 0;
    while (i < utf8.size()) {
        size_t length;
        const long cp = decodeUtf8(utf8, i, &length);
        // A malformed sequence and a character that Windows-1250 lacks end alike, as one
        // replacement each.
        const int byte = cp < 0 ? -1 : fromUnicode(static_cast<uint32_t>(cp));
        out += byte < 0 ? kReplacement : static_cast<char>(byte);
        i += length;
    }
    return out;
}

} // namespace cp1250
