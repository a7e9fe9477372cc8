/*
 * Encodes a synthetic RGB image and takes the PNG apart again, chunk by chunk and block by block,
 * until the original rows can be compared with the pixels that went in. The checksum functions are
 * first held against fixed values, because the walk then uses the same functions to verify the
 * chunk CRCs and the zlib trailer. Sizes that do not describe an image must give an empty vector.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "tests/support/png.h"

namespace {

uint32_t be32(const uint8_t* p) {
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

TEST(Png, ChecksumsMatchTheirReferenceValues) {
    const char* digits = "123456789";
    EXPECT_EQ(tgtest::crc32(reinterpret_cast<const uint8_t*>(digits), 9), 0xCBF43926u);
    const char* word = "Wikipedia";
    EXPECT_EQ(tgtest::adler32(reinterpret_cast<const uint8_t*>(word), 9), 0x11E60398u);
    EXPECT_EQ(tgtest::adler32(nullptr, 0), 1u);
}

// Walks the chunks, checks every CRC, and undoes the stored deflate blocks.
TEST(Png, ImageDataIsStoredBlocksOfTheFilteredRows) {
    const uint32_t w = 200, h = 120; // 72 120 raw bytes: two stored blocks
    std::vector<uint8_t> rgb(w * h * 3);
    // Rows are 600 bytes long, so i / 600 adds one per row and row starts lie 105 apart modulo
    // 256. No two of the 120 rows begin alike, so a swapped or repeated row shows.
    for (size_t i = 0; i < rgb.size(); ++i)
        rgb[i] = static_cast<uint8_t>(i * 7 + i / 600);
    std::vector<uint8_t> png = tgtest::encodePng(w, h, rgb);
    ASSERT_GT(png.size(), 8u);
    EXPECT_EQ(std::memcmp(png.data(), "\x89PNG\r\n\x1a\n", 8), 0);

    std::vector<std::string> types;
    std::vector<uint8_t> idat;
    size_t at = 8;
    // A chunk costs 12 bytes besides its data: length, type and CRC, four each.
    while (at + 12 <= png.size()) {
        uint32_t len = be32(&png[at]);
        ASSERT_LE(at + 12 + len, png.size());
        std::string type(reinterpret_cast<const char*>(&png[at + 4]), 4);
        // The CRC covers type and data but not the length field, hence 4 + len bytes from at + 4.
        EXPECT_EQ(be32(&png[at + 8 + len]), tgtest::crc32(&png[at + 4], 4 + len)) << type;
        if (type == "IHDR") {
            EXPECT_EQ(be32(&png[at + 8]), w);
            EXPECT_EQ(be32(&png[at + 12]), h);
            EXPECT_EQ(png[at + 16], 8);
            EXPECT_EQ(png[at + 17], 2);
        }
        if (type == "IDAT")
            idat.insert(idat.end(), png.begin() + long(at + 8), png.begin() + long(at + 8 + len));
        types.push_back(type);
        at += 12 + len;
    }
    EXPECT_EQ(at, png.size());
    EXPECT_EQ(types, (std::vector<std::string>{"IHDR", "IDAT", "IEND"}));

    ASSERT_GE(idat.size(), 6u);
    EXPECT_EQ((idat[0] * 256 + idat[1]) % 31, 0) << "zlib header check bits";
    std::vector<uint8_t> raw;
    size_t p = 2;
    bool last = false;
    while (!last) {
        ASSERT_LE(p + 5, idat.size());
        last = idat[p] & 1;
        EXPECT_EQ(idat[p] & 6, 0) << "stored block";
        // Deflate stores the length low byte first, unlike the big-endian PNG fields; its
        // complement follows.
        uint16_t n = uint16_t(idat[p + 1] | idat[p + 2] << 8);
        uint16_t nn = uint16_t(idat[p + 3] | idat[p + 4] << 8);
        EXPECT_EQ(uint16_t(~n), nn);
        ASSERT_LE(p + 5 + n, idat.size());
        raw.insert(raw.end(), idat.begin() + long(p + 5), idat.begin() + long(p + 5 + n));
        p += 5 + n;
    }
    ASSERT_EQ(p + 4, idat.size());
    EXPECT_EQ(be32(&idat[p]), tgtest::adler32(raw.data(), raw.size()));
    ASSERT_EQ(raw.size(), size_t(h) * (w * 3 + 1));
    for (uint32_t y = 0; y < h; ++y) {
        EXPECT_EQ(raw[y * (w * 3 + 1)], 0) << "filter type of row " << y;
        EXPECT_EQ(std::memcmp(&raw[y * (w * 3 + 1) + 1], &rgb[y * w * 3], w * 3), 0) << y;
    }
}

TEST(Png, MismatchedSizesGiveNothing) {
    EXPECT_TRUE(tgtest::encodePng(2, 2, std::vector<uint8_t>(11)).empty());
    EXPECT_TRUE(tgtest::encodePng(0, 2, {}).empty());
}

} // namespace
