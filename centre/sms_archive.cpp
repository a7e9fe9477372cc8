#include "centre/sms_archive.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <shared_mutex>

// A file that does not end on a record boundary holds the remains of an
// append cut short by a crash or power loss. Those trailing bytes are not a
// record: indexes count whole records only ("whole size"), so they never shift
// the position of every other record, and the next append or removal cuts them
// off. Nothing is changed at open, since another process may be reading;
// only a removal that a crash interrupted is completed there.

namespace {

constexpr uint64_t kRecord = SMS_RECORD_SIZE;

using SharedGuard = std::shared_lock<plat::SharedLock>;

} // namespace

// One handle: calls that transfer all or fail.
struct SMS_ARCHIVE::Io {
    SMS_ARCHIVE& owner;
    plat::File& file;

    bool seekTo(uint64_t position) {
        return file.seek(static_cast<int64_t>(position), plat::Seek::Begin);
    }
    bool size(uint64_t* out) { return file.size(out); }
    bool setEnd() { return file.setEnd(); }
    bool flush() { return file.flush(); }
    // A positional read does not depend on the handle's position, so shared
    // holders of the lock may read side by side (the exclusive operations
    // seek before each call anyway).
    bool readAllAt(uint64_t position, void* buffer, size_t count) {
        size_t got = 0;
        return file.readAt(position, buffer, count, &got) && got == count;
    }
    bool writeAll(const void* data, size_t count) {
        size_t written = 0;
        return file.write(data, count, &written) && written == count;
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

// Bookkeeping: a size that cannot be had stays unknown and is asked for
// again at the next count.
void SMS_ARCHIVE::refreshSize() {
    uint64_t size = 0;
    keepSize(file_.isOpen() && file_.size(&size) ? size : kSizeUnknown);
}

SMS_ARCHIVE::~SMS_ARCHIVE() {
    close();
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
    if (length == 0 || length >= sizeof(path_) ||
        !journalPath(path, journalPath_, sizeof(journalPath_)))
        return false;
    broken_ = false;
    plat::FileOptions options;
    options.write = true;
    options.disposition = plat::Disposition::OpenAlways;
    options.shared = true;
    options.writeThrough = true;
    options.regularOnly = true;
    options.ownerOnly = true; // received SMS are private
    if (!file_.open(path, options)) {
        lastError_ = file_.lastError();
        notRegular_ = file_.notRegular();
        return false;
    }
    plat::FileOptions readOnly;
    readOnly.disposition = plat::Disposition::OpenExisting;
    readOnly.shared = true;
    readOnly.regularOnly = true;
    if (!reader_.open(path, readOnly)) {
        lastError_ = reader_.lastError();
        notRegular_ = reader_.notRegular();
        file_.close();
        return false;
    }
    std::memcpy(path_, path, length + 1);
    if (!replayJournal()) {
        // A journal that was not replayed is left as it is.
        journal_.close();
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
    if (file_.isOpen() && !broken_)
        journal_.settle();
    journal_.close();
    move_.close();
    reader_.close();
    file_.close();
    keepSize(kSizeUnknown);
    changes_.fetch_add(2);
    path_[0] = '\0';
    journalPath_[0] = '\0';
}

uint64_t SMS_ARCHIVE::wholeSize(bool* ok) {
    uint64_t size = size_.load(std::memory_order_acquire);
    if (size == kSizeUnknown) {
        Io io{*this, reader_};
        *ok = reader_.isOpen() && io.size(&size);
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
    if (!beforeChange())
        return false;
    bool ok = false;
    uint64_t end = wholeSize(&ok);
    Io io{*this, file_};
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
    Io io{*this, reader_};
    // The oldest record starts the file and is whole exactly when the file
    // holds a whole record: one read tells both, without asking the size.
    if (index == INDEX_OLDEST)
        return reader_.isOpen() && io.readAllAt(0, out, SMS_RECORD_SIZE);
    uint64_t whole = 0;
    uint64_t start = 0;
    if (!locate(index, &whole, &start))
        return false;
    return io.readAllAt(start, out, SMS_RECORD_SIZE);
}

bool SMS_ARCHIVE::unmark(uint32_t index) {
    Change change(*this);
    if (!beforeChange())
        return false;
    uint64_t whole = 0;
    uint64_t start = 0;
    if (!locate(index, &whole, &start))
        return false;
    Io io{*this, file_};
    const uint8_t mark = MARK_CLEARED;
    return io.seekTo(start) && io.writeAll(&mark, 1);
}

namespace {

// The removal journal of an earlier version: retired without a flush, so a
// complete one may be stale (its removal done, later changes made). Refused,
// not replayed: replaying it could undo an unmark or bring back records.
constexpr char kOldJournalMagic[8] = {'T', 'G', 'C', 'J', 'N', 'L', '1', 0};

// The one journal operation: records from b + 192 to a (the archive's whole
// size before the removal) move one slot down to b; c = bytes moved once
// the step is in. The last step also cuts the file at a - 192.
constexpr uint32_t kOpRemove = 1;

} // namespace

// Before any write that is no journal step: the last step is flushed and
// retired, so no later open replays it over this write.
bool SMS_ARCHIVE::beforeChange() {
    if (broken_)
        return false;
    if (!journal_.settle()) {
        lastError_ = journal_.lastError();
        return false;
    }
    return true;
}

// Moves the records behind the one at `start` (in a file of `whole` bytes)
// one slot down, from `moved` bytes of them on, in journal steps.
bool SMS_ARCHIVE::shift(uint64_t start, uint64_t whole, uint64_t moved) {
    const uint64_t tail = whole - start - kRecord;
    uint64_t capacity = (FileJournal::stepBytes() / kRecord) * kRecord;
    if (capacity == 0)
        capacity = kRecord;
    const uint64_t most = tail - moved < capacity ? tail - moved : capacity;
    std::unique_ptr<uint8_t[]> block(new (std::nothrow) uint8_t[static_cast<size_t>(most)]);
    if (!block)
        return false;
    Io second{*this, move_};
    plat::File* targets[1] = {&move_};
    while (moved < tail) {
        uint64_t chunk = tail - moved < capacity ? tail - moved : capacity;
        if (chunk > most)
            chunk = most;
        if (!second.readAllAt(start + kRecord + moved, block.get(), static_cast<size_t>(chunk))) {
            lastError_ = move_.lastError();
            return false;
        }
        JournalChange changes[2];
        changes[0].offset = start + moved;
        changes[0].data = block.get();
        changes[0].size = static_cast<uint32_t>(chunk);
        size_t count = 1;
        if (moved + chunk == tail) {
            changes[1].cut = true;
            changes[1].offset = whole - kRecord;
            count = 2;
        }
        JournalOp op;
        op.kind = kOpRemove;
        op.a = whole;
        op.b = start;
        op.c = moved + chunk;
        FileJournal::Commit c = journal_.commit(op, changes, count, targets, 1);
        if (c == FileJournal::Commit::NotWritten) {
            // Nothing of this step is in the archive. On a full disk, steps
            // as small as the journal's reserve.
            const uint64_t small = (FileJournal::kReserveStepBytes / kRecord) * kRecord;
            lastError_ = journal_.lastError();
            if (!journal_.noSpace() || capacity <= small) {
                // Stopped between two steps of one removal: the journal's
                // last step is kept (never retired) for the next open to
                // carry the removal on; until then no other change.
                broken_ = moved > 0;
                return false;
            }
            capacity = small;
            continue;
        }
        if (c == FileJournal::Commit::NotApplied && !journal_.redo(targets, 1)) {
            // Committed: the next open completes the removal.
            lastError_ = move_.lastError();
            broken_ = true;
            return false;
        }
        moved += chunk;
    }
    return true;
}

// Removal. A kill can stop a write at any byte and a power cut can lose any
// write that was not flushed, so records are not moved in place directly:
// each step of the move (up to FileJournal::stepBytes of records) is first
// written into the journal beside the archive and flushed, then made in the
// archive; the last step also cuts the file. After any crash the next open
// redoes the steps the journal holds and carries the removal on to its end,
// so the archive is as before the removal or as after it. A step the journal
// cannot take leaves the archive as it was (a client retrying "delete
// oldest" after a failure must not lose a record it never read); only a step
// that is committed but cannot be made is finished at the next open.
bool SMS_ARCHIVE::remove(uint32_t index) {
    Change change(*this, true);
    uint64_t whole = 0;
    uint64_t start = 0;
    if (broken_ || !locate(index, &whole, &start))
        return false;
    Io main{*this, file_};
    uint64_t tail = whole - start - kRecord;
    if (tail == 0) {
        // One cut, which a crash cannot tear, flushed before any later write
        // (write-through does not cover a cut). Done once cut: a failed flush
        // does not bring the record back for the client.
        if (!beforeChange() || !main.seekTo(start) || !main.setEnd())
            return false;
        main.flush();
        return true;
    }
    plat::FileOptions options;
    options.write = true;
    options.disposition = plat::Disposition::OpenExisting;
    options.shared = true;
    options.regularOnly = true;
    if (!move_.isOpen() && !move_.open(path_, options)) {
        lastError_ = move_.lastError();
        return false;
    }
    if (!journal_.isOpen() && !journal_.open(journalPath_, FileJournal::Mode::Create)) {
        lastError_ = journal_.lastError();
        return false;
    }
    return shift(start, whole, 0);
}

// At open: redoes the steps of a removal a crash interrupted and carries it
// on. False when a journal is there that may not be replayed (one of the
// earlier version, one that does not fit the archive, a link in its place:
// journalMismatch(), the journal is left for someone to look at) or cannot
// be applied; the archive then stays closed rather than be used half moved.
bool SMS_ARCHIVE::replayJournal() {
    if (!journal_.open(journalPath_, FileJournal::Mode::Write)) {
        if (plat::isMissing(journal_.lastError()) && !journal_.refused())
            return true; // none
        journalMismatch_ = journal_.refused();
        lastError_ = journal_.lastError();
        return false;
    }
    JournalOp op;
    FileJournal::Found found = journal_.inspect(&op, kOldJournalMagic, sizeof kOldJournalMagic);
    if (found == FileJournal::Found::None)
        return true;
    Io main{*this, file_};
    uint64_t now = 0;
    if (found == FileJournal::Found::Old || op.kind != kOpRemove || !main.size(&now) ||
        op.a % kRecord != 0 || op.b % kRecord != 0 || op.b + kRecord >= op.a ||
        op.c > op.a - op.b - kRecord || (now != op.a && now != op.a - kRecord)) {
        journalMismatch_ = true; // not the file the journal was written for
        return false;
    }
    plat::FileOptions options;
    options.write = true;
    options.disposition = plat::Disposition::OpenExisting;
    options.shared = true;
    options.regularOnly = true;
    plat::File* targets[1] = {&move_};
    if (!move_.open(path_, options) || !journal_.redo(targets, 1) || !shift(op.b, op.a, op.c) ||
        !journal_.settle()) {
        lastError_ = move_.lastError() != 0 ? move_.lastError() : journal_.lastError();
        return false;
    }
    return true;
}
