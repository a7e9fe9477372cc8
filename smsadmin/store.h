// The SMS message store: a pair of files, fixed 19-byte header records and the
// strings they point into, addressed by position. No index is kept in memory.
//
// Crash safety (a kill at any instant, including in the middle of a large
// write): an add writes the strings, then the header, so a torn add leaves only
// unreferenced bytes at the end of a file, which open() cuts off. A delete that
// moves records first writes the moved tail, already compacted, into a journal
// file beside the store, forces it to the disk and only then rewrites the store
// from it, flushes the store and retires the journal (clears its magic); open() finishes a journal
// that is complete and ignores one that is not (magic written last, check
// sum), so after any kill the store is either as before or as after the
// delete. (Retiring the journal is not forced to the disk: after a power loss
// a finished journal can come back and is then only applied when the file
// sizes still match the delete.)
//
// Not thread-safe: SMSADM serialises every call under its store lock.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "platform/file.h"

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

struct SMSJournalFields; // the delete journal's fields (store.cpp)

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
    // each, but with two file reads in all (their headers, then the span of
    // their strings) when that span is small; each(index, status, time,
    // number, text) for every one. False when one could not be read.
    template <class Each> bool readMany(uint32_t first, uint32_t n, Each each);
    // Records whose status is a or b, from the header file read in large
    // blocks (a count over 100,000 records in a few reads, not 100,000).
    uint32_t countStatus(uint8_t a, uint8_t b);
    bool writeHeader(uint32_t index, const SMSHDR& header);
    // Reads a record; stored lengths above 512 are taken as 511, and both
    // buffers (512 bytes) are always terminated.
    bool read(uint32_t index, uint8_t* status, uint8_t time[6], char* number, char* text);
    bool remove(uint32_t index);
    bool removeAll();

    // Test hook, a simulated kill: after this many further writes (cuts and
    // removals count as writes) the next write lands only half and every
    // later one is refused, until it is called with -1.
    static void simulateKillAfter(int64_t writes);
    // True while a simulated kill is armed and has not struck yet.
    static bool simulatedKillPending();

    // After a failed open: the file that failed and the system's error code.
    const std::string& failedPath() const { return failedPath_; }
    uint32_t failedError() const { return failedError_; }

    // Bytes moved by the last remove (header and text tails), for measurements.
    uint64_t lastTailBytes() const { return lastTail_; }

private:
    // readMany's file work: the headers and the span of their strings, or
    // false when the span is too large for one read (the caller then reads
    // record by record).
    bool readBlock(uint32_t first, uint32_t n, std::string* headers, uint64_t* spanStart,
                   std::string* span);
    bool repair();
    void setPaths(const std::string& folder, const char* headerName, const char* textName,
                  const char* journalName);
    bool openFilesReadOnly(bool checkJournal);
    bool replayJournal();
    bool cutTornTail();
    bool applyJournal(plat::File& journal);
    bool removeInMemory(plat::File& journal, const SMSJournalFields& f);
    bool applyTail(uint32_t count, uint32_t index, uint64_t textStart, const uint8_t* headerData,
                   uint64_t headerBytes, const uint8_t* textData, uint64_t textBytes);

    plat::File header_;
    plat::File text_;
    plat::File journal_; // opened at the first delete
    std::string headerPath_, textPath_, journalPath_;
    bool open_ = false;
    bool readOnly_ = false;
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
    std::string headers, span;
    uint64_t spanStart = 0;
    if (!readBlock(first, n, &headers, &spanStart, &span)) {
        for (uint32_t i = first; i < first + n; ++i) {
            uint8_t status, time[6];
            if (!read(i, &status, time, number, text))
                return false;
            each(i, status, time, number, text);
        }
        return true;
    }
    const uint64_t spanEnd = spanStart + span.size();
    // As read(): lengths above 512 count as 511; the text follows what was
    // read of the number; what lies beyond the file's end is not there.
    auto take = [&](uint64_t at, uint32_t length, char* out) {
        const uint64_t have = at >= spanEnd ? 0 : spanEnd - at;
        const size_t got = static_cast<size_t>(length < have ? length : have);
        if (got > 0)
            std::memcpy(out, span.data() + (at - spanStart), got);
        out[got < SMS_STRING_SIZE - 1 ? got : SMS_STRING_SIZE - 1] = 0;
        return got;
    };
    for (uint32_t k = 0; k < n; ++k) {
        const SMSHDR h =
            SMSHDR::fromBytes(reinterpret_cast<const uint8_t*>(headers.data()) + k * SMSHDR_SIZE);
        const uint32_t numberLength =
            h.numberLength > SMS_STRING_SIZE ? SMS_STRING_SIZE - 1 : h.numberLength;
        const uint32_t textLength =
            h.textLength > SMS_STRING_SIZE ? SMS_STRING_SIZE - 1 : h.textLength;
        const size_t gotNumber = take(h.textOffset, numberLength, number);
        take(uint64_t(h.textOffset) + gotNumber, textLength, text);
        each(first + k, h.status, h.time, number, text);
    }
    return true;
}
