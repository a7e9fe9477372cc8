// The centre's archive of received SMS: "TGCENTR.SMS", fixed 192-byte records
// (mark byte + 191 payload bytes), oldest first, addressed from the newest end.
//
// Threads: the SMS service's reader thread appends; client connection threads
// read, count, remove and unmark. One operation never sees another half done:
// append, remove and unmark hold the archive lock exclusively and count
// themselves in a change counter (odd while one is under way). read looks
// without the lock: it notes the counter, reads with positional reads (any
// number side by side), and keeps what it read only when the counter is
// still the same and was even; otherwise, after a few tries, it reads under
// the lock held shared. So clients reading at once share no lock word. The
// last record read is kept with the change count it was read at: a read of
// the same index before any change is a copy from memory (clients polling
// the oldest record do not each go to the file).
//
// The centre is the archive's only writer, so the file's size is kept in
// memory: taken at open, set by every change before its lock is released.
// count() reads it without the lock (it is published whole, once the change
// is), and read() needs no size query. When a change cannot tell the size it
// left (a failed cut), the size is asked of the file again.
#pragma once
#include <atomic>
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
    class Change;
    bool readRecord(uint32_t index, uint8_t out[SMS_RECORD_SIZE]);
    uint64_t wholeSize(bool* ok);
    // Under the exclusive lock (or before any other thread may call): the
    // file's size after a change, or kSizeUnknown to ask the file next time.
    void keepSize(uint64_t size) { size_.store(size, std::memory_order_release); }
    void refreshSize();
    static constexpr uint64_t kSizeUnknown = ~uint64_t{0};
    bool recordStart(uint64_t whole, uint32_t index, uint64_t* start) const;
    bool locate(uint32_t index, uint64_t* whole, uint64_t* start);
    bool replayJournal();
    bool beforeChange();
    bool shift(uint64_t start, uint64_t whole, uint64_t moved);

    plat::File file_;
    // The lock-free reads go through a handle of their own: on Win32 a
    // positional read moves its handle's position, which a change on file_
    // (a seek, then a write or a cut) relies on.
    plat::File reader_;
    // A second handle without write-through for journal steps (each step is
    // flushed once), opened at the first removal.
    plat::File move_;
    FileJournal journal_;
    plat::SharedLock lock_;
    std::atomic<uint64_t> size_{kSizeUnknown};
    std::atomic<uint32_t> changes_{0};
    // The last record read: version odd while a reader replaces it; stamp is
    // the change count it was read at plus one (0: none). Words, so that
    // concurrent copies are atomic loads.
    struct Recent {
        std::atomic<uint32_t> version{0};
        std::atomic<uint32_t> stamp{0};
        std::atomic<uint32_t> index{0};
        std::atomic<uint64_t> words[SMS_RECORD_SIZE / 8] = {};
    };
    Recent recent_;
    bool copyRecent(uint32_t changes, uint32_t index, uint8_t out[SMS_RECORD_SIZE]);
    void keepRecent(uint32_t changes, uint32_t index, const uint8_t record[SMS_RECORD_SIZE]);
    // Needed again by every removal to open its second handle and journal.
    char path_[260] = {};
    char journalPath_[264] = {};
    uint32_t lastError_ = 0;
    bool notRegular_ = false;
    bool journalMismatch_ = false;
    // A committed step could not be made: no more changes until reopened.
    bool broken_ = false;
};
