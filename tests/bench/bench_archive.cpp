// Removal of the oldest record rewrites every newer record. Three ways are
// measured side by side on the same disk:
//   Archive  - SMS_ARCHIVE::remove (chunked move, one flush, then the cut);
//   Literal  - one 192-byte read and one write-through 192-byte write per
//              record, as a straightforward reading of the file format does;
//   Floor    - the tail read in one call, written in one call, one flush, cut.
// Append is measured against a bare write + fdatasync of 192 bytes.
//
// Files go to $TG_BENCH_DIR, else the system's temporary directory; the
// figures only mean something on a real disk (not tmpfs).
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "centre/sms_archive.h"
#include "platform/file.h"

namespace {

namespace fs = std::filesystem;

// The process id keeps the files of runs going on at the same time apart: process 4242 gets
// tg_bench_4242_archive.SMS for "archive.SMS". An empty TG_BENCH_DIR counts as unset.
std::string benchFile(const char* name) {
    const char* dir = std::getenv("TG_BENCH_DIR");
    fs::path base = dir && *dir ? fs::path(dir) : fs::temp_directory_path();
    return (base / (std::string("tg_bench_") + std::to_string(::getpid()) + "_" + name)).string();
}

// Byte 0 is the mark, bytes 1 to 59 count up from the id, and the rest stay zero. Sums wrap at 256
// (id 250 gives 4 at byte 10), so ids 0 and 256 make the same record.
std::vector<uint8_t> recordBytes(uint32_t id) {
    std::vector<uint8_t> r(SMS_RECORD_SIZE, 0);
    r[0] = MARK_SET;
    for (size_t i = 1; i < 60; ++i)
        r[i] = static_cast<uint8_t>(id + i);
    return r;
}

// A file of `records` records, written plainly and synced once.
bool makeArchive(const std::string& path, int64_t records) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    for (int64_t i = 0; i < records; ++i) {
        auto r = recordBytes(static_cast<uint32_t>(i));
        out.write(reinterpret_cast<const char*>(r.data()), SMS_RECORD_SIZE);
    }
    // Closing passes the stream's buffered bytes to the system; only then can the fsync below
    // cover them. out.good() afterwards also reports a failed open, write or close.
    out.close();
    int fd = ::open(path.c_str(), O_RDWR);
    // Syncing through a second descriptor still writes out the whole file, so the set-up's dirty
    // pages do not burden the timed loop.
    bool ok = out.good() && fd >= 0 && ::fsync(fd) == 0;
    if (fd >= 0)
        ::close(fd);
    return ok;
}

plat::FileOptions mainOptions() {
    plat::FileOptions o;
    o.write = true;
    o.disposition = plat::Disposition::OpenExisting;
    // Lets the removal functions open the same file a second time while the main handle stays
    // open.
    o.shared = true;
    o.writeThrough = true;
    return o;
}

// Puts back the record a removal took away. The seek is needed because the handle stands wherever
// the last operation left it, and a short write counts as failure.
bool appendThrough(plat::File& main, uint32_t id) {
    auto r = recordBytes(id);
    size_t written = 0;
    return main.seek(0, plat::Seek::End) && main.write(r.data(), r.size(), &written) &&
           written == r.size();
}

void BM_RemoveOldest_Archive(benchmark::State& state) {
    std::string path = benchFile("archive.SMS");
    if (!makeArchive(path, state.range(0)))
        return state.SkipWithError("cannot create the file");
    SMS_ARCHIVE archive;
    archive.createLock();
    if (!archive.open(path.c_str()))
        return state.SkipWithError("cannot open the archive");
    uint32_t id = 0;
    for (auto _ : state) {
        if (!archive.remove(INDEX_OLDEST))
            return state.SkipWithError("remove failed");
        // The refill is not timed. It keeps the file at range(0) records, so each iteration moves
        // the same amount however many iterations run.
        state.PauseTiming();
        auto r = recordBytes(id++);
        // append gets the 191 bytes behind the mark, not the whole record.
        archive.append(r.data() + 1, SMS_RECORD_SIZE - 1);
        state.ResumeTiming();
    }
    // Counts the bytes moved, not the file size: with 1000 records, 999 * 192 = 191808 per
    // iteration.
    state.SetBytesProcessed(state.iterations() * (state.range(0) - 1) * SMS_RECORD_SIZE);
    archive.close();
    archive.deleteLock();
    fs::remove(path);
}

// The second handle reads, the write-through main handle writes each record.
bool literalRemoveOldest(plat::File& main, const char* path) {
    uint64_t size = 0;
    // main starts at 0 and is not moved again except by its own writes, so it ends exactly where
    // setEnd must cut. With three records (576 bytes) the loop runs for n = 576 and 384, copies
    // two records down and leaves main at 384. A single record skips the loop and the file is cut
    // to nothing.
    if (!main.size(&size) || size < SMS_RECORD_SIZE || !main.seek(0, plat::Seek::Begin))
        return false;
    if (size > SMS_RECORD_SIZE) {
        plat::FileOptions o = mainOptions();
        // A handle of its own gives reading its own position. It stays one record ahead of the
        // writing, so no record is overwritten before it has been read.
        plat::File second;
        if (!second.open(path, o) || !second.seek(SMS_RECORD_SIZE, plat::Seek::Begin))
            return false;
        uint8_t block[SMS_RECORD_SIZE];
        for (uint64_t n = size; n > SMS_RECORD_SIZE; n -= SMS_RECORD_SIZE) {
            size_t got = 0, written = 0;
            if (!second.read(block, sizeof(block), &got) || got != sizeof(block) ||
                !main.write(block, sizeof(block), &written) || written != sizeof(block))
                return false;
        }
    }
    return main.setEnd();
}

// Moves the tail with the second handle alone; main only makes the cut. A file with one record has
// a tail of 0 and is just emptied.
bool floorRemoveOldest(plat::File& main, const char* path, std::vector<uint8_t>& buffer) {
    uint64_t size = 0;
    if (!main.size(&size) || size < SMS_RECORD_SIZE)
        return false;
    size_t tail = static_cast<size_t>(size - SMS_RECORD_SIZE);
    if (tail > 0) {
        plat::FileOptions o = mainOptions();
        // Without write-through, the single flush after the write is the only wait for the disk.
        o.writeThrough = false;
        plat::File second;
        size_t got = 0, written = 0;
        // The caller's buffer already holds range(0) records, one more than the tail, so no
        // allocation falls into the timed part.
        if (buffer.size() < tail)
            buffer.resize(tail);
        // The flush comes before the cut: if the program stopped between the two, the last record
        // would be there twice, but none would be lost.
        if (!second.open(path, o) || !second.seek(SMS_RECORD_SIZE, plat::Seek::Begin) ||
            !second.read(buffer.data(), tail, &got) || got != tail ||
            !second.seek(0, plat::Seek::Begin) || !second.write(buffer.data(), tail, &written) ||
            written != tail || !second.flush())
            return false;
    }
    // The second handle's reads and writes did not move main, so it must be placed at the new end
    // first. For 1000 records that is byte 191808.
    return main.seek(static_cast<int64_t>(tail), plat::Seek::Begin) && main.setEnd();
}

// Both variants share set-up, refill and byte count, so their figures differ only by the way of
// removal. The choice is made at compile time through Literal.
template <bool Literal> void removeOldestBy(benchmark::State& state) {
    std::string path = benchFile(Literal ? "literal.SMS" : "floor.SMS");
    if (!makeArchive(path, state.range(0)))
        return state.SkipWithError("cannot create the file");
    plat::File main;
    if (!main.open(path.c_str(), mainOptions()))
        return state.SkipWithError("cannot open the file");
    std::vector<uint8_t> buffer(static_cast<size_t>(state.range(0)) * SMS_RECORD_SIZE);
    uint32_t id = 0;
    for (auto _ : state) {
        bool ok = Literal ? literalRemoveOldest(main, path.c_str())
                          : floorRemoveOldest(main, path.c_str(), buffer);
        if (!ok)
            return state.SkipWithError("remove failed");
        state.PauseTiming();
        appendThrough(main, id++);
        state.ResumeTiming();
    }
    state.SetBytesProcessed(state.iterations() * (state.range(0) - 1) * SMS_RECORD_SIZE);
    main.close();
    fs::remove(path);
}

void BM_RemoveOldest_Literal(benchmark::State& state) {
    removeOldestBy<true>(state);
}
void BM_RemoveOldest_Floor(benchmark::State& state) {
    removeOldestBy<false>(state);
}

void BM_Append_Archive(benchmark::State& state) {
    std::string path = benchFile("append.SMS");
    // Starts without records left under this name; a file that does not exist is no error here.
    // Unlike the removal runs, the file then grows by one record per iteration.
    fs::remove(path);
    SMS_ARCHIVE archive;
    archive.createLock();
    if (!archive.open(path.c_str()))
        return state.SkipWithError("cannot open the archive");
    // Built once before the loop, so the timing covers append alone.
    const std::vector<uint8_t> p(120, 0x41);
    for (auto _ : state) {
        if (!archive.append(p.data(), p.size()))
            return state.SkipWithError("append failed");
    }
    archive.close();
    archive.deleteLock();
    fs::remove(path);
}

void BM_Append_BareWriteFdatasync(benchmark::State& state) {
    std::string path = benchFile("bare.SMS");
    // O_APPEND puts each write at the end without a seek, which leaves one write and one sync as
    // the whole cost.
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND, 0644);
    if (fd < 0)
        return state.SkipWithError("cannot open the file");
    auto r = recordBytes(1);
    for (auto _ : state) {
        // A short write counts as a failure, as does any non-zero result of fdatasync.
        if (::write(fd, r.data(), r.size()) != static_cast<ssize_t>(r.size()) || ::fdatasync(fd))
            return state.SkipWithError("write failed");
    }
    ::close(fd);
    fs::remove(path);
}

} // namespace

// The arguments are record counts; the largest moves about 19.2 MB per removal. Real time is used
// because waiting for the disk takes hardly any CPU time, and CPU time would both hide that cost
// and drive up the number of iterations.
BENCHMARK(BM_RemoveOldest_Archive)
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_RemoveOldest_Floor)
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_RemoveOldest_Literal)
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
// No record count is given, as an append does not move the records already there; one call is
// short enough to be shown in microseconds.
BENCHMARK(BM_Append_Archive)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_Append_BareWriteFdatasync)->Unit(benchmark::kMicrosecond)->UseRealTime();

BENCHMARK_MAIN();
