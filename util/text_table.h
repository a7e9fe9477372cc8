// A program's texts table (made from its texts.def) looked up by id: the
// UTF-8 form as written, or the cp1250 bytes every run-time text takes,
// converted once when the table is made.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace texts {

struct Entry {
    uint32_t id;
    const char* utf8;
};

class Table {
public:
    template <size_t N> explicit Table(const Entry (&entries)[N]) : Table(entries, N) {}
    Table(const Entry* entries, size_t count);

    // Null for an id the table does not have.
    const char* cp1250(uint32_t id) const;
    const char* utf8(uint32_t id) const;

private:
    int indexOf(uint32_t id) const;

    const Entry* entries_;
    size_t count_;
    std::vector<std::string> converted_;
};

} // namespace texts
