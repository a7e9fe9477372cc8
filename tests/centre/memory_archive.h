// The archive's indexing rules over records in memory, oldest first: the
// request handler's tests and fuzz target need no file. Index 0 is the
// newest record, INDEX_OLDEST the oldest; anything else past the end fails.
#pragma once
#include <array>
#include <cstdint>
#include <cstring>
#include <vector>

#include "centre/request_handler.h"

class MemoryArchive final : public ArchiveAccess {
public:
    using Record = std::array<uint8_t, wire::ARCHIVE_RECORD_SIZE>;

    // Stores a record with mark 2 and the payload cut to 191 bytes.
    void add(const uint8_t* payload, size_t length) {
        Record r = {};
        r[0] = 2;
        std::memcpy(r.data() + 1, payload, length < r.size() - 1 ? length : r.size() - 1);
        records.push_back(r);
    }
    void add(uint8_t fill) {
        uint8_t payload[191];
        std::memset(payload, fill, sizeof payload);
        add(payload, sizeof payload);
    }

    uint32_t count() override {
        ++calls;
        return uint32_t(records.size());
    }
    bool read(uint32_t index, uint8_t out[wire::ARCHIVE_RECORD_SIZE]) override {
        ++calls;
        size_t at = 0;
        if (!position(index, &at))
            return false;
        std::memcpy(out, records[at].data(), wire::ARCHIVE_RECORD_SIZE);
        return true;
    }
    bool remove(uint32_t index) override {
        ++calls;
        size_t at = 0;
        if (!position(index, &at))
            return false;
        records.erase(records.begin() + long(at));
        return true;
    }
    bool unmark(uint32_t index) override {
        ++calls;
        size_t at = 0;
        if (!position(index, &at))
            return false;
        records[at][0] = 1;
        return true;
    }

    bool position(uint32_t index, size_t* at) const {
        if (records.empty())
            return false;
        if (index == wire::INDEX_OLDEST) {
            *at = 0;
            return true;
        }
        if (index >= records.size())
            return false;
        *at = records.size() - 1 - index;
        return true;
    }

    std::vector<Record> records; // oldest first
    int calls = 0;
};
