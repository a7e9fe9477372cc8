#include "centre/sms_archive.h"

#include <cstring>
#include <memory>
#include <new>

// A file that does not end on a record boundary holds the remains of an
// append cut short by a crash or power loss. Those trailing bytes are not a
// record: indexes count whole records only ("whole size"), so they never shift
// the position of every other record, and the next append or removal cuts them
// off. Nothing is changed at open, since another process may be reading.

namespace {

constexpr uint64_t kRecord = SMS_RECORD_SIZE;

class Guard {
public:
    explicit Guard(plat::SharedLock& lock) : lock_(lock) { lock_.lock(); }
    ~Guard() { lock_.unlock(); }
    Guard(const Guard&) = delete;
    Guard& operator=(const Guard&) = delete;

private:
    plat::SharedLock& lock_;
};

class SharedGuard {
public:
    explicit SharedGuard(plat::SharedLock& lock) : lock_(lock) { lock_.lockShared(); }
    ~SharedGuard() { lock_.unlockShared(); }
    SharedGuard(const SharedGuard&) = delete;
    SharedGuard& operator=(const SharedGuard&) = delete;

private:
    plat::SharedLock& lock_;
};

} // namespace

// One handle with every call passing the fault seam.
struct SMS_ARCHIVE::Io {
    SMS_ARCHIVE& owner;
    plat::File& file;
    bool main;

    bool allowed(FileCall call) { return owner.faultLimit(call, main, 1) != 0; }
    bool seekTo(uint64_t position) {
        return allowed(FileCall::Seek) &&
               file.seek(static_cast<int64_t>(position), plat::Seek::Begin);
    }
    bool size(uint64_t* out) { return allowed(FileCall::Size) && file.size(out); }
    bool setEnd() { return allowed(FileCall::SetEnd) && file.setEnd(); }
    bool flush() { return allowed(FileCall::Flush) && file.flush(); }
    // Both transfer all `count` bytes or fail.
    bool readAll(void* buffer, size_t count) {
        size_t limit = owner.faultLimit(FileCall::Read, main, count);
        size_t asked = limit < count ? limit : count;
        size_t got = 0;
        if (asked > 0 && !file.read(buffer, asked, &got))
            return false;
        return asked == count && got == count;
    }
    // A positional read is a seek and a read in one call; the seam sees both,
    // so a fault injected at either makes it fail. It does not depend on the
    // handle's position, so shared holders of the lock may read side by side
    // (the exclusive operations seek before each call anyway).
    bool readAllAt(uint64_t position, void* buffer, size_t count) {
        if (!allowed(FileCall::Seek))
            return false;
        size_t limit = owner.faultLimit(FileCall::Read, main, count);
        size_t asked = limit < count ? limit : count;
        size_t got = 0;
        if (asked > 0 && !file.readAt(position, buffer, asked, &got))
            return false;
        return asked == count && got == count;
    }
    bool writeAll(const void* data, size_t count) {
        size_t limit = owner.faultLimit(FileCall::Write, main, count);
        size_t asked = limit < count ? limit : count;
        size_t written = 0;
        if (asked > 0 && !file.write(data, asked, &written))
            return false;
        return asked == count && written == count;
    }
};

SMS_ARCHIVE::~SMS_ARCHIVE() {
    close();
}

size_t SMS_ARCHIVE::faultLimit(FileCall, bool, size_t bytes) {
    return bytes;
}

bool SMS_ARCHIVE::createLock() {
    return lock_.create();
}

void SMS_ARCHIVE::deleteLock() {
    lock_.destroy();
}

bool SMS_ARCHIVE::open(const char* path) {
    if (path == nullptr || file_.isOpen())
        return false;
    size_t length = std::strlen(path);
    if (length == 0 || length >= sizeof(path_))
        return false;
    plat::FileOptions options;
    options.write = true;
    options.disposition = plat::Disposition::OpenAlways;
    options.shared = true;
    options.writeThrough = true;
    if (!file_.open(path, options))
        return false;
    std::memcpy(path_, path, length + 1);
    return true;
}

bool SMS_ARCHIVE::isOpen() const {
    return file_.isOpen();
}

void SMS_ARCHIVE::close() {
    file_.close();
    path_[0] = '\0';
}

uint64_t SMS_ARCHIVE::wholeSize(bool* ok) {
    Io io{*this, file_, true};
    uint64_t size = 0;
    *ok = file_.isOpen() && io.size(&size);
    return *ok ? size - size % kRecord : 0;
}

// Index 0 is the newest record, INDEX_OLDEST the one at offset 0. All in 64
// bits: (index + 1) * 192 cannot wrap there.
bool SMS_ARCHIVE::recordStart(uint64_t whole, uint32_t index, uint64_t* start) const {
    if (whole < kRecord)
        return false;
    if (index == INDEX_OLDEST) {
        *start = 0;
        return true;
    }
    uint64_t span = (static_cast<uint64_t>(index) + 1) * kRecord;
    if (span > whole)
        return false;
    *start = whole - span;
    return true;
}

// The whole size and the start of record index; false when either is not there.
bool SMS_ARCHIVE::locate(uint32_t index, uint64_t* whole, uint64_t* start) {
    bool ok = false;
    *whole = wholeSize(&ok);
    return ok && recordStart(*whole, index, start);
}

bool SMS_ARCHIVE::append(const uint8_t* payload, size_t length) {
    if (payload == nullptr && length > 0)
        return false;
    uint8_t record[SMS_RECORD_SIZE] = {};
    record[0] = MARK_SET;
    size_t kept = length < SMS_RECORD_SIZE - 1 ? length : SMS_RECORD_SIZE - 1;
    if (kept > 0)
        std::memcpy(record + 1, payload, kept);

    Guard guard(lock_);
    bool ok = false;
    uint64_t end = wholeSize(&ok);
    Io io{*this, file_, true};
    // Writing at the whole size overwrites any torn tail; one write-through
    // call, so the record is on the disk when this returns true.
    if (!ok || !io.seekTo(end))
        return false;
    if (io.writeAll(record, sizeof(record)))
        return true;
    // Never leave part of a record behind.
    if (io.seekTo(end))
        io.setEnd();
    return false;
}

uint32_t SMS_ARCHIVE::count() {
    SharedGuard guard(lock_);
    bool ok = false;
    uint64_t records = wholeSize(&ok) / kRecord;
    return records > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(records);
}

bool SMS_ARCHIVE::read(uint32_t index, uint8_t out[SMS_RECORD_SIZE]) {
    if (out == nullptr)
        return false;
    SharedGuard guard(lock_);
    Io io{*this, file_, true};
    // The oldest record starts the file and is whole exactly when the file
    // holds a whole record: one read tells both, without asking the size.
    if (index == INDEX_OLDEST)
        return file_.isOpen() && io.readAllAt(0, out, SMS_RECORD_SIZE);
    uint64_t whole = 0;
    uint64_t start = 0;
    if (!locate(index, &whole, &start))
        return false;
    return io.readAllAt(start, out, SMS_RECORD_SIZE);
}

bool SMS_ARCHIVE::unmark(uint32_t index) {
    Guard guard(lock_);
    uint64_t whole = 0;
    uint64_t start = 0;
    if (!locate(index, &whole, &start))
        return false;
    Io io{*this, file_, true};
    const uint8_t mark = MARK_CLEARED;
    return io.seekTo(start) && io.writeAll(&mark, 1);
}

// Removal moves every newer record one slot toward the start, oldest first, in
// record-aligned chunks through a second handle opened without write-through,
// then flushes once and only then cuts the last slot off through the main
// handle. Each chunk is read whole before it is written in one call, so a
// record's old slot is overwritten only together with or after the write of
// its new one: if the centre crashes mid-move every record is still in the
// file (at worst one twice), and the cut never reaches the disk before the
// moved records. Writing through each 192-byte block would add one disk round
// trip per record; what it would buy is ordering against a power loss during
// the move itself, which one flush cannot give.
//
// A failed call while moving undoes the move (restoreTail), so a failed
// removal leaves the archive as it was: a client retrying "delete oldest"
// after a failure must not delete a record it never read.
bool SMS_ARCHIVE::remove(uint32_t index) {
    Guard guard(lock_);
    uint64_t whole = 0;
    uint64_t start = 0;
    if (!locate(index, &whole, &start))
        return false;
    Io main{*this, file_, true};
    uint64_t tail = whole - start - kRecord;
    if (tail == 0)
        return main.seekTo(start) && main.setEnd();

    if (!main.allowed(FileCall::OpenSecond))
        return false;
    plat::File secondFile;
    plat::FileOptions options;
    options.write = true;
    options.disposition = plat::Disposition::OpenExisting;
    options.shared = true;
    if (!secondFile.open(path_, options))
        return false;
    Io second{*this, secondFile, false};

    size_t bufferSize = static_cast<size_t>(kRecord) * kMoveChunkRecords;
    if (tail < bufferSize)
        bufferSize = static_cast<size_t>(tail);
    std::unique_ptr<uint8_t[]> heap(new (std::nothrow) uint8_t[bufferSize]);
    uint8_t fallback[SMS_RECORD_SIZE];
    uint8_t* buffer = heap ? heap.get() : fallback;
    if (!heap)
        bufferSize = sizeof(fallback);

    // Kept for undoing a failed move.
    uint8_t removed[SMS_RECORD_SIZE];
    if (!second.seekTo(start) || !second.readAll(removed, sizeof(removed)))
        return false;

    uint64_t moved = 0;
    while (moved < tail) {
        size_t chunk = tail - moved < bufferSize ? static_cast<size_t>(tail - moved) : bufferSize;
        if (!second.seekTo(start + kRecord + moved) || !second.readAll(buffer, chunk)) {
            restoreTail(second, start, moved, removed, nullptr, 0, buffer, bufferSize);
            return false;
        }
        if (!second.seekTo(start + moved) || !second.writeAll(buffer, chunk)) {
            // The write may have landed in part: treat the whole chunk as
            // overwritten and put back what it held.
            restoreTail(second, start, moved, removed, buffer, chunk, buffer, bufferSize);
            return false;
        }
        moved += chunk;
    }
    if (!second.flush() || !main.seekTo(whole - kRecord) || !main.setEnd()) {
        restoreTail(second, start, moved, removed, nullptr, 0, buffer, bufferSize);
        return false;
    }
    return true;
}

// Puts back the bytes a failed removal overwrote. `moved` bytes of newer
// records were written one slot down, at [start, start + moved); if a chunk
// write failed, `pending` holds that chunk (read from start + 192 + moved) and
// it may have overwritten [start + moved, start + moved + pendingBytes). The
// original of [start + 192, start + 192 + moved) is now at [start, start +
// moved), that of the first 192 bytes is `removed`, and the rest of the
// failed chunk's range held the pending chunk's first bytes. Writes go from
// the newest end down, so every source is read before anything overwrites it,
// and a failure here still leaves every record other than the removed one in
// the file at least once.
void SMS_ARCHIVE::restoreTail(Io& second, uint64_t start, uint64_t moved, const uint8_t* removed,
                              const uint8_t* pending, size_t pendingBytes, uint8_t* buffer,
                              size_t bufferSize) {
    if (pendingBytes > kRecord) {
        if (!second.seekTo(start + kRecord + moved) ||
            !second.writeAll(pending, pendingBytes - static_cast<size_t>(kRecord)))
            return;
    }
    uint64_t left = moved;
    while (left > 0) {
        size_t chunk = left < bufferSize ? static_cast<size_t>(left) : bufferSize;
        left -= chunk;
        if (!second.seekTo(start + left) || !second.readAll(buffer, chunk) ||
            !second.seekTo(start + kRecord + left) || !second.writeAll(buffer, chunk))
            return;
    }
    if (second.seekTo(start) && second.writeAll(removed, SMS_RECORD_SIZE))
        second.flush();
}
