/*
 * Turns rows of RGB pixels into a PNG image in memory and saves it. encodePng puts a filter byte
 * before each row, wraps the rows in a zlib stream and hands that to chunk, which adds length,
 * type and checksum. The two checksums cover different bytes: Adler-32 the raw rows inside the
 * stream, CRC-32 each chunk as stored. An empty result means the input was refused, and writePng
 * then creates no file.
 */
#include "tests/support/png.h"

#include <cstdio>

namespace tgtest {

namespace {

void put32(std::vector<uint8_t>& out, uint32_t v) {
    out.push_back(static_cast<uint8_t>(v >> 24));
    out.push_back(static_cast<uint8_t>(v >> 16));
    out.push_back(static_cast<uint8_t>(v >> 8));
    out.push_back(static_cast<uint8_t>(v));
}

// The length counts the data alone, while the CRC also covers the four type bytes; typeAt marks
// where they begin.
void chunk(std::vector<uint8_t>& out, const char type[4], const std::vector<uint8_t>& data) {
    put32(out, static_cast<uint32_t>(data.size()));
    size_t typeAt = out.size();
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), data.begin(), data.end());
    put32(out, crc32(out.data() + typeAt, 4 + data.size()));
}

} // namespace

uint32_t crc32(const uint8_t* data, size_t size, uint32_t crc) {
    static uint32_t table[256];
    static bool ready = [] {
        for (uint32_t n = 0; n < 256; ++n) {
            uint32_t c = n;
            for (int k = 0; k < 8; ++k)
                c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            table[n] = c;
        }
        return true;
    }();
    (void)ready;
    // Inverting on entry and again on exit lets a caller pass an earlier result as crc and carry
    // on with the next piece of data.
    crc = ~crc;
    for (size_t i = 0; i < size; ++i)
        crc = table[(crc ^ data[i]) & 0xFF] ^ (crc >> 8);
    return ~crc;
}

uint32_t adler32(const uint8_t* data, size_t size, uint32_t adler) {
    uint32_t a = adler & 0xFFFF, b = adler >> 16;
    for (size_t i = 0; i < size; ++i) {
        a = (a + data[i]) % 65521;
        b = (b + a) % 65521;
    }
    return (b << 16) | a;
}

std::vector<uint8_t> encodePng(uint32_t width, uint32_t height, const std::vector<uint8_t>& rgb) {
    // Widened first, because width * 3 could wrap in 32 bits and then match a buffer of the wrong
    // size.
    uint64_t row = static_cast<uint64_t>(width) * 3;
    if (width == 0 || height == 0 || row * height != rgb.size() || width > 0x7FFFFFFF ||
        height > 0x7FFFFFFF)
        return {};

    // Scanlines, each led by filter type 0.
    std::vector<uint8_t> raw;
    raw.reserve(static_cast<size_t>((row + 1) * height));
    for (uint32_t y = 0; y < height; ++y) {
        raw.push_back(0);
        auto from = rgb.begin() + static_cast<ptrdiff_t>(row * y);
        raw.insert(raw.end(), from, from + static_cast<ptrdiff_t>(row));
    }

    // zlib stream: header (deflate, 32K window, no dictionary, check bits),
    // stored blocks of at most 65535 bytes, Adler-32 of the raw data.
    std::vector<uint8_t> z = {0x78, 0x01};
    size_t at = 0;
    // An image of 200 by 200 pixels has 200 * 601 = 120200 raw bytes, which gives blocks of 65535
    // and 54665; only the second is marked as last.
    do {
        size_t n = raw.size() - at < 65535 ? raw.size() - at : 65535;
        bool last = at + n == raw.size();
        z.push_back(last ? 1 : 0);
        // Length and complement go low byte first, the opposite of put32's order.
        z.push_back(static_cast<uint8_t>(n));
        z.push_back(static_cast<uint8_t>(n >> 8));
        z.push_back(static_cast<uint8_t>(~n));
        z.push_back(static_cast<uint8_t>(~n >> 8));
        z.insert(z.end(), raw.begin() + static_cast<ptrdiff_t>(at),
                 raw.begin() + static_cast<ptrdiff_t>(at + n));
        at += n;
    } while (at < raw.size());
    put32(z, adler32(raw.data(), raw.size()));

    std::vector<uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    std::vector<uint8_t> ihdr;
    put32(ihdr, width);
    put32(ihdr, height);
    ihdr.insert(ihdr.end(), {8, 2, 0, 0, 0}); // 8-bit, RGB, deflate, no filter, no interlace
    chunk(png, "IHDR", ihdr);
    chunk(png, "IDAT", z);
    chunk(png, "IEND", {});
    return png;
}

bool writePng(const std::string& path, uint32_t width, uint32_t height,
              const std::vector<uint8_t>& rgb) {
    std::vector<uint8_t> png = encodePng(width, height, rgb);
    if (png.empty())
        return false;
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr)
        return false;
    bool ok = std::fwrite(png.data(), 1, png.size(), f) == png.size();
    // fclose comes first so the file is closed even after a short write. Its result counts too,
    // since buffered bytes may fail to reach the disk only then.
    return std::fclose(f) == 0 && ok;
}

} // namespace tgtest
