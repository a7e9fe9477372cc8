// Helpers for store tests: raw file bytes and records.
#pragma once
#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace storetest {

using Bytes = std::vector<uint8_t>;

// Reads and writes whole files as raw bytes, so that tests can compare or replace what a store has
// on disk. A file that cannot be opened reads as empty, and writing replaces earlier content.
inline Bytes readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void writeFile(const std::string& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
}

} // namespace storetest
