/*
 * Finds an id by linear scan; the index then picks the entry's own UTF-8 pointer or the string at
 * the same place in converted_.
 */
#include "util/text_table.h"

#include "util/cp1250.h"

namespace texts {

// The entries are not copied, so the array must outlive the table.
Table::Table(const Entry* entries, size_t count) : entries_(entries), count_(count) {
    converted_.reserve(count);
    for (size_t i = 0; i < count; ++i)
        converted_.push_back(cp1250::fromUtf8(entries[i].utf8));
}

int Table::indexOf(uint32_t id) const {
    // With a duplicate id the first entry wins.
    for (size_t i = 0; i < count_; ++i)
        if (entries_[i].id == id)
            return static_cast<int>(i);
    return -1;
}

const char* Table::cp1250(uint32_t id) const {
    const int i = indexOf(id);
    return i < 0 ? nullptr : converted_[static_cast<size_t>(i)].c_str();
}

const char* Table::utf8(uint32_t id) const {
    const int i = indexOf(id);
    return i < 0 ? nullptr : entries_[i].utf8;
}

} // namespace texts
