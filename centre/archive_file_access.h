// The centre's archive file behind the request handler's ArchiveAccess; kept
// apart from request_handler.h so that the request handling alone (and its
// fuzz target) links without the file layer.
#pragma once
#include <cstdint>

#include "centre/request_handler.h"
#include "centre/sms_archive.h"

class ArchiveFileAccess final : public ArchiveAccess {
public:
    explicit ArchiveFileAccess(SMS_ARCHIVE& archive) : archive_(archive) {}
    uint32_t count() override { return archive_.count(); }
    bool read(uint32_t index, uint8_t out[wire::ARCHIVE_RECORD_SIZE]) override {
        return archive_.read(index, out);
    }
    bool remove(uint32_t index) override { return archive_.remove(index); }
    bool unmark(uint32_t index) override { return archive_.unmark(index); }

private:
    SMS_ARCHIVE& archive_;
};
