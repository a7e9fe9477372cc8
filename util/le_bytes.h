// Little-endian integers in byte buffers: the byte order of every file and
// wire format of the suite, whatever the machine's own.
#pragma once
#include <cstddef>
#include <cstdint>

namespace le {

template <typename T> constexpr T get(const uint8_t* p) {
    T v = 0;
    for (size_t i = 0; i < sizeof(T); ++i)
        v = static_cast<T>(v | static_cast<T>(p[i]) << (8 * i));
    return v;
}

template <typename T> constexpr void put(uint8_t* p, T v) {
    for (size_t i = 0; i < sizeof(T); ++i)
        p[i] = static_cast<uint8_t>(v >> (8 * i));
}

constexpr uint16_t get16(const uint8_t* p) {
    return get<uint16_t>(p);
}
constexpr uint32_t get32(const uint8_t* p) {
    return get<uint32_t>(p);
}
constexpr uint64_t get64(const uint8_t* p) {
    return get<uint64_t>(p);
}
constexpr void put16(uint8_t* p, uint16_t v) {
    put<uint16_t>(p, v);
}
constexpr void put32(uint8_t* p, uint32_t v) {
    put<uint32_t>(p, v);
}
constexpr void put64(uint8_t* p, uint64_t v) {
    put<uint64_t>(p, v);
}

} // namespace le
