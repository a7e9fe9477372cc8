// The SMS message store: a pair of files, fixed 19-byte header records and the
// strings they point into, addressed by position. No index is kept in memory.
//
// Crash safety (a kill or a power cut at any instant): an add writes the
// strings, then the header, each write-through, so a torn add leaves only
// unreferenced bytes at the end of a file, which open() cuts off. A delete
// moves only the headers behind the record, through the journal beside the
// store (util/journal.h): after any crash the store is as before or as after
// the delete. The strings of deleted records stay in the text file as unused
// bytes (every header's offset still locates its strings, so any reader that
// follows the offsets reads the store), and are reclaimed, again through the
// journal, once they exceed the live text. A delete needs at most one
// journal step of free space (none once the journal exists: its reserve
// takes a step on a full disk) and as much memory.
//
// Not thread-safe: SMSADM serialises every call under its store lock.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "platform/file.h"
#include "util/journal.h"

enum SMS_STATUS : uint8_t {
    TX_QUEUED = 0,
    TX_SENDING = 1,
    TX_SENT = 2,
    TX_FAILED = 3,
    RX_NEW = 4,
    RX_READ = 5,
};

constexpr size_t SMS_STRING_SIZE = 512; // number and text buffers, NUL included
constexpr size_t SMSHDR_SIZE = 19;

// One header record, unpacked; toBytes/fromBytes give the file's layout
// (status, 6 time bytes, textOffset, numberLength, textLength, little-endian).
struct SMSHDR {
    uint8_t status = 0;
    uint8_t time[6] = {};
    uint32_t textOffset = 0;
    uint32_t numberLength = 0;
    uint32_t textLength = 0;

    void toBytes(uint8_t out[SMSHDR_SIZE]) const;
    static SMSHDR fromBytes(const uint8_t in[SMSHDR_SIZE]);
};

// File names of the two stores (bare names, in the store's folder).
extern const char* const TX_HEADER_FILE;  // "TXHDR.SMS"
extern const char* const TX_TEXT_FILE;    // "TXTXT.SMS"
extern const char* const TX_JOURNAL_FILE; // "TXDEL.SMS", empty but during a delete
extern const char* const RX_HEADER_FILE;  // "RXHDR.SMS"
extern const char* const RX_TEXT_FILE;    // "RXTXT.SMS"
extern const char* const RX_JOURNAL_FILE; // "RXDEL.SMS"
// "TGSMS.LCK": an empty file beside the stores whose lock (plat::FileLock) the
// one program that writes them holds; SMSADM takes it before opening either.
extern const char* const STORE_LOCK_FILE;

// Current local time in the time-stamp encoding (tens in the low nibble).
void stampNow(uint8_t out[6]);
void encodeStamp(int year, int month, int day, int hour, int minute, int second, uint8_t out[6]);

// One record as readEach gives it. The strings point into the store's read
// buffer and hold only during the visit; each is cut at its first NUL and at
// 511 characters, as read() gives them, and is not terminated.
struct SMSVIEW {
    uint8_t status = 0;
    uint8_t time[6] = {};
    const char* number = nullptr;
    size_t numberLength = 0;
    const char* text = nullptr;
    size_t textLength = 0;
};

class SMSSTORE {
public:
    SMSSTORE() = default;
    SMSSTORE(const SMSSTORE&) = delete;
    SMSSTORE& operator=(const SMSSTORE&) = delete;

    // folder: "" for the working directory, else a path ending in a separator.
    // Opens (creating when missing) both files, then repairs: finishes or drops
    // a delete journal, cuts a torn header record and unreferenced text bytes.
    // The caller makes sure no other program writes the store meanwhile (SMSADM
    // holds the folder's lock).
    bool open(const std::string& folder, const char* headerName, const char* textName,
              const char* journalName);
    // Opens existing files read-only, without repair; every change fails.
    // liveWriter: another program holds the store and may be in the middle of
    // an add or a delete; reads stay bounded (counts come from the file size,
    // lengths are clamped, short reads are terminated), so its journal is left
    // to it. Otherwise a pending delete journal keeps the store closed: only
    // its repair makes the store whole.
    bool openReadOnly(const std::string& folder, const char* headerName, const char* textName,
                      const char* journalName, bool liveWriter);
    void close();
    bool isOpen() const { return open_; }
    // Opened from files that exist but cannot be written: reads work, every
    // change fails; failedPath()/failedError() tell why it could not write.
    // Kept after close() (until the next open).
    bool readOnly() const { return readOnly_; }

    uint32_t count();
    // Appends a record; lengths include the NUL. A failed add leaves no trace.
    bool add(uint8_t status, const uint8_t time[6], const uint8_t* number, uint32_t numberLength,
             const uint8_t* text, uint32_t textLength);
    bool readHeader(uint32_t index, SMSHDR* out);
    // Reads records first .. first+n-1 (as far as there are) as read() reads
    // each, through readEach (a few file reads for the run): each(index,
    // status, time, number, text) with both strings terminated. False when
    // one could not be read.
    template <class Each> bool readMany(uint32_t first, uint32_t n, Each each);
    // Records whose status is a or b, from the header file read in large
    // blocks (a count over 100,000 records in a few reads, not 100,000).
    uint32_t countStatus(uint8_t a, uint8_t b);
    bool writeHeader(uint32_t index, const SMSHDR& header);
    // Reads a record; stored lengths above 512 are taken as 511, and both
    // buffers (512 bytes) are always terminated.
    // Two positional reads: the header, then both strings at once.
    bool read(uint32_t index, uint8_t* status, uint8_t time[6], char* number, char* text);
    // Reads records first, first + 1, ... (at most count), calling visit for
    // each in order until it returns false. A block of headers takes one read,
    // and the strings of records that lie close together in the text file one
    // more, so a run of records costs a few calls, not a few per record. The
    // same bounds as read() on every offset and length. False when a read
    // fails or the store ends before count records (those before are
    // visited); true when visit stopped it, and then *stopped is set.
    bool readEach(uint32_t first, uint32_t count,
                  const std::function<bool(uint32_t index, const SMSVIEW& record)>& visit,
                  bool* stopped = nullptr);
    bool remove(uint32_t index);
    bool removeAll();

    // After a failed open (or one that fell back to reading only): the file
    // that failed and the system's error code, or failedReason() when the
    // system gave none (a journal that is not replayed, a file that is no
    // regular file).
    const std::string& failedPath() const { return failedPath_; }
    uint32_t failedError() const { return failedError_; }
    const std::string& failedReason() const { return failedReason_; }

    // After a failed remove: the file that could not be written (the journal
    // when the disk is full) and the system's error code; empty when the
    // record did not exist or nothing was tried.
    const std::string& changeFailPath() const { return changePath_; }
    uint32_t changeFailError() const { return changeError_; }

    // Bytes moved by the last remove (the header tail), for measurements.
    uint64_t lastTailBytes() const { return lastTail_; }
    // Bytes of the text file that the records refer to.
    uint64_t liveTextBytes() { return knowLiveText() ? liveText_ : 0; }
    // Moves the live strings over the unused ones now (a delete does it by
    // itself once they exceed the live text); false when nothing was done.
    bool reclaimText(bool anyUnused);

private:
    bool repair();
    void setPaths(const std::string& folder, const char* headerName, const char* textName,
                  const char* journalName);
    bool openFilesReadOnly(bool checkJournal);
    bool replayJournal();
    bool cutTornTail();
    bool scanHeaders(uint64_t n, uint64_t* maxEnd);
    bool knowLiveText();
    bool beforeChange();
    bool addOnce(uint8_t status, const uint8_t time[6], const uint8_t* number,
                 uint32_t numberLength, const uint8_t* text, uint32_t textLength, uint32_t* error);
    bool openMoveHandles();
    bool commitStep(const JournalOp& op, const JournalChange* changes, size_t count);
    bool shiftHeaders(uint32_t n, uint32_t index, uint64_t moved);
    void noteGone(const SMSHDR& gone);
    bool needsReclaim();

    plat::File header_;
    plat::File text_;
    // Second handles without write-through for journal steps (each step
    // flushes once), opened at the first delete.
    plat::File headerMove_;
    plat::File textMove_;
    FileJournal journal_; // opened at open when there, else made at the first change
    uint64_t liveText_ = 0;
    bool liveTextKnown_ = false; // counted at open or when a delete needs it
    // A committed step could not be made: no more changes until reopened.
    bool broken_ = false;
    bool journalRefused_ = false;
    std::string failedReason_;
    std::string changePath_;
    uint32_t changeError_ = 0;
    // readEach's buffers, kept between calls so that a run of small reads
    // (a list window scrolling) allocates nothing.
    std::vector<uint8_t> headerBlock_;
    std::vector<SMSHDR> headers_;
    std::vector<uint8_t> textSpan_;
    std::string headerPath_, textPath_, journalPath_;
    bool open_ = false;
    bool readOnly_ = false;
    // The record count of a store this program alone writes, kept between
    // the changes (each of which forgets it); a store opened read-only may
    // be growing under another program and is asked each time.
    uint32_t count_ = 0;
    bool countKnown_ = false;
    bool changing_ = false; // inside add, remove or removeAll
    std::string failedPath_;
    uint32_t failedError_ = 0;
    uint64_t lastTail_ = 0;
};

template <class Each> bool SMSSTORE::readMany(uint32_t first, uint32_t n, Each each) {
    const uint32_t total = count();
    if (first >= total)
        return n == 0 || first == total;
    if (n > total - first)
        n = total - first;
    char number[SMS_STRING_SIZE], text[SMS_STRING_SIZE];
    auto terminated = [](const char* from, size_t length, char* out) {
        std::memcpy(out, from, length);
        out[length] = 0;
    };
    return readEach(first, n, [&](uint32_t index, const SMSVIEW& r) {
        terminated(r.number, r.numberLength, number);
        terminated(r.text, r.textLength, text);
        each(index, r.status, r.time, number, text);
        return true;
    });
}
