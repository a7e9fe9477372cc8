// What the timed benchmarks share: the clock, the median, their scratch
// folder and a sent store to measure on.
#pragma once
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "smsadmin/store.h"

namespace bench {

inline double nowMs() {
    return static_cast<double>(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                   std::chrono::steady_clock::now().time_since_epoch())
                                   .count()) /
           1e6;
}

inline double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n == 0 ? 0 : n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// A folder of this run's own under $TG_BENCH_DIR, else the system's temporary
// directory (the figures of disk benchmarks only mean something on a real
// disk, not tmpfs); with a trailing '/'.
inline std::string benchFolder(const char* name) {
    namespace fs = std::filesystem;
    const char* dir = std::getenv("TG_BENCH_DIR");
    fs::path base = dir && *dir ? fs::path(dir) : fs::temp_directory_path();
    fs::path f = base / (std::string(name) + "_" + std::to_string(::getpid()));
    fs::create_directories(f);
    return f.string() + "/";
}

// A sent store of n records (numbers of 9, texts of 40..80 characters, time
// stamps a second apart), written plainly.
inline void makeStore(const std::string& folder, uint32_t n) {
    std::ofstream hdr(folder + TX_HEADER_FILE, std::ios::binary | std::ios::trunc);
    std::ofstream txt(folder + TX_TEXT_FILE, std::ios::binary | std::ios::trunc);
    uint32_t offset = 0;
    for (uint32_t i = 0; i < n; ++i) {
        std::string number = std::to_string(600000000 + i);
        std::string text(40 + i % 41, char('a' + i % 26));
        SMSHDR h;
        h.status = TX_SENT;
        encodeStamp(2027, 1, 3, 12, 30, int(i % 60), h.time);
        h.textOffset = offset;
        h.numberLength = uint32_t(number.size() + 1);
        h.textLength = uint32_t(text.size() + 1);
        uint8_t b[SMSHDR_SIZE];
        h.toBytes(b);
        hdr.write(reinterpret_cast<const char*>(b), SMSHDR_SIZE);
        txt.write(number.c_str(), std::streamsize(number.size() + 1));
        txt.write(text.c_str(), std::streamsize(text.size() + 1));
        offset += h.numberLength + h.textLength;
    }
}

} // namespace bench
