// Files opened by name, raw bytes. A File is used by one thread at a time
// (callers serialise with their own locks), except that readAt and size may
// run on several threads at once while no other call runs.
#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>

namespace plat {

enum class Disposition { OpenExisting, OpenAlways, CreateAlways };

struct FileOptions {
    bool write = false; // read access is always requested
    Disposition disposition = Disposition::OpenExisting;
    bool shared = false;       // others may open it for reading and writing too
    bool writeThrough = false; // each write reaches the disk before it returns
    bool regularOnly = false;  // refuse devices, FIFOs and the like (notRegular())
};

enum class Seek { Begin, Current, End };

class File {
public:
    File();
    ~File();
    File(const File&) = delete;
    File& operator=(const File&) = delete;

    // A file opened without sharing refuses further opens (in this or another
    // process) until closed; a shared one admits other shared opens.
    bool open(const char* path, const FileOptions& options);
    bool isOpen() const;
    void close();

    bool read(void* buffer, size_t count, size_t* got);
    bool write(const void* data, size_t count, size_t* written);
    // Reads at offset without using the current position (which it may move
    // on Win32, so callers seek before any other read or write); *got < count
    // only at the end of the file.
    bool readAt(uint64_t offset, void* buffer, size_t count, size_t* got);
    bool seek(int64_t offset, Seek from, uint64_t* newPosition = nullptr);
    bool size(uint64_t* out);
    // Cuts (or extends) the file at the current position.
    bool setEnd();
    // Forces written data to the disk (for handles opened without write-through).
    bool flush();

    uint32_t lastError() const { return lastError_.load(std::memory_order_relaxed); }
    const char* lastCall() const { return lastCall_.load(std::memory_order_relaxed); }
    // The last open failed because regularOnly was asked and the path is no
    // regular file.
    bool notRegular() const { return notRegular_; }

private:
    void fail(const char* call);
    intptr_t handle_;
    // Atomic: readAt and size may fail on several threads at once.
    std::atomic<uint32_t> lastError_{0};
    std::atomic<const char*> lastCall_{""};
    bool notRegular_ = false;
};

bool removeFile(const char* path);

// An exclusive lock that one process at a time holds on a file (created when
// missing, never removed: removing it would let two holders lock two files).
// Advisory and non-blocking; the system drops it when the holder closes it or
// dies, so a killed program leaves no stale lock. Two FileLocks on one path
// exclude each other in one process too. Win32: LockFileEx of byte 0 on a
// handle that shares reading and writing. POSIX: flock plus a record lock of
// byte 0 on a descriptor of its own, so a Windows program under Wine (whose
// LockFileEx is such a record lock) and a native one exclude each other.
class FileLock {
public:
    enum Result { Taken, Busy, Failed };

    FileLock();
    ~FileLock();
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

    // Busy: another holder has it. Failed: the file could not be opened or
    // created (lastError()/lastCall()).
    Result tryLock(const char* path);
    void release();
    bool held() const;

    uint32_t lastError() const { return lastError_; }
    const char* lastCall() const { return lastCall_; }

private:
    void fail(const char* call);
    intptr_t handle_;
    uint32_t lastError_ = 0;
    const char* lastCall_ = "";
};

} // namespace plat
