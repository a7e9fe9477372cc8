// The centre's archive of received SMS: "TGCENTR.SMS", fixed 192-byte records
// (mark byte + 191 payload bytes), oldest first, addressed from the newest end.
//
// Threads: the SMS service's reader thread appends; client connection threads
// read, count, remove and unmark. Every operation but open/close runs inside
// the archive lock, so one operation never sees another half done: read and
// count hold it shared (they only look, with positional reads, so any number
// run side by side), append, remove and unmark hold it exclusively.
#pragma once
#include <cstddef>
#include <cstdint>

#include "platform/file.h"
#include "platform/sync.h"

constexpr uint32_t SMS_RECORD_SIZE = 192;
constexpr uint8_t MARK_SET = 2;
constexpr uint8_t MARK_CLEARED = 1;
constexpr uint32_t INDEX_OLDEST = 0xFFFFFFFFu;
constexpr const char* SMS_ARCHIVE_NAME = "TGCENTR.SMS";

class SMS_ARCHIVE {
public:
    SMS_ARCHIVE() = default;
    virtual ~SMS_ARCHIVE();
    SMS_ARCHIVE(const SMS_ARCHIVE&) = delete;
    SMS_ARCHIVE& operator=(const SMS_ARCHIVE&) = delete;

    // The process-wide archive lock; created before open, deleted after close.
    bool createLock();
    void deleteLock();

    bool open(const char* path = SMS_ARCHIVE_NAME);
    bool isOpen() const;
    void close();

    bool append(const uint8_t* payload, size_t length);
    uint32_t count();
    bool read(uint32_t index, uint8_t out[SMS_RECORD_SIZE]);
    bool remove(uint32_t index);
    bool unmark(uint32_t index);

    // Records moved per read/write while a removal closes the gap.
    static constexpr uint32_t kMoveChunkRecords = 1024;

protected:
    // Test seam: every file call passes through faultLimit() first. It returns
    // how many bytes the call may transfer; for calls without a byte count
    // (bytes == 1) 0 makes the call fail untried. A read or write allowed fewer
    // bytes than asked transfers that many and then fails, as a torn write on a
    // failing disk would. `main` tells the write-through handle from the second
    // handle a removal uses.
    enum class FileCall : uint8_t { OpenSecond, Read, Write, Seek, Size, SetEnd, Flush };
    virtual size_t faultLimit(FileCall call, bool main, size_t bytes);

private:
    struct Io;
    uint64_t wholeSize(bool* ok);
    bool recordStart(uint64_t whole, uint32_t index, uint64_t* start) const;
    bool locate(uint32_t index, uint64_t* whole, uint64_t* start);
    bool moveTail(Io& second, uint64_t start, uint64_t whole, uint8_t* buffer, size_t bufferSize);
    void restoreTail(Io& second, uint64_t start, uint64_t overwritten, const uint8_t* removed,
                     const uint8_t* pending, size_t pendingBytes, uint8_t* buffer,
                     size_t bufferSize);

    plat::File file_;
    plat::SharedLock lock_;
    // Needed again by every removal to open its second handle.
    char path_[260] = {};
};
