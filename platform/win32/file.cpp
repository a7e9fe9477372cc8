/*
 * Implements File, FileLock and the free file helpers on Win32 handles, which are kept as intptr_t
 * with one value meaning closed. Opening, writing, cutting, flushing, removing and renaming first
 * ask the optional FileSeam, which can make the step fail before the system is called. Errors
 * travel through the thread's last error code: a method that detects a problem itself calls
 * SetLastError first, and fail() then stores the code together with the name of the call. A
 * temporary file from createTempBeside is meant to be written through File and then moved over its
 * target by replaceFile.
 */
#include "platform/file.h"

#include <windows.h>

namespace plat {

namespace {

HANDLE h(intptr_t v) {
    return reinterpret_cast<HANDLE>(v);
}

// The closed state is INVALID_HANDLE_VALUE, not null, because that is what CreateFileA returns on
// failure; tests for an open file compare with this value.
const intptr_t kNoFile = reinterpret_cast<intptr_t>(INVALID_HANDLE_VALUE);

} // namespace

File::File() : handle_(kNoFile) {}

File::~File() {
    close();
}

// Must run before any other system call that could change the thread's last error. Only the
// pointer to the name is stored, so call has to outlive the object; the callers pass string
// literals.
void File::fail(const char* call) {
    lastError_.store(GetLastError(), std::memory_order_relaxed);
    lastCall_.store(call, std::memory_order_relaxed);
}

std::string tempSuffix(); // file_common.cpp

bool File::open(const char* path, const FileOptions& options) {
    // An object that is opened again gives up its earlier file first, so after a failed open it is
    // closed and does not still refer to the old file.
    close();
    notRegular_ = false;
    if (path == nullptr || path[0] == 0) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        fail("CreateFileA");
        return false;
    }
    if (FileSeam* seam = fileSeam(); seam != nullptr && !seam->onOpen(path, options)) {
        SetLastError(ERROR_IO_DEVICE);
        fail("CreateFileA");
        return false;
    }
    DWORD access = GENERIC_READ | (options.write ? GENERIC_WRITE : 0);
    // Without the shared option the share mode is 0: while this handle is open, other attempts to
    // open the file for reading or writing fail with a sharing violation.
    DWORD share = options.shared ? FILE_SHARE_READ | FILE_SHARE_WRITE : 0;
    DWORD disposition = options.disposition == Disposition::OpenExisting ? OPEN_EXISTING
                        : options.disposition == Disposition::OpenAlways ? OPEN_ALWAYS
                        : options.disposition == Disposition::CreateNew  ? CREATE_NEW
                                                                         : CREATE_ALWAYS;
    DWORD flags = FILE_ATTRIBUTE_NORMAL | (options.writeThrough ? FILE_FLAG_WRITE_THROUGH : 0);
    // The link itself is opened, and then refused below.
    if (options.noFollow)
        flags |= FILE_FLAG_OPEN_REPARSE_POINT;
    HANDLE f = CreateFileA(path, access, share, nullptr, disposition, flags, nullptr);
    if (f == INVALID_HANDLE_VALUE) {
        fail("CreateFileA");
        return false;
    }
    // Pipes, consoles and other devices open through CreateFileA as well, and the handle tells
    // them apart. The handle is closed before SetLastError, so that CloseHandle cannot replace the
    // code that fail() is about to store.
    if ((options.regularOnly || options.noFollow) && GetFileType(f) != FILE_TYPE_DISK) {
        CloseHandle(f);
        SetLastError(ERROR_INVALID_PARAMETER);
        fail("GetFileType");
        notRegular_ = true;
        return false;
    }
    // The attributes are read from the open handle, not from the path, so they describe the very
    // file that would be used. Links and folders are refused, and so is a file with a second hard
    // link, since writing to it would also change what another name shows. If the attributes
    // cannot be read, the file is refused too.
    if (options.noFollow) {
        BY_HANDLE_FILE_INFORMATION info = {};
        if (!GetFileInformationByHandle(f, &info) ||
            (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 ||
            (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 || info.nNumberOfLinks > 1) {
            CloseHandle(f);
            SetLastError(ERROR_CANT_ACCESS_FILE);
            fail("GetFileInformationByHandle");
            notRegular_ = true;
            return false;
        }
    }
    // The handle is stored only after all checks have passed, which is why the early returns above
    // close f themselves.
    handle_ = reinterpret_cast<intptr_t>(f);
    path_ = path;
    writeThrough_ = options.writeThrough;
    return true;
}

bool File::isOpen() const {
    return handle_ != kNoFile;
}

void File::close() {
    if (handle_ != kNoFile) {
        CloseHandle(h(handle_));
        handle_ = kNoFile;
    }
}

namespace {

// Reads until count bytes, the end of the file or an error; once(at, ask,
// done, &n) is one ReadFile of ask bytes into at, done bytes being read so
// far, false when it failed.
template <class Once, class Fail>
bool readLoop(bool open, void* buffer, size_t count, size_t* got, Once once, Fail failed) {
    size_t done = 0;
    bool ok = open;
    if (!ok) {
        SetLastError(ERROR_INVALID_HANDLE);
        failed();
    }
    while (ok && done < count) {
        // ReadFile takes a 32-bit count, so large requests go in steps of at most 1 GiB: a request
        // for 2.5 GiB asks for 1, 1 and 0.5 GiB.
        DWORD ask = count - done > 0x40000000 ? 0x40000000 : static_cast<DWORD>(count - done);
        DWORD n = 0;
        if (!once(static_cast<char*>(buffer) + done, ask, done, &n)) {
            if (GetLastError() == ERROR_HANDLE_EOF)
                break; // a read at an offset past the end
            failed();
            ok = false;
        } else if (n == 0) {
            // The end of the file is no error: the result stays true with fewer bytes than asked,
            // so callers must compare *got with count.
            break; // end of file
        } else {
            done += n;
        }
    }
    // Set on failure too, to the number of bytes that arrived before the error.
    if (got != nullptr)
        *got = done;
    return ok;
}

} // namespace

bool File::read(void* buffer, size_t count, size_t* got) {
    return readLoop(
        handle_ != kNoFile, buffer, count, got,
        [&](char* at, DWORD ask, size_t, DWORD* n) {
            // Without an OVERLAPPED the read starts at the file pointer and moves it on, so
            // successive steps follow each other by themselves.
            return ReadFile(h(handle_), at, ask, n, nullptr) != 0;
        },
        [&] { fail("ReadFile"); });
}

// ReadFile with an offset on a synchronous handle: the system serialises the
// calls on one handle and each reads at its own offset.
bool File::readAt(uint64_t offset, void* buffer, size_t count, size_t* got) {
    return readLoop(
        handle_ != kNoFile, buffer, count, got,
        [&](char* at, DWORD ask, size_t done, DWORD* n) {
            // Each step must add what has been read so far, as the offset is given afresh every
            // time. It is passed in two halves: 0x100000010 becomes OffsetHigh 1 and Offset 0x10.
            const uint64_t from = offset + done;
            OVERLAPPED where = {};
            where.Offset = static_cast<DWORD>(from);
            where.OffsetHigh = static_cast<DWORD>(from >> 32);
            return ReadFile(h(handle_), at, ask, n, &where) != 0;
        },
        [&] { fail("ReadFile"); });
}

bool File::write(const void* data, size_t count, size_t* written) {
    size_t done = 0;
    bool ok = handle_ != kNoFile;
    if (!ok) {
        SetLastError(ERROR_INVALID_HANDLE);
        fail("WriteFile");
    }
    // The seam may cut the write short: the rest then fails as on a dying disk.
    size_t allowed = count;
    if (FileSeam* seam = fileSeam(); ok && seam != nullptr) {
        // Moving by zero from the current position changes nothing and returns the file pointer,
        // which tells the seam where the data would land.
        LARGE_INTEGER zero = {}, at = {};
        SetFilePointerEx(h(handle_), zero, &at, FILE_CURRENT);
        allowed = seam->onWrite(*this, static_cast<uint64_t>(at.QuadPart), data, count);
        // A seam answer above count would make the loop read past the end of data.
        if (allowed > count)
            allowed = count;
    }
    while (ok && done < allowed) {
        DWORD ask = allowed - done > 0x40000000 ? 0x40000000 : static_cast<DWORD>(allowed - done);
        DWORD n = 0;
        if (!WriteFile(h(handle_), static_cast<const char*>(data) + done, ask, &n, nullptr)) {
            fail("WriteFile");
            ok = false;
        } else if (n == 0) {
            // A successful call that wrote nothing is treated as a full disk; otherwise the loop
            // would repeat the same request for ever.
            SetLastError(ERROR_DISK_FULL);
            fail("WriteFile");
            ok = false;
        } else {
            done += n;
        }
    }
    // Reached when the seam allowed less than count. With count 100 and 40 allowed, 40 bytes
    // really reach the file, *written is 40 and the call fails with ERROR_IO_DEVICE.
    if (ok && done < count) {
        SetLastError(ERROR_IO_DEVICE);
        fail("WriteFile");
        ok = false;
    }
    if (written != nullptr)
        *written = done;
    return ok;
}

// The offset may be negative when counted from the current position or the end. *newPosition is
// written only on success and may be left out with nullptr.
bool File::seek(int64_t offset, Seek from, uint64_t* newPosition) {
    if (handle_ == kNoFile) {
        SetLastError(ERROR_INVALID_HANDLE);
        fail("SetFilePointerEx");
        return false;
    }
    LARGE_INTEGER distance, at;
    distance.QuadPart = offset;
    DWORD method = from == Seek::Begin     ? FILE_BEGIN
                   : from == Seek::Current ? FILE_CURRENT
                                           : FILE_END;
    if (!SetFilePointerEx(h(handle_), distance, &at, method)) {
        fail("SetFilePointerEx");
        return false;
    }
    if (newPosition != nullptr)
        *newPosition = static_cast<uint64_t>(at.QuadPart);
    return true;
}

bool File::size(uint64_t* out) {
    LARGE_INTEGER s;
    if (handle_ == kNoFile || !GetFileSizeEx(h(handle_), &s)) {
        // Only the closed case needs a code of its own; when GetFileSizeEx failed, its own code
        // must stay in place for fail().
        if (handle_ == kNoFile)
            SetLastError(ERROR_INVALID_HANDLE);
        fail("GetFileSizeEx");
        return false;
    }
    if (out != nullptr)
        *out = static_cast<uint64_t>(s.QuadPart);
    return true;
}

// Cuts or extends the file at the current file pointer, so the caller seeks to the wanted length
// first.
bool File::setEnd() {
    if (FileSeam* seam = fileSeam(); seam != nullptr && handle_ != kNoFile) {
        LARGE_INTEGER zero = {}, at = {};
        SetFilePointerEx(h(handle_), zero, &at, FILE_CURRENT);
        if (!seam->onSetEnd(*this, static_cast<uint64_t>(at.QuadPart))) {
            SetLastError(ERROR_IO_DEVICE);
            fail("SetEndOfFile");
            return false;
        }
    }
    if (handle_ == kNoFile || !SetEndOfFile(h(handle_))) {
        if (handle_ == kNoFile)
            SetLastError(ERROR_INVALID_HANDLE);
        fail("SetEndOfFile");
        return false;
    }
    return true;
}

bool File::flush() {
    if (FileSeam* seam = fileSeam(); seam != nullptr && handle_ != kNoFile) {
        if (!seam->onFlush(*this)) {
            SetLastError(ERROR_IO_DEVICE);
            fail("FlushFileBuffers");
            return false;
        }
        // A seam that simulates flushes takes the place of the real one: the call succeeds without
        // FlushFileBuffers being reached.
        if (seam->simulatesFlushes())
            return true;
    }
    if (handle_ == kNoFile || !FlushFileBuffers(h(handle_))) {
        if (handle_ == kNoFile)
            SetLastError(ERROR_INVALID_HANDLE);
        fail("FlushFileBuffers");
        return false;
    }
    return true;
}

bool removeFile(const char* path) {
    if (path == nullptr)
        return false;
    if (FileSeam* seam = fileSeam(); seam != nullptr && !seam->onRemove(path)) {
        SetLastError(ERROR_IO_DEVICE);
        return false;
    }
    return DeleteFileA(path) != 0;
}

bool isDiskFull(uint32_t error) {
    return error == ERROR_DISK_FULL || error == ERROR_HANDLE_DISK_FULL;
}

bool isMissing(uint32_t error) {
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
}

// On this platform no folder is flushed: a path that is not null succeeds unless the seam refuses
// it.
bool flushFolderOf(const char* path) {
    if (path == nullptr)
        return false;
    FileSeam* seam = fileSeam();
    return seam == nullptr || seam->onFlushFolder(path);
}

// On success *out is left open for writing and *tempPath holds its name. On failure *tempPath is
// untouched and *error, if wanted, receives the code of the last attempt.
bool createTempBeside(const char* target, File* out, std::string* tempPath, uint32_t* error) {
    FileOptions options;
    options.write = true;
    // CreateNew makes the system refuse a name that exists, so a file of somebody else is never
    // opened or emptied here.
    options.disposition = Disposition::CreateNew;
    options.noFollow = true;
    options.ownerOnly = true;
    for (int attempt = 0; attempt < 16; ++attempt) {
        std::string name = std::string(target) + tempSuffix();
        if (out->open(name.c_str(), options)) {
            *tempPath = name;
            return true;
        }
        // Only a name that is already taken is worth another suffix, up to 16 times in all; a
        // missing folder or denied access would fail the same way again.
        if (out->lastError() != ERROR_FILE_EXISTS && out->lastError() != ERROR_ALREADY_EXISTS)
            break;
    }
    if (error != nullptr)
        *error = out->lastError();
    return false;
}

bool replaceFile(const char* temp, const char* target, uint32_t* error) {
    if (FileSeam* seam = fileSeam(); seam != nullptr && !seam->onRename(temp, target)) {
        if (error != nullptr)
            *error = ERROR_IO_DEVICE;
        return false;
    }
    // An existing target is replaced, and write-through makes the call wait until the move has
    // reached the disk. Copying is not allowed by these flags, so a target on another volume makes
    // the call fail.
    if (!MoveFileExA(temp, target, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        if (error != nullptr)
            *error = GetLastError();
        return false;
    }
    return true;
}

FileLock::FileLock() : handle_(kNoFile) {}

FileLock::~FileLock() {
    release();
}

// Like File::fail, this has to come straight after the failing call and keeps only the pointer to
// the name.
void FileLock::fail(const char* call) {
    lastError_ = GetLastError();
    lastCall_ = call;
}

// Never waits: Taken means this object holds the lock, Busy that another handle has it, and Failed
// any other reason, with the details in lastError_ and lastCall_.
FileLock::Result FileLock::tryLock(const char* path) {
    // A lock already held by this object is dropped first, so calling again while holding it may
    // lose it to another program.
    release();
    if (path == nullptr || path[0] == 0) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        fail("CreateFileA");
        return Failed;
    }
    // Not inheritable: a started program must not keep the lock alive. A lock
    // file that may not be written locks as well through a handle for reading.
    const DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
    // All sharing is allowed so that rivals can open the file too; who wins is decided by
    // LockFileEx alone, which lets Busy be told from a failed open.
    HANDLE f = CreateFileA(path, GENERIC_READ | GENERIC_WRITE, share, nullptr, OPEN_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (f == INVALID_HANDLE_VALUE && GetLastError() == ERROR_ACCESS_DENIED) {
        f = CreateFileA(path, GENERIC_READ, share, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                        nullptr);
        // No lock file to read either: the reason is why none could be made.
        if (f == INVALID_HANDLE_VALUE && GetLastError() == ERROR_FILE_NOT_FOUND)
            SetLastError(ERROR_ACCESS_DENIED);
    }
    if (f == INVALID_HANDLE_VALUE) {
        fail("CreateFileA");
        return Failed;
    }
    // Byte 0, which the (empty) file never holds: nobody reads a locked range.
    OVERLAPPED at = {};
    if (!LockFileEx(f, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at)) {
        fail("LockFileEx");
        // Decided from the code that fail() saved, before CloseHandle can change the thread's last
        // error.
        Result r = lastError_ == ERROR_LOCK_VIOLATION ? Busy : Failed;
        CloseHandle(f);
        return r;
    }
    handle_ = reinterpret_cast<intptr_t>(f);
    return Taken;
}

void FileLock::release() {
    if (handle_ != kNoFile) {
        CloseHandle(h(handle_)); // drops the lock
        handle_ = kNoFile;
    }
}

bool FileLock::held() const {
    return handle_ != kNoFile;
}

} // namespace plat
