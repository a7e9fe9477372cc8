#include "util/journal.h"

#include "platform/thread.h"
#include "util/le_bytes.h"

#include <atomic>
#include <cstring>
#include <vector>

namespace {

constexpr char kMagic[8] = {'T', 'G', 'J', 'N', 'L', '2', 0, 0};
constexpr uint32_t kStep = 1;
constexpr uint32_t kDone = 2;
constexpr uint64_t kSlotStride = uint64_t(FileJournal::kStepBytes) + FileJournal::kReserveBytes;
constexpr size_t kSumAt = 72;

using le::get32;
using le::get64;
using le::put32;
using le::put64;

// Catches a record cut short or never completed, not an attacker: a
// multiply-rotate mix over 8-byte words in four independent lanes (so the
// processor overlaps them: the sum costs a fraction of writing the data),
// fed the same pieces when written and when read back (the head, then each
// change's data).
struct Sum {
    uint64_t h = 0x9E3779B97F4A7C15ull;
    static uint64_t round(uint64_t lane, uint64_t w) {
        lane += w * 0xC2B2AE3D27D4EB4Full;
        lane = lane << 31 | lane >> 33;
        return lane * 0x9E3779B185EBCA87ull;
    }
    void update(const uint8_t* p, size_t n) {
        uint64_t lanes[4] = {h, h ^ 0x60BEE2BEE120FC15ull, h + 0x3C6EF372FE94F82Bull,
                             h - 0x61C8864680B583EBull};
        size_t i = 0;
        for (; i + 32 <= n; i += 32) {
            uint64_t w[4];
            std::memcpy(w, p + i, 32);
            for (int k = 0; k < 4; ++k)
                lanes[k] = round(lanes[k], w[k]);
        }
        uint64_t acc = lanes[0] ^ (lanes[1] << 1 | lanes[1] >> 63) ^
                       (lanes[2] << 7 | lanes[2] >> 57) ^ (lanes[3] << 12 | lanes[3] >> 52);
        for (; i + 8 <= n; i += 8) {
            uint64_t w;
            std::memcpy(&w, p + i, 8);
            acc = round(acc, w);
        }
        uint64_t w = n - i;
        if (n > i)
            std::memcpy(&w, p + i, n - i);
        h = round(acc, w ^ (uint64_t(n) << 40));
    }
};

// The head without its check sum: magic, seq, kind, count, data bytes, op,
// then the change table.
void buildHead(uint8_t* head, uint64_t seq, uint32_t kind, const JournalOp& op,
               const JournalChange* changes, size_t count, uint64_t dataBytes) {
    std::memset(head, 0, FileJournal::kHeadBytes);
    std::memcpy(head, kMagic, sizeof kMagic);
    put64(head + 8, seq);
    put32(head + 16, kind);
    put32(head + 20, static_cast<uint32_t>(count));
    put64(head + 24, dataBytes);
    put32(head + 32, op.kind);
    put64(head + 40, op.a);
    put64(head + 48, op.b);
    put64(head + 56, op.c);
    put64(head + 64, op.d);
    for (size_t i = 0; i < count; ++i) {
        uint8_t* c = head + 80 + 16 * i;
        c[0] = changes[i].file;
        c[1] = changes[i].cut ? 1 : 0;
        put32(c + 4, changes[i].cut ? 0 : changes[i].size);
        put64(c + 8, changes[i].offset);
    }
}

uint64_t headSum(const uint8_t* head) {
    Sum s;
    uint8_t copy[FileJournal::kHeadBytes];
    std::memcpy(copy, head, sizeof copy);
    std::memset(copy + kSumAt, 0, 8);
    s.update(copy, sizeof copy);
    return s.h;
}

std::atomic<uint32_t> tStepLimit{0};

} // namespace

uint32_t FileJournal::stepBytes() {
    uint32_t limit = tStepLimit.load(std::memory_order_relaxed);
    return limit != 0 && limit < kStepBytes ? limit : kStepBytes;
}

void FileJournal::limitStepBytesForTests(uint32_t bytes) {
    tStepLimit.store(bytes);
}

bool FileJournal::open(const std::string& path, Mode mode) {
    close();
    path_ = path;
    refused_ = false;
    error_ = 0;
    plat::FileOptions o;
    o.write = mode != Mode::Read;
    o.shared = true;
    o.noFollow = true;
    o.ownerOnly = true;
    o.disposition = plat::Disposition::OpenExisting;
    if (file_.open(path.c_str(), o))
        return true;
    error_ = file_.lastError();
    // A link, a device or a second name is refused (never followed or cut);
    // only a missing journal is made.
    if (!plat::isMissing(error_)) {
        refused_ = file_.notRegular();
        return false;
    }
    if (mode != Mode::Create)
        return false;
    o.disposition = plat::Disposition::CreateNew;
    if (!file_.open(path.c_str(), o)) {
        error_ = file_.lastError();
        refused_ = file_.notRegular();
        return false;
    }
    // The reserve of both slots, then the name on the disk.
    std::vector<uint8_t> zeros(kReserveBytes);
    size_t written = 0;
    bool ok = file_.write(zeros.data(), zeros.size(), &written) &&
              file_.seek(static_cast<int64_t>(kSlotStride), plat::Seek::Begin) &&
              file_.write(zeros.data(), zeros.size(), &written) && file_.flush() &&
              plat::flushFolderOf(path.c_str());
    if (!ok) {
        error_ = file_.lastError();
        file_.close();
        plat::removeFile(path.c_str());
        return false;
    }
    seq_ = 0;
    unsettled_ = false;
    return true;
}

void FileJournal::close() {
    file_.close();
    unsettled_ = false;
    pendingSteps_ = 0;
    targetCount_ = 0;
    for (bool& d : dirty_)
        d = false;
}

bool FileJournal::readRecord(int slot, uint64_t* seq, uint32_t* kind, JournalOp* op, Step* step) {
    uint8_t head[kHeadBytes];
    size_t got = 0;
    const uint64_t at = slot * kSlotStride;
    if (!file_.readAt(at, head, sizeof head, &got) || got != sizeof head ||
        std::memcmp(head, kMagic, sizeof kMagic) != 0 || get64(head + kSumAt) != headSum(head))
        return false;
    *seq = get64(head + 8);
    *kind = get32(head + 16);
    const uint32_t count = get32(head + 20);
    const uint64_t dataBytes = get64(head + 24);
    if ((*kind != kStep && *kind != kDone) || count > kMaxChanges || dataBytes > kStepBytes)
        return false;
    uint64_t total = 0;
    JournalChange changes[kMaxChanges];
    for (uint32_t i = 0; i < count; ++i) {
        const uint8_t* c = head + 80 + 16 * i;
        changes[i].file = c[0];
        changes[i].cut = c[1] != 0;
        changes[i].size = get32(c + 4);
        changes[i].offset = get64(c + 8);
        if (c[1] > 1 || (changes[i].cut && changes[i].size != 0))
            return false;
        total += changes[i].size;
    }
    if (total != dataBytes)
        return false;
    std::string data(static_cast<size_t>(dataBytes), '\0');
    if (dataBytes > 0 &&
        (!file_.readAt(at + kHeadBytes, &data[0], data.size(), &got) || got != data.size()))
        return false;
    // The sum of the data pieces, chained after the head's.
    Sum s;
    s.h = get64(head + kSumAt);
    uint64_t sumAt = 0;
    for (uint32_t i = 0; i < count; ++i) {
        s.update(reinterpret_cast<const uint8_t*>(data.data()) + sumAt, changes[i].size);
        sumAt += changes[i].size;
    }
    uint8_t tail[8];
    if (!file_.readAt(at + kHeadBytes + dataBytes, tail, 8, &got) || got != 8 || get64(tail) != s.h)
        return false;
    op->kind = get32(head + 32);
    op->a = get64(head + 40);
    op->b = get64(head + 48);
    op->c = get64(head + 56);
    op->d = get64(head + 64);
    if (*kind == kStep) {
        step->data = std::move(data);
        uint64_t from = 0;
        for (uint32_t i = 0; i < count; ++i) {
            step->changes[i] = changes[i];
            step->changes[i].data = reinterpret_cast<const uint8_t*>(step->data.data()) + from;
            from += changes[i].size;
        }
        step->count = count;
    }
    return true;
}

FileJournal::Found FileJournal::inspect(JournalOp* op, const char* oldMagic, size_t oldMagicBytes) {
    seq_ = 0;
    unsettled_ = false;
    pendingSteps_ = 0;
    if (!file_.isOpen())
        return Found::None;
    if (oldMagic != nullptr && oldMagicBytes > 0 && oldMagicBytes <= 16) {
        uint8_t start[16];
        size_t got = 0;
        if (file_.readAt(0, start, oldMagicBytes, &got) && got == oldMagicBytes &&
            std::memcmp(start, oldMagic, oldMagicBytes) == 0)
            return Found::Old;
    }
    uint64_t seqs[2] = {0, 0};
    uint32_t kinds[2] = {0, 0};
    JournalOp ops[2];
    Step steps[2];
    bool whole[2] = {false, false};
    for (int slot = 0; slot < 2; ++slot)
        whole[slot] = readRecord(slot, &seqs[slot], &kinds[slot], &ops[slot], &steps[slot]);
    int newest = -1;
    for (int slot = 0; slot < 2; ++slot)
        if (whole[slot] && (newest < 0 || seqs[slot] > seqs[newest]))
            newest = slot;
    if (newest < 0)
        return Found::None;
    seq_ = seqs[newest];
    if (kinds[newest] != kStep)
        return Found::None;
    const int other = 1 - newest;
    // The step before it may not be flushed either: it is redone first.
    if (whole[other] && kinds[other] == kStep && seqs[other] + 1 == seqs[newest])
        pending_[pendingSteps_++] = std::move(steps[other]);
    pending_[pendingSteps_++] = std::move(steps[newest]);
    *op = ops[newest];
    unsettled_ = true;
    return Found::Step;
}

bool FileJournal::redo(plat::File* const* targets, size_t count) {
    targetCount_ = count < kMaxChanges ? count : kMaxChanges;
    for (size_t t = 0; t < targetCount_; ++t)
        targets_[t] = targets[t];
    for (size_t i = 0; i < pendingSteps_; ++i)
        if (!apply(pending_[i].changes, pending_[i].count))
            return false;
    if (!flushTargets())
        return false;
    pendingSteps_ = 0;
    return true;
}

bool FileJournal::writeRecord(uint32_t kind, const JournalOp& op, const JournalChange* changes,
                              size_t count) {
    noSpace_ = false;
    uint64_t dataBytes = 0;
    for (size_t i = 0; i < count; ++i)
        dataBytes += changes[i].cut ? 0 : changes[i].size;
    if (count > kMaxChanges || dataBytes > kStepBytes)
        return false;
    uint8_t head[kHeadBytes];
    const uint64_t seq = seq_ + 1;
    buildHead(head, seq, kind, op, changes, count, dataBytes);
    put64(head + kSumAt, headSum(head));
    Sum s;
    s.h = get64(head + kSumAt);
    size_t written = 0;
    bool ok = file_.seek(static_cast<int64_t>((seq % 2) * kSlotStride), plat::Seek::Begin) &&
              file_.write(head, sizeof head, &written);
    for (size_t i = 0; ok && i < count; ++i) {
        if (changes[i].cut || changes[i].size == 0) {
            s.update(nullptr, 0);
            continue;
        }
        s.update(changes[i].data, changes[i].size);
        ok = file_.write(changes[i].data, changes[i].size, &written);
    }
    uint8_t tail[8];
    put64(tail, s.h);
    ok = ok && file_.write(tail, sizeof tail, &written) && file_.flush();
    if (!ok) {
        error_ = file_.lastError();
        noSpace_ = plat::isDiskFull(error_);
        return false;
    }
    seq_ = seq;
    return true;
}

bool FileJournal::apply(const JournalChange* changes, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        const JournalChange& c = changes[i];
        if (c.file >= targetCount_)
            return false;
        plat::File& f = *targets_[c.file];
        size_t written = 0;
        dirty_[c.file] = true;
        if (!f.seek(static_cast<int64_t>(c.offset), plat::Seek::Begin))
            return false;
        if (c.cut ? !f.setEnd()
                  : c.size > 0 && (!f.write(c.data, c.size, &written) || written != c.size))
            return false;
    }
    return true;
}

bool FileJournal::flushTargets() {
    for (size_t t = 0; t < targetCount_; ++t) {
        if (dirty_[t] && !targets_[t]->flush())
            return false;
        dirty_[t] = false;
    }
    return true;
}

void FileJournal::keep(const JournalChange* changes, size_t count) {
    Step& step = pending_[0];
    step.data.clear();
    for (size_t i = 0; i < count; ++i)
        if (!changes[i].cut)
            step.data.append(reinterpret_cast<const char*>(changes[i].data), changes[i].size);
    uint64_t from = 0;
    for (size_t i = 0; i < count; ++i) {
        step.changes[i] = changes[i];
        step.changes[i].data = reinterpret_cast<const uint8_t*>(step.data.data()) + from;
        from += changes[i].cut ? 0 : changes[i].size;
    }
    step.count = count;
    pendingSteps_ = 1;
}

namespace {

struct FlushJob {
    bool (*run)(void*);
    void* self;
    bool ok;
};

void flushJob(void* arg) {
    FlushJob* job = static_cast<FlushJob*>(arg);
    job->ok = job->run(job->self);
}

} // namespace

FileJournal::Commit FileJournal::commit(const JournalOp& op, const JournalChange* changes,
                                        size_t count, plat::File* const* targets,
                                        size_t targetCount) {
    if (!file_.isOpen() || targetCount > kMaxChanges)
        return Commit::NotWritten;
    targetCount_ = targetCount;
    for (size_t t = 0; t < targetCount; ++t)
        targets_[t] = targets[t];
    // The last step's changes go to the disk while this record does: the
    // slot it is written to held the step before that one, already flushed.
    bool dirty = false;
    for (size_t t = 0; t < targetCount; ++t)
        dirty = dirty || dirty_[t];
    FlushJob job{[](void* self) { return static_cast<FileJournal*>(self)->flushTargets(); }, this,
                 true};
    plat::ThreadHandle helper;
    // Under a test seam one after the other, so that a run's changes come in
    // the same order every time (either order is sound: see above).
    const bool parallel = dirty && plat::fileSeam() == nullptr &&
                          plat::startThread(flushJob, &job, 64 * 1024, &helper);
    if (dirty && !parallel)
        job.ok = flushTargets();
    const bool written = writeRecord(kStep, op, changes, count);
    if (parallel)
        plat::joinThread(helper);
    if (!written)
        return Commit::NotWritten;
    unsettled_ = true;
    pendingSteps_ = 0;
    if (!job.ok || !apply(changes, count)) {
        // Kept for redo(): the caller's buffers are gone by then.
        keep(changes, count);
        return Commit::NotApplied;
    }
    return Commit::Done;
}

bool FileJournal::settle() {
    if (!file_.isOpen())
        return true;
    if (!flushTargets())
        return false;
    if (!unsettled_)
        return true;
    if (!writeRecord(kDone, JournalOp{}, nullptr, 0))
        return false;
    unsettled_ = false;
    pendingSteps_ = 0;
    return true;
}
