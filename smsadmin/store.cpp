#include "smsadmin/store.h"

#include <atomic>
#include <cstring>
#include <vector>

#include "platform/system.h"
#include "platform/thread.h"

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

// Delete journal: magic (written last), then the fields, a check sum over the
// fields and the data, then the data: the compacted header tail and the text
// tail, exactly as they are to stand in the store.
constexpr uint8_t kMagic[4] = {'T', 'G', 'D', 'J'};
constexpr size_t kJournalHead = 60;
constexpr size_t kFieldsAt = 4;
constexpr size_t kFieldsSize = 52;
constexpr size_t kSumAt = kFieldsAt + kFieldsSize;
} // namespace

struct SMSJournalFields {
    uint32_t version = 1;
    uint32_t count = 0;     // records before the delete
    uint32_t index = 0;     // the deleted record
    uint64_t textStart = 0; // where the text tail goes
    uint64_t textGone = 0;  // bytes of the deleted strings
    uint64_t textSize = 0;  // text file size before the delete
    uint64_t headerBytes = 0;
    uint64_t textBytes = 0;
};

namespace {
using JournalFields = SMSJournalFields;

void put32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<uint8_t>(v >> (8 * i));
}
void put64(uint8_t* p, uint64_t v) {
    for (int i = 0; i < 8; ++i)
        p[i] = static_cast<uint8_t>(v >> (8 * i));
}
uint32_t get32(const uint8_t* p) {
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i)
        v |= static_cast<uint32_t>(p[i]) << (8 * i);
    return v;
}
uint64_t get64(const uint8_t* p) {
    uint64_t v = 0;
    for (int i = 0; i < 8; ++i)
        v |= static_cast<uint64_t>(p[i]) << (8 * i);
    return v;
}

void fieldsToBytes(const JournalFields& f, uint8_t* out) {
    put32(out + 0, f.version);
    put32(out + 4, f.count);
    put32(out + 8, f.index);
    put64(out + 12, f.textStart);
    put64(out + 20, f.textGone);
    put64(out + 28, f.textSize);
    put64(out + 36, f.headerBytes);
    put64(out + 44, f.textBytes);
}

JournalFields fieldsFromBytes(const uint8_t* in) {
    JournalFields f;
    f.version = get32(in + 0);
    f.count = get32(in + 4);
    f.index = get32(in + 8);
    f.textStart = get64(in + 12);
    f.textGone = get64(in + 20);
    f.textSize = get64(in + 28);
    f.headerBytes = get64(in + 36);
    f.textBytes = get64(in + 44);
    return f;
}

// Check sum of the journal: it only has to catch a journal that was cut short
// or never completed, so a fast multiply-rotate mix over 8-byte words serves
// (a byte-wise CRC cost a fifth of a large delete). Streams feed it in blocks
// of a multiple of 8 bytes; only the last block may be shorter.
struct Sum {
    uint64_t h = 0x9E3779B97F4A7C15ull;
    void update(const uint8_t* p, size_t n) {
        size_t i = 0;
        for (; i + 8 <= n; i += 8) {
            uint64_t w;
            std::memcpy(&w, p + i, 8);
            mix(w);
        }
        if (i < n) {
            uint64_t w = 0;
            std::memcpy(&w, p + i, n - i);
            mix(w ^ (uint64_t(n - i) << 56));
        }
    }
    void mix(uint64_t w) {
        h ^= w * 0x87C37B91114253D5ull;
        h = (h << 31 | h >> 33) * 0x4CF5AD432745937Full;
    }
    uint32_t value() const { return static_cast<uint32_t>(h ^ (h >> 32)); }
};

// Simulated kill for tests: -1 off; otherwise writes left before it strikes.
std::atomic<int64_t> killBudget{-1};
std::atomic<bool> killed{false};

// False when the simulated kill forbids this write; *half set when it lands half.
bool mayWrite(bool* half) {
    *half = false;
    int64_t b = killBudget.load();
    if (b < 0)
        return true;
    if (killed.load())
        return false;
    if (b == 0) {
        killed.store(true);
        *half = true;
        return true;
    }
    killBudget.store(b - 1);
    return true;
}

bool readAll(plat::File& f, void* buffer, size_t count) {
    size_t got = 0;
    return f.read(buffer, count, &got) && got == count;
}
bool writeAll(plat::File& f, const void* data, size_t count) {
    bool half = false;
    if (!mayWrite(&half))
        return false;
    size_t written = 0;
    if (half) {
        f.write(data, count / 2, &written);
        return false;
    }
    return f.write(data, count, &written) && written == count;
}
bool fileSize(plat::File& f, uint64_t* out) {
    return f.size(out);
}
bool cutAt(plat::File& f, uint64_t at) {
    bool half = false;
    if (!mayWrite(&half) || half)
        return false;
    return f.seek(static_cast<int64_t>(at), plat::Seek::Begin) && f.setEnd();
}

// A finished journal loses its magic and keeps its length: the next delete then
// overwrites blocks the file already has, and its flush need not wait for the
// file system to record a new size or new blocks.
bool retireJournal(plat::File& journal) {
    const uint8_t none[sizeof kMagic] = {};
    return journal.seek(0, plat::Seek::Begin) && writeAll(journal, none, sizeof none);
}

bool openShared(plat::File& f, const std::string& path, plat::Disposition d, bool writeThrough) {
    plat::FileOptions o;
    o.write = true;
    o.disposition = d;
    o.shared = true;
    o.writeThrough = writeThrough;
    return f.open(path.c_str(), o);
}

// Tails up to this size are read once into memory and written from there to the
// journal and to the store; longer ones stream through the journal in blocks.
constexpr uint64_t kMemoryTail = 64ull * 1024 * 1024;

struct FlushJob {
    plat::File* file;
    bool ok;
};
void flushJob(void* arg) {
    FlushJob* job = static_cast<FlushJob*>(arg);
    job->ok = job->file->flush();
}

// Both store files' data to the disk at once: the text file's flush runs on a
// helper thread while this one flushes the header file, so the two wait for
// the disk together instead of one after the other.
bool flushBoth(plat::File& header, plat::File& text) {
    FlushJob job{&text, false};
    plat::ThreadHandle helper;
    if (!plat::startThread(flushJob, &job, 64 * 1024, &helper))
        return header.flush() && text.flush();
    bool ok = header.flush();
    plat::joinThread(helper);
    return ok && job.ok;
}

} // namespace

void SMSSTORE::simulateKillAfter(int64_t writes) {
    killed.store(false);
    killBudget.store(writes);
}

bool SMSSTORE::simulatedKillPending() {
    return killBudget.load() >= 0 && !killed.load();
}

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
        header_.close();
        text_.close();
        return openFilesReadOnly(true);
    }
    open_ = true;
    if (!repair()) {
        failedPath_ = headerPath_;
        failedError_ = header_.lastError() != 0 ? header_.lastError() : text_.lastError();
        close();
        return false;
    }
    return true;
}

void SMSSTORE::setPaths(const std::string& folder, const char* headerName, const char* textName,
                        const char* journalName) {
    close();
    headerPath_ = folder + headerName;
    textPath_ = folder + textName;
    journalPath_ = folder + journalName;
    failedPath_.clear();
    failedError_ = 0;
    readOnly_ = false;
}

bool SMSSTORE::openReadOnly(const std::string& folder, const char* headerName, const char* textName,
                            const char* journalName, bool liveWriter) {
    setPaths(folder, headerName, textName, journalName);
    return openFilesReadOnly(!liveWriter);
}

// Files that exist but cannot be written still read: the store opens
// read-only, without repair, and refuses every change. A store with a delete
// journal pending needs that repair, so it stays closed (with the error of the
// writable open) unless a live writer owns the journal.
bool SMSSTORE::openFilesReadOnly(bool checkJournal) {
    plat::FileOptions o;
    o.shared = true;
    o.disposition = plat::Disposition::OpenExisting;
    if (!header_.open(headerPath_.c_str(), o) || !text_.open(textPath_.c_str(), o)) {
        header_.close();
        text_.close();
        return false;
    }
    plat::File journal;
    uint8_t magic[sizeof kMagic] = {};
    if (checkJournal && journal.open(journalPath_.c_str(), o) &&
        readAll(journal, magic, sizeof magic) && std::memcmp(magic, kMagic, sizeof magic) == 0) {
        header_.close();
        text_.close();
        return false;
    }
    readOnly_ = true;
    open_ = true;
    return true;
}

void SMSSTORE::close() {
    open_ = false;
    journal_.close();
    header_.close();
    text_.close();
}

uint32_t SMSSTORE::count() {
    uint64_t size = 0;
    if (!open_ || !fileSize(header_, &size))
        return 0;
    uint64_t n = size / SMSHDR_SIZE;
    return n > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(n);
}

bool SMSSTORE::add(uint8_t status, const uint8_t time[6], const uint8_t* number,
                   uint32_t numberLength, const uint8_t* text, uint32_t textLength) {
    if (!open_ || readOnly_ || numberLength > SMS_STRING_SIZE || textLength > SMS_STRING_SIZE)
        return false;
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
        cutAt(header_, at);
        cutAt(text_, textEnd);
        return false;
    }
    return true;
}

bool SMSSTORE::readHeader(uint32_t index, SMSHDR* out) {
    if (!open_ || index >= count())
        return false;
    uint8_t bytes[SMSHDR_SIZE];
    if (!header_.seek(static_cast<int64_t>(index) * SMSHDR_SIZE, plat::Seek::Begin) ||
        !readAll(header_, bytes, SMSHDR_SIZE))
        return false;
    *out = SMSHDR::fromBytes(bytes);
    return true;
}

bool SMSSTORE::writeHeader(uint32_t index, const SMSHDR& header) {
    if (!open_ || readOnly_ || index >= count())
        return false;
    uint8_t bytes[SMSHDR_SIZE];
    header.toBytes(bytes);
    return header_.seek(static_cast<int64_t>(index) * SMSHDR_SIZE, plat::Seek::Begin) &&
           writeAll(header_, bytes, SMSHDR_SIZE);
}

bool SMSSTORE::read(uint32_t index, uint8_t* status, uint8_t time[6], char* number, char* text) {
    SMSHDR h;
    if (!readHeader(index, &h))
        return false;
    *status = h.status;
    std::memcpy(time, h.time, 6);
    uint32_t numberLength = h.numberLength > SMS_STRING_SIZE ? kMaxRead : h.numberLength;
    uint32_t textLength = h.textLength > SMS_STRING_SIZE ? kMaxRead : h.textLength;
    size_t gotNumber = 0;
    size_t gotText = 0;
    if (text_.seek(h.textOffset, plat::Seek::Begin)) {
        if (!text_.read(number, numberLength, &gotNumber))
            gotNumber = 0;
        if (!text_.read(text, textLength, &gotText))
            gotText = 0;
    }
    number[gotNumber < kMaxRead ? gotNumber : kMaxRead] = 0;
    text[gotText < kMaxRead ? gotText : kMaxRead] = 0;
    return true;
}

bool SMSSTORE::removeAll() {
    if (!open_ || readOnly_)
        return false;
    // Headers first: a kill in between leaves only unreferenced text.
    bool ok = cutAt(header_, 0);
    return cutAt(text_, 0) && ok;
}

bool SMSSTORE::remove(uint32_t index) {
    lastTail_ = 0;
    uint32_t n = count();
    SMSHDR gone;
    uint64_t textSize = 0;
    if (!open_ || readOnly_ || index >= n || !readHeader(index, &gone) ||
        !fileSize(text_, &textSize))
        return false;
    uint64_t start = gone.textOffset < textSize ? gone.textOffset : textSize;
    uint64_t length = static_cast<uint64_t>(gone.numberLength) + gone.textLength;
    if (start + length > textSize)
        length = textSize - start;
    uint64_t headerTail = static_cast<uint64_t>(n - 1 - index) * SMSHDR_SIZE;
    uint64_t textTail = textSize - start - length;
    if (headerTail == 0 && textTail == 0) {
        // The last record with nothing behind it: two cuts, headers first.
        bool ok = cutAt(header_, static_cast<uint64_t>(n - 1) * SMSHDR_SIZE);
        return cutAt(text_, start) && ok;
    }
    JournalFields f;
    f.count = n;
    f.index = index;
    f.textStart = start;
    f.textGone = length;
    f.textSize = textSize;
    f.headerBytes = headerTail;
    f.textBytes = textTail;
    lastTail_ = headerTail + textTail;

    // The journal file stays (empty) between deletes: creating and removing it
    // each time cost more than the flushes.
    plat::File& journal = journal_;
    if (!journal.isOpen() &&
        !openShared(journal, journalPath_, plat::Disposition::OpenAlways, false))
        return false;
    if (!journal.seek(0, plat::Seek::Begin))
        return false;
    if (headerTail + textTail <= kMemoryTail)
        return removeInMemory(journal, f);
    // Header: placeholder now, the real one (with the magic) after the data.
    uint8_t head[kJournalHead] = {};
    bool ok = writeAll(journal, head, sizeof head);
    Sum sum;
    std::vector<uint8_t> block(kBlock);
    uint64_t from = static_cast<uint64_t>(index + 1) * SMSHDR_SIZE;
    for (uint64_t left = headerTail; ok && left > 0;) {
        size_t chunk = left < kHeaderBlock ? static_cast<size_t>(left) : kHeaderBlock;
        ok = header_.seek(static_cast<int64_t>(from), plat::Seek::Begin) &&
             readAll(header_, block.data(), chunk);
        for (size_t at = 0; ok && at < chunk; at += SMSHDR_SIZE) {
            SMSHDR h = SMSHDR::fromBytes(block.data() + at);
            if (h.textOffset >= start + length)
                h.textOffset -= static_cast<uint32_t>(length);
            h.toBytes(block.data() + at);
        }
        if (ok) {
            sum.update(block.data(), chunk);
            ok = writeAll(journal, block.data(), chunk);
        }
        from += chunk;
        left -= chunk;
    }
    from = start + length;
    for (uint64_t left = textTail; ok && left > 0;) {
        size_t chunk = left < kBlock ? static_cast<size_t>(left) : kBlock;
        ok = text_.seek(static_cast<int64_t>(from), plat::Seek::Begin) &&
             readAll(text_, block.data(), chunk);
        if (ok) {
            sum.update(block.data(), chunk);
            ok = writeAll(journal, block.data(), chunk);
        }
        from += chunk;
        left -= chunk;
    }
    if (ok) {
        std::memcpy(head, kMagic, 4);
        fieldsToBytes(f, head + kFieldsAt);
        sum.update(head + kFieldsAt, kFieldsSize);
        put32(head + kSumAt, sum.value());
        ok = journal.seek(0, plat::Seek::Begin) && writeAll(journal, head, sizeof head) &&
             journal.flush();
    }
    if (!ok) {
        // Nothing in the store has changed yet.
        cutAt(journal, 0);
        return false;
    }
    ok = applyJournal(journal);
    // On failure the journal stays: the next open finishes the delete.
    return ok && retireJournal(journal);
}

// The delete for a tail that fits in memory: the tail is read once, and the
// journal and then the store are written from that copy.
bool SMSSTORE::removeInMemory(plat::File& journal, const SMSJournalFields& f) {
    const uint64_t length = f.textGone;
    std::vector<uint8_t> tail(static_cast<size_t>(kJournalHead + f.headerBytes + f.textBytes));
    uint8_t* headerData = tail.data() + kJournalHead;
    uint8_t* textData = headerData + f.headerBytes;
    bool ok = header_.seek(static_cast<int64_t>(f.index + 1) * SMSHDR_SIZE, plat::Seek::Begin) &&
              readAll(header_, headerData, static_cast<size_t>(f.headerBytes)) &&
              text_.seek(static_cast<int64_t>(f.textStart + length), plat::Seek::Begin) &&
              readAll(text_, textData, static_cast<size_t>(f.textBytes));
    if (!ok)
        return false;
    for (uint64_t at = 0; at < f.headerBytes; at += SMSHDR_SIZE) {
        SMSHDR h = SMSHDR::fromBytes(headerData + at);
        if (h.textOffset >= f.textStart + length)
            h.textOffset -= static_cast<uint32_t>(length);
        h.toBytes(headerData + at);
    }
    // The check sum over the same blocks the replay reads.
    Sum sum;
    for (uint64_t at = 0; at < f.headerBytes; at += kHeaderBlock)
        sum.update(headerData + at,
                   static_cast<size_t>(f.headerBytes - at < kHeaderBlock ? f.headerBytes - at
                                                                         : kHeaderBlock));
    for (uint64_t at = 0; at < f.textBytes; at += kBlock)
        sum.update(textData + at,
                   static_cast<size_t>(f.textBytes - at < kBlock ? f.textBytes - at : kBlock));
    // The data, then the head with the magic in a second write: a journal cut
    // anywhere in the first has no magic yet or fails its sum.
    uint8_t* head = tail.data();
    std::memset(head, 0, kJournalHead);
    ok = writeAll(journal, tail.data(), tail.size());
    if (ok) {
        std::memcpy(head, kMagic, 4);
        fieldsToBytes(f, head + kFieldsAt);
        sum.update(head + kFieldsAt, kFieldsSize);
        put32(head + kSumAt, sum.value());
        ok = journal.seek(0, plat::Seek::Begin) && writeAll(journal, head, kJournalHead) &&
             journal.flush();
    }
    if (!ok) {
        cutAt(journal, 0);
        return false;
    }
    ok = applyTail(f.count, f.index, f.textStart, headerData, f.headerBytes, textData, f.textBytes);
    // On failure the journal stays: the next open finishes the delete.
    return ok && retireJournal(journal);
}

// Copies the journal's data into the store and cuts both files; the same steps
// whether run right after writing the journal or at open after a kill, so a
// kill in the middle of it is finished by the next open.
bool SMSSTORE::applyJournal(plat::File& journal) {
    uint8_t head[kJournalHead];
    if (!journal.seek(0, plat::Seek::Begin) || !readAll(journal, head, sizeof head))
        return false;
    JournalFields f = fieldsFromBytes(head + kFieldsAt);
    plat::File header, text;
    if (!openShared(header, headerPath_, plat::Disposition::OpenExisting, false) ||
        !openShared(text, textPath_, plat::Disposition::OpenExisting, false))
        return false;
    std::vector<uint8_t> block(kBlock);
    bool ok = header.seek(static_cast<int64_t>(f.index) * SMSHDR_SIZE, plat::Seek::Begin);
    for (uint64_t left = f.headerBytes; ok && left > 0;) {
        size_t chunk = left < kBlock ? static_cast<size_t>(left) : kBlock;
        ok = readAll(journal, block.data(), chunk) && writeAll(header, block.data(), chunk);
        left -= chunk;
    }
    ok = ok && header.seek(static_cast<int64_t>(f.count - 1) * SMSHDR_SIZE, plat::Seek::Begin) &&
         header.setEnd();
    ok = ok && text.seek(static_cast<int64_t>(f.textStart), plat::Seek::Begin);
    for (uint64_t left = f.textBytes; ok && left > 0;) {
        size_t chunk = left < kBlock ? static_cast<size_t>(left) : kBlock;
        ok = readAll(journal, block.data(), chunk) && writeAll(text, block.data(), chunk);
        left -= chunk;
    }
    ok = ok && text.setEnd();
    return ok && flushBoth(header, text);
}

// The same steps as applyJournal, from the tail already in memory.
bool SMSSTORE::applyTail(uint32_t count, uint32_t index, uint64_t textStart,
                         const uint8_t* headerData, uint64_t headerBytes, const uint8_t* textData,
                         uint64_t textBytes) {
    plat::File header, text;
    if (!openShared(header, headerPath_, plat::Disposition::OpenExisting, false) ||
        !openShared(text, textPath_, plat::Disposition::OpenExisting, false))
        return false;
    bool ok = header.seek(static_cast<int64_t>(index) * SMSHDR_SIZE, plat::Seek::Begin) &&
              writeAll(header, headerData, static_cast<size_t>(headerBytes)) &&
              header.seek(static_cast<int64_t>(count - 1) * SMSHDR_SIZE, plat::Seek::Begin) &&
              header.setEnd();
    ok = ok && text.seek(static_cast<int64_t>(textStart), plat::Seek::Begin) &&
         writeAll(text, textData, static_cast<size_t>(textBytes)) && text.setEnd();
    return ok && flushBoth(header, text);
}

// A journal counts only when it is whole (magic, check sum) and fits the store
// as it stands: untouched, or part of the way through this very delete.
bool SMSSTORE::replayJournal() {
    plat::File journal;
    uint64_t journalSize = 0;
    if (!openShared(journal, journalPath_, plat::Disposition::OpenExisting, false) ||
        !journal.size(&journalSize) || journalSize == 0)
        return true; // none
    uint8_t head[kJournalHead];
    bool whole = readAll(journal, head, sizeof head) && std::memcmp(head, kMagic, 4) == 0;
    JournalFields f = fieldsFromBytes(head + kFieldsAt);
    whole = whole && f.version == 1 && f.count > 0 && f.index < f.count &&
            f.headerBytes == static_cast<uint64_t>(f.count - 1 - f.index) * SMSHDR_SIZE &&
            f.textStart + f.textGone + f.textBytes == f.textSize &&
            journalSize >= kJournalHead + f.headerBytes + f.textBytes;
    if (whole) {
        Sum sum;
        std::vector<uint8_t> block(kBlock);
        // The same block boundaries as when it was written.
        for (int part = 0; part < 2 && whole; ++part) {
            uint64_t left = part == 0 ? f.headerBytes : f.textBytes;
            size_t blockSize = part == 0 ? kHeaderBlock : kBlock;
            while (whole && left > 0) {
                size_t chunk = left < blockSize ? static_cast<size_t>(left) : blockSize;
                whole = readAll(journal, block.data(), chunk);
                sum.update(block.data(), chunk);
                left -= chunk;
            }
        }
        sum.update(head + kFieldsAt, kFieldsSize);
        whole = whole && sum.value() == get32(head + kSumAt);
    }
    uint64_t headerSize = 0, textSize = 0;
    if (whole && fileSize(header_, &headerSize) && fileSize(text_, &textSize)) {
        uint64_t before = static_cast<uint64_t>(f.count) * SMSHDR_SIZE;
        bool fits = (headerSize == before || headerSize == before - SMSHDR_SIZE) &&
                    (textSize == f.textSize || textSize == f.textSize - f.textGone);
        if (fits && !applyJournal(journal))
            return false; // keep the journal; the store stays closed
    }
    return cutAt(journal, 0);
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
    }
    // The furthest end any record refers to; bytes beyond it belong to no one.
    uint64_t maxEnd = 0;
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
            if (end > maxEnd)
                maxEnd = end;
        }
        at += chunk;
    }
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

bool SMSSTORE::readBlock(uint32_t first, uint32_t n, std::string* headers, uint64_t* spanStart,
                         std::string* span) {
    // Beyond this the strings are not one small span (a store repaired out
    // of order): record by record instead.
    constexpr uint64_t kMaxSpan = 256 * 1024;
    if (!open_ || n == 0)
        return false;
    headers->resize(size_t(n) * SMSHDR_SIZE);
    size_t got = 0;
    if (!header_.readAt(uint64_t(first) * SMSHDR_SIZE, headers->data(), headers->size(), &got) ||
        got != headers->size())
        return false;
    uint64_t from = UINT64_MAX, to = 0;
    for (uint32_t k = 0; k < n; ++k) {
        const SMSHDR h =
            SMSHDR::fromBytes(reinterpret_cast<const uint8_t*>(headers->data()) + k * SMSHDR_SIZE);
        const uint64_t end = uint64_t(h.textOffset) +
                             (h.numberLength > SMS_STRING_SIZE ? kMaxRead : h.numberLength) +
                             (h.textLength > SMS_STRING_SIZE ? kMaxRead : h.textLength);
        from = h.textOffset < from ? h.textOffset : from;
        to = end > to ? end : to;
    }
    if (to - from > kMaxSpan)
        return false;
    span->resize(static_cast<size_t>(to - from));
    if (!text_.readAt(from, span->data(), span->size(), &got))
        return false;
    span->resize(got);
    *spanStart = from;
    return true;
}
