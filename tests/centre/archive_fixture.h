// Helpers for the archive tests: the harness's private directory per test and
// records built and inspected byte by byte, independently of the archive's own code.
#pragma once
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "centre/sms_archive.h"
#include "tests/support/harness.h"

namespace archive_test {

using Bytes = std::vector<uint8_t>;

using tgtest::TempDir;

// The payload of test record `id`: its id in the first four bytes, then a
// pattern that differs per id, `length` bytes in all.
inline Bytes payload(uint32_t id, size_t length = 40) {
    Bytes p(length);
    for (size_t i = 0; i < length; ++i)
        p[i] = static_cast<uint8_t>(i < 4 ? id >> (8 * i) : id * 31 + i * 7 + 1);
    return p;
}

// The 192 bytes an append of `p` must store.
inline Bytes record(const Bytes& p, uint8_t mark = MARK_SET) {
    Bytes r(SMS_RECORD_SIZE, 0);
    r[0] = mark;
    for (size_t i = 0; i < p.size() && i + 1 < SMS_RECORD_SIZE; ++i)
        r[i + 1] = p[i];
    return r;
}

inline Bytes recordOf(uint32_t id) {
    return record(payload(id));
}

inline Bytes records(const std::vector<uint32_t>& ids) {
    Bytes all;
    for (uint32_t id : ids) {
        Bytes r = recordOf(id);
        all.insert(all.end(), r.begin(), r.end());
    }
    return all;
}

// Compares without printing whole files.
inline ::testing::AssertionResult sameBytes(const Bytes& got, const Bytes& want) {
    if (got.size() != want.size())
        return ::testing::AssertionFailure() << "size " << got.size() << ", want " << want.size();
    auto diff = std::mismatch(got.begin(), got.end(), want.begin());
    if (diff.first != got.end())
        return ::testing::AssertionFailure()
               << "first difference at byte " << (diff.first - got.begin());
    return ::testing::AssertionSuccess();
}

inline Bytes readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in)
        return {};
    Bytes bytes(static_cast<size_t>(in.tellg()));
    in.seekg(0);
    in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return bytes;
}

inline void writeFile(const std::string& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    ASSERT_TRUE(out.good());
}

} // namespace archive_test
