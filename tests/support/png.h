// A minimal PNG writer for screenshots: 8-bit RGB, no filter, the image data
// in stored (uncompressed) deflate blocks. Pictures of a few windows are small
// enough that compression does not matter, and no library is needed.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace tgtest {

uint32_t crc32(const uint8_t* data, size_t size, uint32_t crc = 0);
uint32_t adler32(const uint8_t* data, size_t size, uint32_t adler = 1);

// rgb holds height rows of width pixels, 3 bytes each, top row first.
// Empty when the sizes do not match the data.
std::vector<uint8_t> encodePng(uint32_t width, uint32_t height, const std::vector<uint8_t>& rgb);
bool writePng(const std::string& path, uint32_t width, uint32_t height,
              const std::vector<uint8_t>& rgb);

} // namespace tgtest
