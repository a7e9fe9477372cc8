#include "smsadmin/store.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "platform/system.h"
#include "util/le_bytes.h"

const char* const TX_HEADER_FILE = "TXHDR.SMS";
const char* const TX_TEXT_FILE = "TXTXT.SMS";
const char* const TX_JOURNAL_FILE = "TXDEL.SMS";
const char* const RX_HEADER_FILE = "RXHDR.SMS";
const char* const RX_TEXT_FILE = "RXTXT.SMS";
const char* const RX_JOURNAL_FILE = "RXDEL.SMS";
const char* const STORE_LOCK_FILE = "TGSMS.LCK";

namespace {

constexpr size_t kBlock = 64 * 1024;
constexpr size_t kHeaderBlock = (kBlock / SMSHDR_SIZE) * SMSHDR_SIZE;
constexpr uint32_t kMaxRead = SMS_STRING_SIZE - 1;

// The delete journal of an earlier version began with this magic. It is
// refused, not replayed: that version retired it without a flush, so a whole
// one may be stale (its delete done, later changes made) and replaying it
// would undo those changes.
constexpr char kOldMagic[4] = {'T', 'G', 'D', 'J'};

// Journal operations: a delete's header shift (a = records before it, b =
// the deleted record, c = header bytes moved once the step is in), and one
// step of the text reclaim (each such step leaves a whole store).
constexpr uint32_t kOpShift = 1;
constexpr uint32_t kOpReclaim = 2;

// The strings of deleted records stay in the text file as unused bytes (the
// headers' offsets locate every text); they are reclaimed once they exceed
// the live text and this much.
constexpr uint64_t kReclaimMin = 64 * 1024;

using le::get32;
using le::put32;

bool readAll(plat::File& f, void* buffer, size_t count) {
    size_t got = 0;
    return f.read(buffer, count, &got) && got == count;
}
bool writeAll(plat::File& f, const void* data, size_t count) {
    size_t written = 0;
    return f.write(data, count, &written) && written == count;
}
bool fileSize(plat::File& f, uint64_t* out) {
    return f.size(out);
}
bool cutAt(plat::File& f, uint64_t at) {
    return f.seek(static_cast<int64_t>(at), plat::Seek::Begin) && f.setEnd();
}

// The store's files: regular files only, owner-only when created (received
// SMS are private).
bool openShared(plat::File& f, const std::string& path, plat::Disposition d, bool writeThrough) {
    plat::FileOptions o;
    o.write = true;
    o.disposition = d;
    o.shared = true;
    o.writeThrough = writeThrough;
    o.regularOnly = true;
    o.ownerOnly = true;
    return f.open(path.c_str(), o);
}

uint64_t stringsOf(const SMSHDR& h) {
    return static_cast<uint64_t>(h.numberLength) + h.textLength;
}

} // namespace

void SMSHDR::toBytes(uint8_t out[SMSHDR_SIZE]) const {
    out[0] = status;
    std::memcpy(out + 1, time, 6);
    put32(out + 7, textOffset);
    put32(out + 11, numberLength);
    put32(out + 15, textLength);
}

SMSHDR SMSHDR::fromBytes(const uint8_t in[SMSHDR_SIZE]) {
    SMSHDR h;
    h.status = in[0];
    std::memcpy(h.time, in + 1, 6);
    h.textOffset = get32(in + 7);
    h.numberLength = get32(in + 11);
    h.textLength = get32(in + 15);
    return h;
}

void encodeStamp(int year, int month, int day, int hour, int minute, int second, uint8_t out[6]) {
    const int v[6] = {year, month, day, hour, minute, second};
    for (int i = 0; i < 6; ++i) {
        int value = v[i] < 0 ? 0 : v[i];
        out[i] = static_cast<uint8_t>((value % 10) * 16 + (value / 10) % 10);
    }
}

void stampNow(uint8_t out[6]) {
    plat::LocalTime t = plat::localTime();
    encodeStamp(t.year, t.month, t.day, t.hour, t.minute, t.second, out);
}

bool SMSSTORE::open(const std::string& folder, const char* headerName, const char* textName,
                    const char* journalName) {
    setPaths(folder, headerName, textName, journalName);
    bool headerOk = openShared(header_, headerPath_, plat::Disposition::OpenAlways, true);
    if (!headerOk || !openShared(text_, textPath_, plat::Disposition::OpenAlways, true)) {
        failedPath_ = headerOk ? textPath_ : headerPath_;
        failedError_ = headerOk ? text_.lastError() : header_.lastError();
        bool notRegular = headerOk ? text_.notRegular() : header_.notRegular();
        header_.close();
        text_.close();
        if (notRegular) {
            failedReason_ = "not a regular file";
            return false;
        }
        return openFilesReadOnly(true);
    }
    open_ = true;
    if (!repair()) {
        if (failedPath_.empty()) {
            failedPath_ = headerPath_;
            failedError_ = header_.lastError() != 0 ? header_.lastError() : text_.lastError();
        }
        // A journal that may not be replayed or written: reads still work,
        // and the journal is left as it is.
        journal_.close();
        bool readable = journalRefused_;
        std::string path = failedPath_, reason = failedReason_;
        uint32_t error = failedError_;
        close();
        if (readable && openFilesReadOnly(false)) {
            failedPath_ = path;
            failedReason_ = reason;
            failedError_ = error;
            return true;
        }
        failedPath_ = path;
        failedReason_ = reason;
        failedError_ = error;
        return false;
    }
    countKnown_ = false; // counted afresh after the repair
    return true;
}

void SMSSTORE::setPaths(const std::string& folder, const char* headerName, const char* textName,
                        const char* journalName) {
    close();
    headerPath_ = folder + headerName;
    textPath_ = folder + textName;
    journalPath_ = folder + journalName;
    failedPath_.clear();
    failedReason_.clear();
    failedError_ = 0;
    readOnly_ = false;
    journalRefused_ = false;
}

bool SMSSTORE::openReadOnly(const std::string& folder, const char* headerName, const char* textName,
                            const char* journalName, bool liveWriter) {
    setPaths(folder, headerName, textName, journalName);
    return openFilesReadOnly(!liveWriter);
}

// Files that exist but cannot be written still read: the store opens
// read-only, without repair, and refuses every change. A store with a delete
// journal pending needs that repair, so it stays closed (with the error of the
// writable open) unless a live writer owns the journal. The journal is only
// looked at: never made, cut or followed through a link.
bool SMSSTORE::openFilesReadOnly(bool checkJournal) {
    plat::FileOptions o;
    o.shared = true;
    o.disposition = plat::Disposition::OpenExisting;
    o.regularOnly = true;
    if (!header_.open(headerPath_.c_str(), o) || !text_.open(textPath_.c_str(), o)) {
        if (header_.notRegular() || text_.notRegular()) {
            failedPath_ = header_.notRegular() ? headerPath_ : textPath_;
            failedReason_ = "not a regular file";
        }
        header_.close();
        text_.close();
        return false;
    }
    if (checkJournal) {
        FileJournal journal;
        JournalOp op;
        if (journal.open(journalPath_, FileJournal::Mode::Read) &&
            journal.inspect(&op, kOldMagic, sizeof kOldMagic) != FileJournal::Found::None) {
            header_.close();
            text_.close();
            return false;
        }
    }
    readOnly_ = true;
    open_ = true;
    return true;
}

void SMSSTORE::close() {
    if (open_ && !readOnly_ && !broken_)
        journal_.settle();
    open_ = false;
    broken_ = false;
    countKnown_ = false;
    journal_.close();
    headerMove_.close();
    textMove_.close();
    header_.close();
    text_.close();
}

// Before any change other than a journal step: the journal is there (made
// now, with its reserve, at the first change: a read never makes it) and its
// last step is retired, so no later open replays it over this change.
bool SMSSTORE::beforeChange() {
    if (!open_ || readOnly_ || broken_)
        return false;
    if (!journal_.isOpen() && !journal_.open(journalPath_, FileJournal::Mode::Create)) {
        // Changes that need no journal still work; deletes will say why not.
        return true;
    }
    return journal_.settle();
}

uint32_t SMSSTORE::count() {
    uint64_t size = 0;
    if (!open_)
        return 0;
    if (countKnown_)
        return count_;
    if (!fileSize(header_, &size))
        return 0;
    uint64_t n = size / SMSHDR_SIZE;
    count_ = n > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(n);
    countKnown_ = !readOnly_ && !changing_;
    return count_;
}

namespace {

// While a change runs the count is not kept (a count taken halfway, say by
// the reclaim a delete runs, would outlive the change); it is forgotten when
// the change is done, however it ends.
struct ForgetCount {
    bool& known;
    bool& changing;
    ForgetCount(bool& k, bool& c) : known(k), changing(c) {
        known = false;
        changing = true;
    }
    ~ForgetCount() {
        known = false;
        changing = false;
    }
};

} // namespace

bool SMSSTORE::add(uint8_t status, const uint8_t time[6], const uint8_t* number,
                   uint32_t numberLength, const uint8_t* text, uint32_t textLength) {
    ForgetCount forget{countKnown_, changing_};
    if (numberLength > SMS_STRING_SIZE || textLength > SMS_STRING_SIZE || !beforeChange())
        return false;
    for (int attempt = 0;; ++attempt) {
        uint32_t error = 0;
        if (addOnce(status, time, number, numberLength, text, textLength, &error))
            return true;
        // A full disk: the unused text of deleted records makes room.
        if (attempt > 0 || !plat::isDiskFull(error) || !reclaimText(true))
            return false;
    }
}

bool SMSSTORE::addOnce(uint8_t status, const uint8_t time[6], const uint8_t* number,
                       uint32_t numberLength, const uint8_t* text, uint32_t textLength,
                       uint32_t* error) {
    uint64_t textEnd = 0;
    uint32_t n = count();
    if (!fileSize(text_, &textEnd) || textEnd + numberLength + textLength > UINT32_MAX ||
        n == UINT32_MAX)
        return false;
    // Strings first, in one write, then the header that makes them a record.
    uint8_t strings[2 * SMS_STRING_SIZE];
    std::memcpy(strings, number, numberLength);
    std::memcpy(strings + numberLength, text, textLength);
    if (!text_.seek(static_cast<int64_t>(textEnd), plat::Seek::Begin) ||
        !writeAll(text_, strings, numberLength + textLength)) {
        *error = text_.lastError();
        cutAt(text_, textEnd);
        return false;
    }
    SMSHDR h;
    h.status = status;
    std::memcpy(h.time, time, 6);
    h.textOffset = static_cast<uint32_t>(textEnd);
    h.numberLength = numberLength;
    h.textLength = textLength;
    uint8_t bytes[SMSHDR_SIZE];
    h.toBytes(bytes);
    // At 19 × count, not at the file's end: a torn record is never built upon.
    uint64_t at = static_cast<uint64_t>(n) * SMSHDR_SIZE;
    if (!header_.seek(static_cast<int64_t>(at), plat::Seek::Begin) ||
        !writeAll(header_, bytes, SMSHDR_SIZE)) {
        *error = header_.lastError();
        cutAt(header_, at);
        cutAt(text_, textEnd);
        return false;
    }
    liveText_ += stringsOf(h);
    return true;
}

// One positional read: a record that is not whole in the file (past the
// count) comes back short and fails.
bool SMSSTORE::readHeader(uint32_t index, SMSHDR* out) {
    if (!open_)
        return false;
    uint8_t bytes[SMSHDR_SIZE];
    size_t got = 0;
    if (!header_.readAt(static_cast<uint64_t>(index) * SMSHDR_SIZE, bytes, SMSHDR_SIZE, &got) ||
        got != SMSHDR_SIZE)
        return false;
    *out = SMSHDR::fromBytes(bytes);
    return true;
}

bool SMSSTORE::writeHeader(uint32_t index, const SMSHDR& header) {
    if (!beforeChange() || index >= count())
        return false;
    uint8_t bytes[SMSHDR_SIZE];
    header.toBytes(bytes);
    return header_.seek(static_cast<int64_t>(index) * SMSHDR_SIZE, plat::Seek::Begin) &&
           writeAll(header_, bytes, SMSHDR_SIZE);
}

namespace {

// A stored string length as it is read: above 512 it is taken as 511.
uint32_t readLength(uint32_t stored) {
    return stored > SMS_STRING_SIZE ? kMaxRead : stored;
}

// Where a record's two strings lie within `have` bytes read from the text
// file starting at its own offset: the number first, the text right after
// the (clamped) number, each cut at what was read, at 511 characters and at
// its first NUL.
struct Strings {
    const char* number;
    size_t numberLength;
    const char* text;
    size_t textLength;
};

Strings locateStrings(const SMSHDR& h, const uint8_t* at, size_t have) {
    static const char kNone[1] = {0};
    const size_t numberLength = readLength(h.numberLength);
    const size_t textLength = readLength(h.textLength);
    const size_t gotNumber = have < numberLength ? have : numberLength;
    const size_t afterNumber = have - gotNumber;
    const size_t gotText = gotNumber < numberLength   ? 0
                           : afterNumber < textLength ? afterNumber
                                                      : textLength;
    Strings out{kNone, 0, kNone, 0};
    if (gotNumber > 0) {
        out.number = reinterpret_cast<const char*>(at);
        out.numberLength = strnlen(out.number, gotNumber < kMaxRead ? gotNumber : kMaxRead);
    }
    if (gotText > 0) {
        out.text = reinterpret_cast<const char*>(at + numberLength);
        out.textLength = strnlen(out.text, gotText < kMaxRead ? gotText : kMaxRead);
    }
    return out;
}

} // namespace

bool SMSSTORE::read(uint32_t index, uint8_t* status, uint8_t time[6], char* number, char* text) {
    SMSHDR h;
    if (!readHeader(index, &h))
        return false;
    *status = h.status;
    std::memcpy(time, h.time, 6);
    // Both strings in one read (a failed one gives empty strings).
    uint8_t strings[2 * SMS_STRING_SIZE];
    const size_t want = readLength(h.numberLength) + readLength(h.textLength);
    size_t have = 0;
    if (!text_.readAt(h.textOffset, strings, want, &have))
        have = 0;
    const Strings found = locateStrings(h, strings, have);
    std::memcpy(number, found.number, found.numberLength);
    number[found.numberLength] = 0;
    std::memcpy(text, found.text, found.textLength);
    text[found.textLength] = 0;
    return true;
}

namespace {

// readEach reads the strings of neighbouring records together while the next
// one starts at most kStringGap bytes after the end of the span so far (the
// gap is read over) and the span stays within kSpanLimit.
constexpr uint64_t kStringGap = 4096;
constexpr uint64_t kSpanLimit = 256 * 1024;

} // namespace

bool SMSSTORE::readEach(uint32_t first, uint32_t count,
                        const std::function<bool(uint32_t, const SMSVIEW&)>& visit, bool* stopped) {
    if (stopped != nullptr)
        *stopped = false;
    if (!open_)
        return false;
    constexpr size_t kBlockRecords = kHeaderBlock / SMSHDR_SIZE;
    // Indexes end at UINT32_MAX - 1 (count() is at most UINT32_MAX).
    const uint64_t end = static_cast<uint64_t>(first) + count;
    const uint64_t last = end < UINT32_MAX ? end : UINT32_MAX;
    for (uint64_t index = first; index < last;) {
        const size_t asked =
            static_cast<size_t>(last - index < kBlockRecords ? last - index : kBlockRecords);
        // The buffers only grow: a resize would zero what the read then
        // overwrites, and a shrink and grow again would reallocate.
        if (headerBlock_.size() < asked * SMSHDR_SIZE)
            headerBlock_.resize(asked * SMSHDR_SIZE);
        size_t got = 0;
        if (!header_.readAt(index * SMSHDR_SIZE, headerBlock_.data(), asked * SMSHDR_SIZE, &got))
            return false;
        const size_t whole = got / SMSHDR_SIZE;
        headers_.resize(whole);
        // Field by field in place (a whole temporary per record stalls on
        // its own stores).
        for (size_t k = 0; k < whole; ++k) {
            const uint8_t* p = headerBlock_.data() + k * SMSHDR_SIZE;
            SMSHDR& h = headers_[k];
            h.status = p[0];
            std::memcpy(h.time, p + 1, 6);
            h.textOffset = get32(p + 7);
            h.numberLength = get32(p + 11);
            h.textLength = get32(p + 15);
        }
        for (size_t group = 0; group < whole;) {
            // Records [group, next) share one read of the text file: offsets
            // only ever taken within [lo, hi), all in 64 bits.
            const SMSHDR& h0 = headers_[group];
            const uint64_t lo = h0.textOffset;
            uint64_t hi = lo + readLength(h0.numberLength) + readLength(h0.textLength);
            size_t next = group + 1;
            for (; next < whole; ++next) {
                const SMSHDR& h = headers_[next];
                const uint64_t start = h.textOffset;
                const uint64_t stop = start + readLength(h.numberLength) + readLength(h.textLength);
                const uint64_t top = stop > hi ? stop : hi;
                if (start < lo || start > hi + kStringGap || top - lo > kSpanLimit)
                    break;
                hi = top;
            }
            const size_t span = static_cast<size_t>(hi - lo);
            if (textSpan_.size() < span)
                textSpan_.resize(span);
            size_t have = 0;
            if (hi > lo && !text_.readAt(lo, textSpan_.data(), span, &have))
                have = 0;
            SMSVIEW v;
            for (size_t k = group; k < next; ++k) {
                const SMSHDR& h = headers_[k];
                const size_t at = static_cast<size_t>(h.textOffset - lo);
                const Strings found = locateStrings(h, textSpan_.data() + (at < have ? at : 0),
                                                    at < have ? have - at : 0);
                v.status = h.status;
                std::memcpy(v.time, h.time, 6);
                v.number = found.number;
                v.numberLength = found.numberLength;
                v.text = found.text;
                v.textLength = found.textLength;
                if (!visit(static_cast<uint32_t>(index + k), v)) {
                    if (stopped != nullptr)
                        *stopped = true;
                    return true;
                }
            }
            group = next;
        }
        if (whole < asked)
            return false; // the store ended
        index += whole;
    }
    return end <= last;
}

bool SMSSTORE::removeAll() {
    ForgetCount forget{countKnown_, changing_};
    if (!beforeChange())
        return false;
    // Headers first, on the disk before the text is cut: a crash in between
    // leaves only unreferenced text. Both cuts reach the disk before anything
    // is written after them, or a power cut could bring back deleted records.
    bool ok = cutAt(header_, 0) && header_.flush();
    ok = ok && cutAt(text_, 0) && text_.flush();
    if (ok) {
        liveText_ = 0;
        liveTextKnown_ = true;
    }
    return ok;
}

// The handles a journal step writes through: without write-through, since
// the step flushes each file once at its end.
bool SMSSTORE::openMoveHandles() {
    if (headerMove_.isOpen() && textMove_.isOpen())
        return true;
    return openShared(headerMove_, headerPath_, plat::Disposition::OpenExisting, false) &&
           openShared(textMove_, textPath_, plat::Disposition::OpenExisting, false);
}

// One journal step; a full disk retries with what the journal's reserve
// holds (*capacity lowered for the following steps). A step that was
// committed but could not be made in full is redone once; failing that the
// store takes no more changes until it is opened again (which redoes it).
bool SMSSTORE::commitStep(const JournalOp& op, const JournalChange* changes, size_t count) {
    plat::File* targets[2] = {&headerMove_, &textMove_};
    FileJournal::Commit c = journal_.commit(op, changes, count, targets, 2);
    if (c == FileJournal::Commit::Done)
        return true;
    if (c == FileJournal::Commit::NotApplied) {
        if (journal_.redo(targets, 2))
            return true;
        changePath_ = headerPath_;
        changeError_ =
            headerMove_.lastError() != 0 ? headerMove_.lastError() : textMove_.lastError();
        broken_ = true;
        return false;
    }
    changePath_ = journalPath_;
    changeError_ = journal_.lastError();
    return false;
}

// Moves the headers behind record `index` (of n) one place down, from `moved`
// bytes of them on, in journal steps, the last of which also cuts the header
// file. Each step holds at most *capacity bytes (a multiple of 19).
bool SMSSTORE::shiftHeaders(uint32_t n, uint32_t index, uint64_t moved) {
    const uint64_t tail = static_cast<uint64_t>(n - 1 - index) * SMSHDR_SIZE;
    const uint64_t dst = static_cast<uint64_t>(index) * SMSHDR_SIZE;
    uint64_t capacity = (FileJournal::stepBytes() / SMSHDR_SIZE) * SMSHDR_SIZE;
    // Not zeroed: every byte is read into before use.
    const uint64_t most = tail - moved < capacity ? tail - moved : capacity;
    std::unique_ptr<uint8_t[]> block(new (std::nothrow) uint8_t[static_cast<size_t>(most)]);
    if (!block)
        return false;
    while (moved < tail) {
        uint64_t chunk = tail - moved < capacity ? tail - moved : capacity;
        if (chunk > most)
            chunk = most;
        size_t got = 0;
        if (!header_.readAt(dst + SMSHDR_SIZE + moved, block.get(), static_cast<size_t>(chunk),
                            &got) ||
            got != chunk)
            return false;
        JournalChange changes[2];
        changes[0].offset = dst + moved;
        changes[0].data = block.get();
        changes[0].size = static_cast<uint32_t>(chunk);
        size_t count = 1;
        if (moved + chunk == tail) {
            changes[1].cut = true;
            changes[1].offset = static_cast<uint64_t>(n - 1) * SMSHDR_SIZE;
            count = 2;
        }
        JournalOp op;
        op.kind = kOpShift;
        op.a = n;
        op.b = index;
        op.c = moved + chunk;
        if (!commitStep(op, changes, count)) {
            // The disk is full: steps as small as the journal's reserve.
            const uint64_t small = (FileJournal::kReserveStepBytes / SMSHDR_SIZE) * SMSHDR_SIZE;
            if (!journal_.noSpace() || capacity <= small) {
                // Stopped between two steps of one delete: the journal's last
                // step is kept (never retired) for the next open to carry the
                // delete on; until then no other change.
                broken_ = broken_ || moved > 0;
                return false;
            }
            capacity = small;
            continue;
        }
        moved += chunk;
    }
    return true;
}

bool SMSSTORE::remove(uint32_t index) {
    ForgetCount forget{countKnown_, changing_};
    lastTail_ = 0;
    changePath_.clear();
    changeError_ = 0;
    uint32_t n = count();
    SMSHDR gone;
    uint64_t textSize = 0;
    if (!open_ || readOnly_ || broken_ || index >= n || !readHeader(index, &gone) ||
        !fileSize(text_, &textSize))
        return false;
    if (index == n - 1) {
        // The newest record: cuts only, headers first, flushed before any
        // later write (a power cut must not bring the record back).
        if (!beforeChange())
            return false;
        bool ok = cutAt(header_, static_cast<uint64_t>(n - 1) * SMSHDR_SIZE) && header_.flush();
        if (ok && gone.textOffset <= textSize && gone.textOffset + stringsOf(gone) >= textSize)
            ok = cutAt(text_, gone.textOffset) && text_.flush();
        if (ok)
            noteGone(gone);
        return ok;
    }
    // Only the headers move; the deleted strings become unused text.
    if (!journal_.isOpen() && !journal_.open(journalPath_, FileJournal::Mode::Create)) {
        changePath_ = journalPath_;
        changeError_ = journal_.lastError();
        return false;
    }
    if (!openMoveHandles()) {
        changePath_ = headerPath_;
        changeError_ =
            headerMove_.lastError() != 0 ? headerMove_.lastError() : textMove_.lastError();
        return false;
    }
    lastTail_ = static_cast<uint64_t>(n - 1 - index) * SMSHDR_SIZE;
    if (!shiftHeaders(n, index, 0))
        return false;
    noteGone(gone);
    if (needsReclaim())
        reclaimText(false);
    return true;
}

void SMSSTORE::noteGone(const SMSHDR& gone) {
    uint64_t length = stringsOf(gone);
    liveText_ = liveText_ > length ? liveText_ - length : 0;
}

bool SMSSTORE::needsReclaim() {
    uint64_t textSize = 0;
    if (!knowLiveText() || !fileSize(text_, &textSize) || textSize <= liveText_)
        return false;
    uint64_t unused = textSize - liveText_;
    return unused > liveText_ && unused >= kReclaimMin;
}

// Moves the live strings down over the unused bytes, in journal steps of
// consecutive records (their strings written at their new place, their
// headers with the new offsets); each step leaves a whole store, so a kill
// between steps only leaves some unused text. Only a store whose strings lie
// in record order, inside the text file, is reclaimed (anything else is no
// file of ours and is left as it is). anyUnused: reclaim whatever is unused
// (a full disk), not only past the threshold.
bool SMSSTORE::reclaimText(bool anyUnused) {
    if (!open_ || readOnly_ || broken_)
        return false;
    if (!anyUnused && !needsReclaim())
        return false;
    if (!journal_.isOpen() && !journal_.open(journalPath_, FileJournal::Mode::Create))
        return false;
    if (!openMoveHandles() || !journal_.settle())
        return false;
    const uint32_t n = count();
    uint64_t textSize = 0;
    if (!fileSize(text_, &textSize))
        return false;
    // Checked first, all of it: offsets in order and inside the file.
    uint64_t end = 0;
    std::vector<uint8_t> headers(kHeaderBlock);
    for (uint64_t at = 0; at < uint64_t(n) * SMSHDR_SIZE; at += kHeaderBlock) {
        size_t chunk =
            static_cast<size_t>(std::min<uint64_t>(kHeaderBlock, uint64_t(n) * SMSHDR_SIZE - at));
        size_t got = 0;
        if (!header_.readAt(at, headers.data(), chunk, &got) || got != chunk)
            return false;
        for (size_t i = 0; i < chunk; i += SMSHDR_SIZE) {
            SMSHDR h = SMSHDR::fromBytes(headers.data() + i);
            if (h.textOffset < end || h.textOffset + stringsOf(h) > textSize)
                return false;
            end = h.textOffset + stringsOf(h);
        }
    }
    uint64_t capacity = FileJournal::stepBytes() > 4 * SMS_STRING_SIZE
                            ? FileJournal::stepBytes() - 2 * SMS_STRING_SIZE
                            : 2 * SMS_STRING_SIZE;
    uint64_t write = 0; // where the next live string goes
    uint32_t i = 0;
    std::vector<uint8_t> strings, batch;
    while (i < n) {
        SMSHDR h;
        if (!readHeader(i, &h))
            return false;
        if (h.textOffset == write) {
            write += stringsOf(h);
            ++i;
            continue;
        }
        // Records i.. move: as many as one step holds.
        uint32_t first = i;
        strings.clear();
        batch.clear();
        while (i < n &&
               (i == first ||
                strings.size() + batch.size() + 2 * SMS_STRING_SIZE + SMSHDR_SIZE <= capacity)) {
            SMSHDR r;
            if (!readHeader(i, &r))
                return false;
            size_t from = strings.size();
            strings.resize(from + static_cast<size_t>(stringsOf(r)));
            size_t got = 0;
            if (!text_.readAt(r.textOffset, strings.data() + from, strings.size() - from, &got) ||
                got != strings.size() - from)
                return false;
            r.textOffset = static_cast<uint32_t>(write + from);
            uint8_t b[SMSHDR_SIZE];
            r.toBytes(b);
            batch.insert(batch.end(), b, b + SMSHDR_SIZE);
            ++i;
        }
        JournalChange changes[3];
        changes[0].file = 1;
        changes[0].offset = write;
        changes[0].data = strings.data();
        changes[0].size = static_cast<uint32_t>(strings.size());
        changes[1].file = 0;
        changes[1].offset = static_cast<uint64_t>(first) * SMSHDR_SIZE;
        changes[1].data = batch.data();
        changes[1].size = static_cast<uint32_t>(batch.size());
        size_t count = 2;
        if (i == n) {
            changes[2].file = 1;
            changes[2].cut = true;
            changes[2].offset = write + strings.size();
            count = 3;
        }
        JournalOp op;
        op.kind = kOpReclaim;
        if (!commitStep(op, changes, count)) {
            const uint64_t small = FileJournal::kReserveStepBytes / 2;
            if (!journal_.noSpace() || capacity <= small)
                return false;
            capacity = small;
            i = first;
            continue;
        }
        write += strings.size();
    }
    if (write < textSize) {
        // Unused bytes after the last record's strings.
        JournalChange cut;
        cut.file = 1;
        cut.cut = true;
        cut.offset = write;
        JournalOp op;
        op.kind = kOpReclaim;
        if (!commitStep(op, &cut, 1))
            return false;
    }
    return true;
}

// A journal counts when its newest record is a step not known to be done: it
// is redone (the same writes, whatever part of them reached the disk), and a
// header shift of several steps is carried on to its end. A step that does
// not fit the files (the header file's size is neither the one before its
// cut nor after) is not applied: the store then opens for reading only.
bool SMSSTORE::replayJournal() {
    if (!journal_.open(journalPath_, FileJournal::Mode::Write)) {
        if (plat::isMissing(journal_.lastError()) && !journal_.refused())
            return true; // none
        failedPath_ = journalPath_;
        failedError_ = journal_.lastError();
        failedReason_ = journal_.refused() ? "not a regular file with one name (a link?)" : "";
        journalRefused_ = true;
        return false;
    }
    JournalOp op;
    FileJournal::Found found = journal_.inspect(&op, kOldMagic, sizeof kOldMagic);
    if (found == FileJournal::Found::None)
        return true;
    failedPath_ = journalPath_;
    if (found == FileJournal::Found::Old) {
        failedReason_ = "a delete journal of an earlier version, not replayed (it may be stale); "
                        "move it away to open the store as it is";
        journalRefused_ = true;
        return false;
    }
    uint64_t headerSize = 0;
    if (!fileSize(header_, &headerSize))
        return false;
    if (op.kind == kOpShift) {
        const uint64_t before = op.a * SMSHDR_SIZE;
        if (op.a == 0 || op.b >= op.a || op.a > UINT32_MAX ||
            (headerSize != before && headerSize != before - SMSHDR_SIZE)) {
            failedReason_ = "a delete journal that does not fit the store, not replayed";
            journalRefused_ = true;
            return false;
        }
    } else if (op.kind != kOpReclaim) {
        failedReason_ = "a journal of an unknown kind, not replayed";
        journalRefused_ = true;
        return false;
    }
    if (!openMoveHandles()) {
        failedError_ = headerMove_.lastError();
        return false;
    }
    plat::File* targets[2] = {&headerMove_, &textMove_};
    if (!journal_.redo(targets, 2)) {
        failedError_ =
            headerMove_.lastError() != 0 ? headerMove_.lastError() : textMove_.lastError();
        return false;
    }
    if (op.kind == kOpShift &&
        !shiftHeaders(static_cast<uint32_t>(op.a), static_cast<uint32_t>(op.b), op.c))
        return false;
    failedPath_.clear();
    return journal_.settle();
}

// Counts the strings the first n headers refer to (the live text) and the
// furthest end any of them refers to.
bool SMSSTORE::scanHeaders(uint64_t n, uint64_t* maxEnd) {
    liveText_ = 0;
    liveTextKnown_ = false;
    std::vector<uint8_t> block(kHeaderBlock);
    for (uint64_t at = 0; at < n * SMSHDR_SIZE;) {
        size_t chunk = static_cast<size_t>(
            n * SMSHDR_SIZE - at < kHeaderBlock ? n * SMSHDR_SIZE - at : kHeaderBlock);
        if (!header_.seek(static_cast<int64_t>(at), plat::Seek::Begin) ||
            !readAll(header_, block.data(), chunk))
            return false;
        for (size_t i = 0; i < chunk; i += SMSHDR_SIZE) {
            SMSHDR h = SMSHDR::fromBytes(block.data() + i);
            uint64_t end = static_cast<uint64_t>(h.textOffset) + h.numberLength + h.textLength;
            if (end > *maxEnd)
                *maxEnd = end;
            liveText_ += stringsOf(h);
        }
        at += chunk;
    }
    liveTextKnown_ = true;
    return true;
}

bool SMSSTORE::knowLiveText() {
    if (liveTextKnown_)
        return true;
    uint64_t headerSize = 0, maxEnd = 0;
    return fileSize(header_, &headerSize) && scanHeaders(headerSize / SMSHDR_SIZE, &maxEnd);
}

// What a torn add can leave: part of a header record, or strings that no header
// refers to (at most one record's worth). Both go. A last header whose strings
// begin inside the text file but run past its end (they never all reached the
// disk) goes as well. Anything larger is no torn add (say a header file from
// another store) and is left alone: reads of it stay bounded, nothing is lost.
bool SMSSTORE::cutTornTail() {
    uint64_t headerSize = 0, textSize = 0;
    if (!fileSize(header_, &headerSize) || !fileSize(text_, &textSize))
        return false;
    uint64_t n = headerSize / SMSHDR_SIZE;
    if (headerSize % SMSHDR_SIZE != 0 && !cutAt(header_, n * SMSHDR_SIZE))
        return false;
    if (n == 0)
        return textSize == 0 || cutAt(text_, 0);
    SMSHDR last;
    if (!readHeader(static_cast<uint32_t>(n - 1), &last))
        return false;
    uint64_t lastEnd = static_cast<uint64_t>(last.textOffset) + last.numberLength + last.textLength;
    if (lastEnd > textSize && last.textOffset <= textSize &&
        lastEnd - textSize <= 2 * SMS_STRING_SIZE) {
        --n;
        if (!cutAt(header_, n * SMSHDR_SIZE))
            return false;
    } else if (lastEnd >= textSize) {
        // The furthest end reaches the file's end: nothing lies beyond it.
        // The live text is counted when a delete first needs it.
        liveTextKnown_ = false;
        return true;
    }
    // The furthest end any record refers to; bytes beyond it belong to no one.
    uint64_t maxEnd = 0;
    if (!scanHeaders(n, &maxEnd))
        return false;
    if (textSize > maxEnd && textSize - maxEnd <= 2 * SMS_STRING_SIZE && !cutAt(text_, maxEnd))
        return false;
    return true;
}

bool SMSSTORE::repair() {
    return replayJournal() && cutTornTail();
}

uint32_t SMSSTORE::countStatus(uint8_t a, uint8_t b) {
    const uint32_t total = count();
    constexpr uint32_t kBlock = 3449; // records per read: about 64 KiB
    static_assert(kBlock * SMSHDR_SIZE <= 65536);
    std::vector<uint8_t> block(size_t(kBlock) * SMSHDR_SIZE);
    uint32_t n = 0;
    for (uint32_t first = 0; first < total; first += kBlock) {
        const uint32_t records = total - first < kBlock ? total - first : kBlock;
        size_t got = 0;
        if (!header_.readAt(uint64_t(first) * SMSHDR_SIZE, block.data(),
                            size_t(records) * SMSHDR_SIZE, &got))
            break;
        for (size_t at = 0; at + SMSHDR_SIZE <= got; at += SMSHDR_SIZE)
            if (block[at] == a || block[at] == b)
                ++n;
        if (got < size_t(records) * SMSHDR_SIZE)
            break;
    }
    return n;
}
