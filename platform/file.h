// Files opened by name, raw bytes. A File is used by one thread at a time
// (callers serialise with their own locks), except that readAt and size may
// run on several threads at once while no other call runs.
#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>

namespace plat {

class File;
bool createTempBeside(const char* target, File* out, std::string* tempPath, uint32_t* error);

// CreateNew fails when the path exists (a link included): a name made for
// this open only.
enum class Disposition { OpenExisting, OpenAlways, CreateAlways, CreateNew };

struct FileOptions {
    bool write = false; // read access is always requested
    Disposition disposition = Disposition::OpenExisting;
    bool shared = false;       // others may open it for reading and writing too
    bool writeThrough = false; // each write reaches the disk before it returns
    bool regularOnly = false;  // refuse devices, FIFOs and the like (notRegular())
    // A symbolic link at the path is refused, not followed, and so is a file
    // with a second hard link (journals: no one may point them at a victim).
    bool noFollow = false;
    bool ownerOnly = false; // created readable and writable by its owner only (POSIX 0600)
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

    // The name the file was opened by, and whether writes are write-through.
    const std::string& path() const { return path_; }
    bool writeThrough() const { return writeThrough_; }

    uint32_t lastError() const { return lastError_.load(std::memory_order_relaxed); }
    const char* lastCall() const { return lastCall_.load(std::memory_order_relaxed); }
    // The last open failed because regularOnly (or noFollow) was asked and
    // the path is no regular file (with noFollow: or a link, or a file with
    // a second name).
    bool notRegular() const { return notRegular_; }

private:
    friend bool createTempBeside(const char*, File*, std::string*, uint32_t*);
    void fail(const char* call);
    intptr_t handle_;
    // Atomic: readAt and size may fail on several threads at once.
    std::atomic<uint32_t> lastError_{0};
    std::atomic<const char*> lastCall_{""};
    bool notRegular_ = false;
    bool writeThrough_ = false;
    std::string path_;
};

bool removeFile(const char* path);
// What an error code of lastError() means: no space left on the disk; no
// such file (or folder).
bool isDiskFull(uint32_t error);
bool isMissing(uint32_t error);

// Makes the folder that holds path record its entries (created, renamed and
// removed names) on the disk. POSIX: fsync of the folder; Win32: nothing to
// do (MOVEFILE_WRITE_THROUGH covers the rename, NTFS logs the names).
bool flushFolderOf(const char* path);

// Creates a new file beside target under a name no one can foresee
// (target + ".~" + random letters), exclusively and without following links,
// owner-only on POSIX, and opens it for writing. *error: the system's code.
bool createTempBeside(const char* target, File* out, std::string* tempPath, uint32_t* error);
// Puts temp in the place of target in one step, replacing a target that
// exists, and makes the change durable. POSIX: rename + flushFolderOf;
// Win32: MoveFileExA with MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH.
bool replaceFile(const char* temp, const char* target, uint32_t* error);

// Replaces the file at path by these bytes so that a crash or a power cut
// leaves either the old file or the whole new one: a temporary file beside
// it, written and flushed, then replaceFile. False with *error (the system's
// code) and *call (what failed); the temporary file is then gone.
bool writeFileReplacing(const char* path, const void* data, size_t size, uint32_t* error,
                        const char** call = nullptr);

// Test seam: every change a File or the functions above make to a file passes
// here first; nullptr (the default) for none. Not for production use: one
// seam for the process, installed while no file is in use.
class FileSeam {
public:
    virtual ~FileSeam() = default;
    // Before an open; false refuses it (as an I/O error).
    virtual bool onOpen(const char* path, const FileOptions& options) = 0;
    // A write of count bytes at offset: how many of them may be written (fewer
    // cuts the write there and makes it fail).
    virtual size_t onWrite(const File& file, uint64_t offset, const void* data, size_t count) = 0;
    virtual bool onSetEnd(const File& file, uint64_t size) = 0;
    virtual bool onFlush(const File& file) = 0;
    virtual bool onRemove(const char* path) = 0;
    virtual bool onRename(const char* from, const char* to) = 0;
    virtual bool onFlushFolder(const char* path) = 0;
    // True when the seam keeps the disk's state itself: flushes then skip
    // the system call (a power-loss model needs no real sync).
    virtual bool simulatesFlushes() const { return false; }
};
void setFileSeam(FileSeam* seam);
FileSeam* fileSeam();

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
