#include "sim/text.h"

namespace sim {

namespace {

// Unicode code points of the bytes 0x80..0xFF of code page 1250 (0 = unassigned).
const uint16_t kHigh[128] = {
    0x20AC, 0x0000, 0x201A, 0x0000, 0x201E, 0x2026, 0x2020, 0x2021, 0x0000, 0x2030, 0x0160, 0x2039,
    0x015A, 0x0164, 0x017D, 0x0179, 0x0000, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x0000, 0x2122, 0x0161, 0x203A, 0x015B, 0x0165, 0x017E, 0x017A, 0x00A0, 0x02C7, 0x02D8, 0x0141,
    0x00A4, 0x0104, 0x00A6, 0x00A7, 0x00A8, 0x00A9, 0x015E, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x017B,
    0x00B0, 0x00B1, 0x02DB, 0x0142, 0x00B4, 0x00B5, 0x00B6, 0x00B7, 0x00B8, 0x0105, 0x015F, 0x00BB,
    0x013D, 0x02DD, 0x013E, 0x017C, 0x0154, 0x00C1, 0x00C2, 0x0102, 0x00C4, 0x0139, 0x0106, 0x00C7,
    0x010C, 0x00C9, 0x0118, 0x00CB, 0x011A, 0x00CD, 0x00CE, 0x010E, 0x0110, 0x0143, 0x0147, 0x00D3,
    0x00D4, 0x0150, 0x00D6, 0x00D7, 0x0158, 0x016E, 0x00DA, 0x0170, 0x00DC, 0x00DD, 0x0162, 0x00DF,
    0x0155, 0x00E1, 0x00E2, 0x0103, 0x00E4, 0x013A, 0x0107, 0x00E7, 0x010D, 0x00E9, 0x0119, 0x00EB,
    0x011B, 0x00ED, 0x00EE, 0x010F, 0x0111, 0x0144, 0x0148, 0x00F3, 0x00F4, 0x0151, 0x00F6, 0x00F7,
    0x0159, 0x016F, 0x00FA, 0x0171, 0x00FC, 0x00FD, 0x0163, 0x02D9};

char toCp1250(uint32_t cp) {
    if (cp < 0x80)
        return static_cast<char>(cp);
    for (int i = 0; i < 128; ++i)
        if (kHigh[i] == cp)
            return static_cast<char>(0x80 + i);
    return '?';
}

void appendUtf8(std::string& out, uint32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

int hexDigit(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Decodes one UTF-8 sequence at in[i]; a malformed one yields the byte itself
// as Latin-1, which is what a person pasting stray bytes most likely meant.
uint32_t nextCodePoint(const std::string& in, size_t& i) {
    const auto b = static_cast<uint8_t>(in[i]);
    const size_t extra = b >= 0xF0 ? 3 : b >= 0xE0 ? 2 : b >= 0xC0 ? 1 : 0;
    if (extra == 0 || i + extra >= in.size()) {
        ++i;
        return b;
    }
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
    for (char ch : bytes) {
        const auto b = static_cast<uint8_t>(ch);
        uint32_t cp = b < 0x80 ? b : kHigh[b - 0x80];
        if (b == '\\') {
            out += "\\\\";
        } else if (b < 0x20 || b == 0x7F || cp == 0) {
            out += "\\x";
            out += digits[b >> 4];
            out += digits[b & 15];
        } else {
            appendUtf8(out, cp);
        }
    }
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
    return pending < 0;
}

} // namespace sim
