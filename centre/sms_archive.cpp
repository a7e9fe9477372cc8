#include "centre/sms_archive.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

// A file that does not end on a record boundary holds the remains of an
// append cut short by a crash or power loss. Those trailing bytes are not a
// record: indexes count whole records only ("whole size"), so they never shift
// the position of every other record, and the next append or removal cuts them
// off. Nothing is changed at open, since another process may be reading;
// only a removal that a crash interrupted is completed there.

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
    Handle handle;

    bool allowed(FileCall call) { return owner.faultLimit(call, handle, 1) != 0; }
    bool seekTo(uint64_t position) {
        return allowed(FileCall::Seek) &&
               file.seek(static_cast<int64_t>(position), plat::Seek::Begin);
    }
    bool size(uint64_t* out) { return allowed(FileCall::Size) && file.size(out); }
    bool setEnd() { return allowed(FileCall::SetEnd) && file.setEnd(); }
    bool flush() { return allowed(FileCall::Flush) && file.flush(); }
    // Both transfer all `count` bytes or fail.
    bool readAll(void* buffer, size_t count) {
        size_t limit = owner.faultLimit(FileCall::Read, handle, count);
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
        size_t limit = owner.faultLimit(FileCall::Read, handle, count);
        size_t asked = limit < count ? limit : count;
        size_t got = 0;
        if (asked > 0 && !file.readAt(position, buffer, asked, &got))
            return false;
        return asked == count && got == count;
    }
    bool writeAll(const void* data, size_t count) {
        size_t limit = owner.faultLimit(FileCall::Write, handle, count);
        size_t asked = limit < count ? limit : count;
        size_t written = 0;
        if (asked > 0 && !file.write(data, asked, &written))
            return false;
        return asked == count && written == count;
    }
};

// An exclusive section that changes the archive: holds the lock and counts
// itself in the change counter for lock-free readers; when asked, the size
// is taken from the file again at its end, the lock still held.
class SMS_ARCHIVE::Change {
public:
    explicit Change(SMS_ARCHIVE& owner, bool refreshSize = false)
        : owner_(owner), refresh_(refreshSize) {
        owner_.lock_.lock();
        owner_.changes_.fetch_add(1);
    }
    ~Change() {
        if (refresh_)
            owner_.refreshSize();
        owner_.changes_.fetch_add(1);
        owner_.lock_.unlock();
    }
    Change(const Change&) = delete;
    Change& operator=(const Change&) = delete;

private:
    SMS_ARCHIVE& owner_;
    bool refresh_;
};

// Bookkeeping, not one of the archive's own operations: it bypasses the
// fault seam, so a test's counted calls are the operation's alone.
void SMS_ARCHIVE::refreshSize() {
    uint64_t size = 0;
    keepSize(file_.isOpen() && file_.size(&size) ? size : kSizeUnknown);
}

SMS_ARCHIVE::~SMS_ARCHIVE() {
    close();
}

size_t SMS_ARCHIVE::faultLimit(FileCall, Handle, size_t bytes) {
    return bytes;
}

bool SMS_ARCHIVE::createLock() {
    return lock_.create();
}

void SMS_ARCHIVE::deleteLock() {
    lock_.destroy();
}

bool SMS_ARCHIVE::journalPath(const char* path, char* out, size_t size) {
    if (path == nullptr || out == nullptr)
        return false;
    int n = std::snprintf(out, size, "%s.jnl", path);
    return n > 0 && static_cast<size_t>(n) < size;
}

bool SMS_ARCHIVE::open(const char* path) {
    lastError_ = 0;
    notRegular_ = false;
    journalMismatch_ = false;
    if (path == nullptr || file_.isOpen())
        return false;
    size_t length = std::strlen(path);
    if (length == 0 || length >= sizeof(path_) || !journalPath(path, journal_, sizeof(journal_)))
        return false;
    plat::FileOptions options;
    options.write = true;
    options.disposition = plat::Disposition::OpenAlways;
    options.shared = true;
    options.writeThrough = true;
    options.regularOnly = true;
    if (!file_.open(path, options)) {
        lastError_ = file_.lastError();
        notRegular_ = file_.notRegular();
        return false;
    }
    std::memcpy(path_, path, length + 1);
    if (!replayJournal()) {
        close();
        return false;
    }
    refreshSize();
    changes_.fetch_add(2); // what was read before belongs to another file
    return true;
}

bool SMS_ARCHIVE::isOpen() const {
    return file_.isOpen();
}

void SMS_ARCHIVE::close() {
    file_.close();
    keepSize(kSizeUnknown);
    changes_.fetch_add(2);
    path_[0] = '\0';
    journal_[0] = '\0';
}

uint64_t SMS_ARCHIVE::wholeSize(bool* ok) {
    uint64_t size = size_.load(std::memory_order_acquire);
    if (size == kSizeUnknown) {
        Io io{*this, file_, Handle::Main};
        *ok = file_.isOpen() && io.size(&size);
    } else {
        *ok = true;
    }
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

    Change change(*this);
    bool ok = false;
    uint64_t end = wholeSize(&ok);
    Io io{*this, file_, Handle::Main};
    // Writing at the whole size overwrites any torn tail; one write-through
    // call, so the record is on the disk when this returns true.
    if (!ok || !io.seekTo(end)) {
        lastError_ = file_.lastError();
        return false;
    }
    if (io.writeAll(record, sizeof(record))) {
        // A torn tail is shorter than a record, so the record ends the file.
        keepSize(end + kRecord);
        return true;
    }
    lastError_ = file_.lastError();
    // Never leave part of a record behind.
    keepSize(io.seekTo(end) && io.setEnd() ? end : kSizeUnknown);
    return false;
}

uint32_t SMS_ARCHIVE::count() {
    uint64_t size = size_.load(std::memory_order_acquire);
    if (size == kSizeUnknown) {
        SharedGuard guard(lock_);
        bool ok = false;
        size = wholeSize(&ok);
    }
    uint64_t records = size / kRecord;
    return records > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(records);
}

bool SMS_ARCHIVE::read(uint32_t index, uint8_t out[SMS_RECORD_SIZE]) {
    if (out == nullptr)
        return false;
    for (int attempt = 0; attempt < 3; ++attempt) {
        const uint32_t before = changes_.load();
        if ((before & 1) != 0)
            break; // a change is under way: wait for it
        if (copyRecent(before, index, out) && changes_.load() == before)
            return true;
        const bool ok = readRecord(index, out);
        if (changes_.load() == before) {
            if (ok)
                keepRecent(before, index, out);
            return ok;
        }
    }
    SharedGuard guard(lock_);
    return readRecord(index, out);
}

// A seqlock in sequential consistency throughout (no fences): the copy counts
// only when the version was even and is unchanged after the words were read.
bool SMS_ARCHIVE::copyRecent(uint32_t changes, uint32_t index, uint8_t out[SMS_RECORD_SIZE]) {
    const uint32_t version = recent_.version.load();
    if ((version & 1) != 0 || recent_.stamp.load() != changes + 1 || recent_.index.load() != index)
        return false;
    for (size_t i = 0; i < SMS_RECORD_SIZE / 8; ++i) {
        const uint64_t word = recent_.words[i].load();
        std::memcpy(out + 8 * i, &word, 8);
    }
    return recent_.version.load() == version;
}

// Replaced by one reader at a time; a reader that finds another at it skips.
void SMS_ARCHIVE::keepRecent(uint32_t changes, uint32_t index,
                             const uint8_t record[SMS_RECORD_SIZE]) {
    uint32_t version = recent_.version.load();
    if ((version & 1) != 0 || !recent_.version.compare_exchange_strong(version, version + 1))
        return;
    recent_.stamp.store(changes + 1);
    recent_.index.store(index);
    for (size_t i = 0; i < SMS_RECORD_SIZE / 8; ++i) {
        uint64_t word;
        std::memcpy(&word, record + 8 * i, 8);
        recent_.words[i].store(word);
    }
    recent_.version.store(version + 2);
}

// The read itself, under the shared lock or checked by the change counter.
bool SMS_ARCHIVE::readRecord(uint32_t index, uint8_t out[SMS_RECORD_SIZE]) {
    Io io{*this, file_, Handle::Main};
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
    Change change(*this);
    uint64_t whole = 0;
    uint64_t start = 0;
    if (!locate(index, &whole, &start))
        return false;
    Io io{*this, file_, Handle::Main};
    const uint8_t mark = MARK_CLEARED;
    return io.seekTo(start) && io.writeAll(&mark, 1);
}

namespace {

// The removal journal: a header, a copy of every record newer than the one
// removed, and a check sum over both. Only a journal that is complete and
// consistent is replayed; any other is the remains of a removal that never
// touched the archive.
constexpr char kJournalMagic[8] = {'T', 'G', 'C', 'J', 'N', 'L', '1', 0};
constexpr size_t kJournalHeader = 8 + 3 * 8;
constexpr size_t kJournalSum = 8;

void putU64(uint8_t* at, uint64_t v) {
    for (int i = 0; i < 8; ++i)
        at[i] = static_cast<uint8_t>(v >> (8 * i));
}

uint64_t getU64(const uint8_t* at) {
    uint64_t v = 0;
    for (int i = 0; i < 8; ++i)
        v |= static_cast<uint64_t>(at[i]) << (8 * i);
    return v;
}

// FNV-1a over 64-bit words (bytes for the rest): a journal cut by a crash at
// any byte fails it, at a fraction of the cost of the copy it guards.
uint64_t sumOf(uint64_t sum, const uint8_t* data, size_t count) {
    size_t i = 0;
    for (; i + 8 <= count; i += 8) {
        uint64_t word;
        std::memcpy(&word, data + i, sizeof word);
        sum = (sum ^ word) * 0x100000001B3ull;
    }
    for (; i < count; ++i)
        sum = (sum ^ data[i]) * 0x100000001B3ull;
    return sum;
}
constexpr uint64_t kSumStart = 0xCBF29CE484222325ull;

} // namespace

// Removal. A kill can stop a write at any byte (a large write is cut at a page
// boundary), so moving records in place alone can leave a record made of two.
// The records to move are therefore first copied into the journal beside the
// archive and flushed; then they are moved one slot toward the start, oldest
// first, in record-aligned chunks through a second handle opened without
// write-through, flushed once, and only then is the last slot cut off through
// the main handle. Last the journal is emptied and deleted. A crash anywhere
// leaves either an incomplete journal (the archive untouched) or a complete
// one, which open replays: it writes the journal's records from the removed
// slot on and cuts the file after them, which gives the same result however
// far the move got. Cost: two copies of the tail and two flushes.
//
// A failed call while moving undoes the move (restoreTail), so a failed
// removal leaves the archive as it was: a client retrying "delete oldest"
// after a failure must not delete a record it never read. Only when the undo
// fails too does the journal stay, so that the next open completes the
// removal instead of leaving a mixed record.
bool SMS_ARCHIVE::remove(uint32_t index) {
    Change change(*this, true);
    uint64_t whole = 0;
    uint64_t start = 0;
    if (!locate(index, &whole, &start))
        return false;
    Io main{*this, file_, Handle::Main};
    uint64_t tail = whole - start - kRecord;
    if (tail == 0) // one cut, which a crash cannot tear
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
    Io second{*this, secondFile, Handle::Second};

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

    plat::File journal;
    if (!writeJournal(journal, second, start, whole, buffer, bufferSize)) {
        journal.close();
        plat::removeFile(journal_);
        return false;
    }
    Io journalIo{*this, journal, Handle::Journal};

    bool ok = true;
    uint64_t moved = 0;
    while (ok && moved < tail) {
        size_t chunk = tail - moved < bufferSize ? static_cast<size_t>(tail - moved) : bufferSize;
        if (!second.seekTo(start + kRecord + moved) || !second.readAll(buffer, chunk)) {
            ok = false;
            if (restoreTail(second, start, moved, removed, nullptr, 0, buffer, bufferSize))
                plat::removeFile(journal_);
        } else if (!second.seekTo(start + moved) || !second.writeAll(buffer, chunk)) {
            // The write may have landed in part: treat the whole chunk as
            // overwritten and put back what it held.
            ok = false;
            if (restoreTail(second, start, moved, removed, buffer, chunk, buffer, bufferSize))
                plat::removeFile(journal_);
        } else {
            moved += chunk;
        }
    }
    if (!ok)
        return false;
    if (!second.flush() || !main.seekTo(whole - kRecord) || !main.setEnd()) {
        if (restoreTail(second, start, moved, removed, nullptr, 0, buffer, bufferSize))
            plat::removeFile(journal_);
        return false;
    }
    // Emptied first, through the open handle: an empty journal is never
    // replayed, even if deleting it fails.
    if (journalIo.seekTo(0))
        journalIo.setEnd();
    journal.close();
    plat::removeFile(journal_);
    return true;
}

// Writes and flushes the journal of a removal at start in a file of whole
// bytes; the tail is read through second, chunk by chunk, into buffer.
bool SMS_ARCHIVE::writeJournal(plat::File& journal, Io& second, uint64_t start, uint64_t whole,
                               uint8_t* buffer, size_t bufferSize) {
    Io io{*this, journal, Handle::Journal};
    if (!io.allowed(FileCall::OpenJournal))
        return false;
    plat::FileOptions options;
    options.write = true;
    options.disposition = plat::Disposition::CreateAlways;
    if (!journal.open(journal_, options))
        return false;
    const uint64_t tail = whole - start - kRecord;
    uint8_t header[kJournalHeader];
    std::memcpy(header, kJournalMagic, sizeof kJournalMagic);
    putU64(header + 8, start);
    putU64(header + 16, whole);
    putU64(header + 24, tail);
    uint64_t sum = sumOf(kSumStart, header, sizeof header);
    if (!io.writeAll(header, sizeof header))
        return false;
    for (uint64_t copied = 0; copied < tail;) {
        size_t chunk = tail - copied < bufferSize ? static_cast<size_t>(tail - copied) : bufferSize;
        if (!second.seekTo(start + kRecord + copied) || !second.readAll(buffer, chunk) ||
            !io.writeAll(buffer, chunk))
            return false;
        sum = sumOf(sum, buffer, chunk);
        copied += chunk;
    }
    uint8_t trailer[kJournalSum];
    putU64(trailer, sum);
    return io.writeAll(trailer, sizeof trailer) && io.flush();
}

// At open: completes the removal a complete journal describes, deletes any
// other journal. False only when a complete journal cannot be applied; the
// archive then stays closed rather than be used half moved.
bool SMS_ARCHIVE::replayJournal() {
    plat::File journal;
    plat::FileOptions options;
    if (!journal.open(journal_, options))
        return true; // none (or none we could act on)
    uint64_t size = 0;
    uint8_t header[kJournalHeader];
    size_t got = 0;
    bool complete = journal.size(&size) && size >= kJournalHeader + kJournalSum &&
                    journal.read(header, sizeof header, &got) && got == sizeof header &&
                    std::memcmp(header, kJournalMagic, sizeof kJournalMagic) == 0;
    const uint64_t start = complete ? getU64(header + 8) : 0;
    const uint64_t whole = complete ? getU64(header + 16) : 0;
    const uint64_t tail = complete ? getU64(header + 24) : 0;
    complete = complete && start % kRecord == 0 && tail % kRecord == 0 && tail > 0 &&
               whole == start + kRecord + tail && size == kJournalHeader + tail + kJournalSum;
    std::unique_ptr<uint8_t[]> buffer;
    const size_t bufferSize = static_cast<size_t>(kRecord) * kMoveChunkRecords;
    if (complete) {
        buffer.reset(new (std::nothrow) uint8_t[bufferSize]);
        if (!buffer)
            return false;
        // First only check the whole journal: an incomplete one must not be
        // applied even in part.
        uint64_t sum = sumOf(kSumStart, header, sizeof header);
        for (uint64_t left = tail; complete && left > 0;) {
            size_t chunk = left < bufferSize ? static_cast<size_t>(left) : bufferSize;
            complete = journal.read(buffer.get(), chunk, &got) && got == chunk;
            sum = sumOf(sum, buffer.get(), chunk);
            left -= chunk;
        }
        uint8_t trailer[kJournalSum];
        complete = complete && journal.read(trailer, sizeof trailer, &got) &&
                   got == sizeof trailer && getU64(trailer) == sum;
    }
    if (!complete) {
        journal.close();
        plat::removeFile(journal_);
        return true;
    }
    Io main{*this, file_, Handle::Main};
    uint64_t now = 0;
    if (!main.size(&now)) {
        lastError_ = file_.lastError();
        return false;
    }
    if (now < whole - kRecord || now > whole) {
        journalMismatch_ = true; // not the file the journal was written for
        return false;
    }
    for (uint64_t done = 0; done < tail;) {
        size_t chunk = tail - done < bufferSize ? static_cast<size_t>(tail - done) : bufferSize;
        if (!journal.seek(static_cast<int64_t>(kJournalHeader + done), plat::Seek::Begin) ||
            !journal.read(buffer.get(), chunk, &got) || got != chunk ||
            !main.seekTo(start + done) || !main.writeAll(buffer.get(), chunk)) {
            lastError_ = file_.lastError();
            return false;
        }
        done += chunk;
    }
    if (!main.seekTo(start + tail) || !main.setEnd() || !main.flush()) {
        lastError_ = file_.lastError();
        return false;
    }
    journal.close();
    plat::removeFile(journal_);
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
// the file at least once. True when everything was put back and flushed.
bool SMS_ARCHIVE::restoreTail(Io& second, uint64_t start, uint64_t moved, const uint8_t* removed,
                              const uint8_t* pending, size_t pendingBytes, uint8_t* buffer,
                              size_t bufferSize) {
    if (pendingBytes > kRecord) {
        if (!second.seekTo(start + kRecord + moved) ||
            !second.writeAll(pending, pendingBytes - static_cast<size_t>(kRecord)))
            return false;
    }
    uint64_t left = moved;
    while (left > 0) {
        size_t chunk = left < bufferSize ? static_cast<size_t>(left) : bufferSize;
        left -= chunk;
        if (!second.seekTo(start + left) || !second.readAll(buffer, chunk) ||
            !second.seekTo(start + kRecord + left) || !second.writeAll(buffer, chunk))
            return false;
    }
    return second.seekTo(start) && second.writeAll(removed, SMS_RECORD_SIZE) && second.flush();
}
