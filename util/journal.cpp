#include "util/journal.h"

#include <atomic>
#include <cstring>
#include <vector>

namespace {

constexpr char kMagic[8] = {'T', 'G', 'J', 'N', 'L', '2', 0, 0};
constexpr uint32_t kStep = 1;
constexpr uint32_t kDone = 2;
constexpr uint64_t kSlotStride = uint64_t(FileJournal::kStepBytes) + FileJournal::kReserveBytes;
constexpr size_t kSumAt = 72;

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

// Catches a record cut short or never completed, not an attacker: a
// multiply-rotate mix over 8-byte words, fed the same pieces when written
// and when read back (the head, then each change's data).
struct Sum {
    uint64_t h = 0x9E3779B97F4A7C15ull;
    void update(const uint8_t* p, size_t n) {
        size_t i = 0;
        for (; i + 8 <= n; i += 8) {
            uint64_t w;
            std::memcpy(&w, p + i, 8);
            mix(w);
        }
        uint64_t w = n - i;
        if (n > i)
            std::memcpy(&w, p + i, n - i);
        mix(w ^ (uint64_t(n) << 40));
    }
    void mix(uint64_t w) {
        h ^= w * 0x87C37B91114253D5ull;
        h = (h << 31 | h >> 33) * 0x4CF5AD432745937Full;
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
        refused_ = true;
        return false;
    }
    if (mode != Mode::Create)
        return false;
    o.disposition = plat::Disposition::CreateNew;
    if (!file_.open(path.c_str(), o)) {
        error_ = file_.lastError();
        refused_ = true; // it is there (or cannot be made): someone else's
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
    pendingCount_ = 0;
    pendingData_.clear();
}

bool FileJournal::readRecord(int slot, uint64_t* seq, uint32_t* kind) {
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
    if (*kind == kStep) {
        pendingData_ = std::move(data);
        uint64_t from = 0;
        for (uint32_t i = 0; i < count; ++i) {
            pending_[i] = changes[i];
            pending_[i].data = reinterpret_cast<const uint8_t*>(pendingData_.data()) + from;
            from += changes[i].size;
        }
        pendingCount_ = count;
    }
    return true;
}

FileJournal::Found FileJournal::inspect(JournalOp* op, const char* oldMagic, size_t oldMagicBytes) {
    seq_ = 0;
    unsettled_ = false;
    pendingCount_ = 0;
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
    bool whole[2] = {false, false};
    for (int slot = 0; slot < 2; ++slot)
        whole[slot] = readRecord(slot, &seqs[slot], &kinds[slot]);
    int newest = -1;
    for (int slot = 0; slot < 2; ++slot)
        if (whole[slot] && (newest < 0 || seqs[slot] > seqs[newest]))
            newest = slot;
    if (newest < 0)
        return Found::None;
    seq_ = seqs[newest];
    if (kinds[newest] != kStep)
        return Found::None;
    // Read again: the other slot's read may have replaced the pending data.
    uint64_t seq = 0;
    uint32_t kind = 0;
    if (!readRecord(newest, &seq, &kind))
        return Found::None;
    uint8_t head[kHeadBytes];
    size_t got = 0;
    file_.readAt(newest * kSlotStride, head, sizeof head, &got);
    op->kind = get32(head + 32);
    op->a = get64(head + 40);
    op->b = get64(head + 48);
    op->c = get64(head + 56);
    op->d = get64(head + 64);
    unsettled_ = true;
    return Found::Step;
}

bool FileJournal::redo(plat::File* const* targets, size_t count) {
    return pendingCount_ == 0 || apply(pending_, pendingCount_, targets, count);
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

bool FileJournal::apply(const JournalChange* changes, size_t count, plat::File* const* targets,
                        size_t targetCount) {
    bool touched[kMaxChanges] = {};
    for (size_t i = 0; i < count; ++i) {
        const JournalChange& c = changes[i];
        if (c.file >= targetCount || c.file >= kMaxChanges)
            return false;
        plat::File& f = *targets[c.file];
        size_t written = 0;
        if (!f.seek(static_cast<int64_t>(c.offset), plat::Seek::Begin))
            return false;
        if (c.cut ? !f.setEnd()
                  : c.size > 0 && (!f.write(c.data, c.size, &written) || written != c.size))
            return false;
        touched[c.file] = true;
    }
    for (size_t t = 0; t < targetCount && t < kMaxChanges; ++t)
        if (touched[t] && !targets[t]->flush())
            return false;
    return true;
}

FileJournal::Commit FileJournal::commit(const JournalOp& op, const JournalChange* changes,
                                        size_t count, plat::File* const* targets,
                                        size_t targetCount) {
    if (!file_.isOpen() || !writeRecord(kStep, op, changes, count))
        return Commit::NotWritten;
    unsettled_ = true;
    pendingCount_ = 0;
    if (!apply(changes, count, targets, targetCount)) {
        // Kept for redo(): the caller's buffers are gone by then.
        pendingData_.clear();
        for (size_t i = 0; i < count; ++i)
            if (!changes[i].cut)
                pendingData_.append(reinterpret_cast<const char*>(changes[i].data),
                                    changes[i].size);
        uint64_t from = 0;
        for (size_t i = 0; i < count; ++i) {
            pending_[i] = changes[i];
            pending_[i].data = reinterpret_cast<const uint8_t*>(pendingData_.data()) + from;
            from += changes[i].cut ? 0 : changes[i].size;
        }
        pendingCount_ = count;
        return Commit::NotApplied;
    }
    return Commit::Done;
}

bool FileJournal::settle() {
    if (!unsettled_ || !file_.isOpen())
        return true;
    if (!writeRecord(kDone, JournalOp{}, nullptr, 0))
        return false;
    unsettled_ = false;
    pendingCount_ = 0;
    return true;
}
