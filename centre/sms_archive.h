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
#include "util/journal.h"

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

    // Refuses anything but a regular file (a device or FIFO would swallow
    // every SMS after it was acknowledged). Completes a removal that a crash
    // or a power cut interrupted (its journal, util/journal.h, lies beside
    // the archive) before anything else.
    bool open(const char* path = SMS_ARCHIVE_NAME);
    bool isOpen() const;
    void close();

    bool append(const uint8_t* payload, size_t length);
    uint32_t count();
    bool read(uint32_t index, uint8_t out[SMS_RECORD_SIZE]);
    bool remove(uint32_t index);
    bool unmark(uint32_t index);

    // Right after a failure: the system's error code (0 when unknown) and
    // whether open failed because the path is no regular file.
    uint32_t lastError() const { return lastError_; }
    bool notRegularFile() const { return notRegular_; }
    // open failed because a complete removal journal lies beside the archive
    // that does not fit it (the file was changed behind the centre's back),
    // one of an earlier version (which may be stale), or a link or other
    // non-regular file in its place; it is left for someone to look at.
    bool journalMismatch() const { return journalMismatch_; }

    // The removal journal of the archive at path: path + ".jnl".
    static bool journalPath(const char* path, char* out, size_t size);

private:
    struct Io;
    uint64_t wholeSize(bool* ok);
    bool recordStart(uint64_t whole, uint32_t index, uint64_t* start) const;
    bool locate(uint32_t index, uint64_t* whole, uint64_t* start);
    bool replayJournal();
    bool beforeChange();
    bool shift(uint64_t start, uint64_t whole, uint64_t moved);

    plat::File file_;
    // A second handle without write-through for journal steps (each step is
    // flushed once), opened at the first removal.
    plat::File move_;
    FileJournal journal_;
    plat::SharedLock lock_;
    // Needed again by every removal to open its second handle and journal.
    char path_[260] = {};
    char journalPath_[264] = {};
    uint32_t lastError_ = 0;
    bool notRegular_ = false;
    bool journalMismatch_ = false;
    // A committed step could not be made: no more changes until reopened.
    bool broken_ = false;
};
