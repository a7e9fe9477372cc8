// A redo journal for changes to one or two files that must survive a kill or
// a power cut as a whole: the changes are written into the journal and
// flushed (the commit point), then made in the files and flushed. A step
// whose files are known to be flushed is retired by a "done" record, also
// flushed, before anything else writes those files, so a replay never
// repeats an old step over newer contents.
//
// The journal file holds two slots; each record goes into the slot its
// sequence number names (seq % 2), so the record being written never
// overwrites the one before it. A step's changes are made in the files but
// not flushed at once: the next step flushes them on a helper thread while
// it writes and flushes its own record (the two waits for the disk overlap),
// and only then is the slot of the step before them written again. A replay
// therefore redoes the newest step and, when the other slot holds the step
// just before it, that one first. A record is whole when its magic, sizes and check sum
// agree. An operation larger than one step (kStepBytes) is a chain of steps:
// each record carries the operation's own words (JournalOp), so that after a
// replay of its last step the owner can carry on from there.
//
// The journal file is opened without following links, refused unless it is a
// regular file with one name, created exclusively and owner-only. When
// created it gets a reserve in each slot, so a step that fits the reserve
// still goes on a full disk.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/file.h"

struct JournalChange {
    uint8_t file = 0; // index into the targets
    bool cut = false; // set the file's end at offset (no data)
    uint64_t offset = 0;
    const uint8_t* data = nullptr;
    uint32_t size = 0;
};

// What the owner needs to carry on an operation of several steps.
struct JournalOp {
    uint32_t kind = 0;
    uint64_t a = 0, b = 0, c = 0, d = 0;
};

class FileJournal {
public:
    static constexpr uint32_t kStepBytes = 4u << 20;     // data of one step
    static constexpr uint32_t kReserveBytes = 64u << 10; // kept per slot
    static constexpr size_t kMaxChanges = 4;
    static constexpr uint32_t kHeadBytes = 80 + 16 * kMaxChanges;
    static constexpr uint32_t kReserveStepBytes = kReserveBytes - kHeadBytes;

    // The most data the owner puts in one step: kStepBytes, or less when a
    // test asks for operations of several steps on small files.
    static uint32_t stepBytes();
    static void limitStepBytesForTests(uint32_t bytes); // 0: kStepBytes

    FileJournal() = default;
    FileJournal(const FileJournal&) = delete;
    FileJournal& operator=(const FileJournal&) = delete;

    // Read: look only. Create: make the journal (with its reserve) when it is
    // missing. False when it cannot be opened (or made); lastError() and
    // refused() tell why.
    enum class Mode { Read, Write, Create };
    bool open(const std::string& path, Mode mode);
    bool isOpen() const { return file_.isOpen(); }
    void close();
    // The path is there but is a link, no regular file or has another name.
    bool refused() const { return refused_; }
    uint32_t lastError() const { return error_; }

    enum class Found { None, Step, Old };
    // The newest whole record: Step when its changes may not all be in the
    // files yet (*op: its operation); Old: the file holds the journal of an
    // earlier version of the program (magic `oldMagic` at its start).
    Found inspect(JournalOp* op, const char* oldMagic, size_t oldMagicBytes);
    // Makes the changes of the steps inspect() found (oldest first) in the
    // targets and flushes them. The step stays unsettled.
    bool redo(plat::File* const* targets, size_t count);

    enum class Commit { Done, NotWritten, NotApplied };
    // NotWritten: the journal could not take the step (noSpace() when the
    // disk was full), the targets are untouched. NotApplied: the step is
    // committed but could not be made in full: redo() or the next open must.
    // Done: committed and made; flushed by the next commit or settle().
    Commit commit(const JournalOp& op, const JournalChange* changes, size_t count,
                  plat::File* const* targets, size_t targetCount);
    bool noSpace() const { return noSpace_; }
    // Flushes the targets and retires the newest step (a flushed done
    // record). Call before any write to the targets other than the next
    // commit, and before closing them. True when nothing is open or unsettled.
    bool settle();
    bool unsettled() const { return unsettled_; }

private:
    struct Step {
        std::string data;
        JournalChange changes[kMaxChanges];
        size_t count = 0;
    };
    bool readRecord(int slot, uint64_t* seq, uint32_t* kind, JournalOp* op, Step* step);
    bool writeRecord(uint32_t kind, const JournalOp& op, const JournalChange* changes,
                     size_t count);
    bool apply(const JournalChange* changes, size_t count);
    bool flushTargets();
    void keep(const JournalChange* changes, size_t count);

    plat::File file_;
    std::string path_;
    uint64_t seq_ = 0; // of the newest whole record
    bool unsettled_ = false;
    bool refused_ = false;
    bool noSpace_ = false;
    uint32_t error_ = 0;
    // The targets of the steps since the last flush, and which were written.
    plat::File* targets_[kMaxChanges] = {};
    size_t targetCount_ = 0;
    bool dirty_[kMaxChanges] = {};
    // The steps inspect() found (oldest first), or a step that commit()
    // could not make, for redo().
    Step pending_[2];
    size_t pendingSteps_ = 0;
};
