// POSIX files. Sharing is an flock held while the file is open: an unshared
// open takes it exclusively, a shared one takes it shared, so unshared opens
// exclude everything and shared opens admit each other, across processes too.
// FileLock adds a record lock that Wine's LockFileEx also sees.
#include "platform/file.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace plat {

namespace {

int fd(intptr_t h) {
    return static_cast<int>(h);
}

constexpr intptr_t kNoFile = -1;

} // namespace

File::File() : handle_(kNoFile) {}

File::~File() {
    close();
}

void File::fail(const char* call) {
    lastError_.store(static_cast<uint32_t>(errno), std::memory_order_relaxed);
    lastCall_.store(call, std::memory_order_relaxed);
}

std::string tempSuffix(); // file_common.cpp

bool File::open(const char* path, const FileOptions& options) {
    close();
    notRegular_ = false;
    if (path == nullptr || path[0] == 0) {
        errno = ENOENT;
        fail("open");
        return false;
    }
    if (FileSeam* seam = fileSeam(); seam != nullptr && !seam->onOpen(path, options)) {
        errno = EIO;
        fail("open");
        return false;
    }
    int flags = (options.write ? O_RDWR : O_RDONLY) | O_CLOEXEC | O_NOCTTY;
    if (options.noFollow)
        flags |= O_NOFOLLOW;
    // A FIFO opened for reading alone would wait for a writer.
    if (options.regularOnly)
        flags |= O_NONBLOCK;
    if (options.disposition != Disposition::OpenExisting)
        flags |= O_CREAT;
    if (options.disposition == Disposition::CreateNew)
        flags |= O_EXCL; // refuses a link at the name as well
    if (options.writeThrough)
        flags |= O_DSYNC;
    // Truncation waits until the lock is ours: it must not hit a file that
    // someone else holds.
    int f = ::open(path, flags, options.ownerOnly ? 0600 : 0666);
    if (f < 0) {
        // A link where none may be followed counts as no regular file.
        notRegular_ = options.noFollow && errno == ELOOP;
        fail("open");
        return false;
    }
    struct stat st {};
    if (::fstat(f, &st) != 0) {
        fail("fstat");
        ::close(f);
        return false;
    }
    if (S_ISDIR(st.st_mode)) { // reachable read-only; a directory is no file here
        errno = EISDIR;
        fail("open");
        ::close(f);
        return false;
    }
    if ((options.regularOnly || options.noFollow) && !S_ISREG(st.st_mode)) {
        errno = EINVAL;
        fail("open");
        notRegular_ = true;
        ::close(f);
        return false;
    }
    if (options.noFollow && st.st_nlink > 1) {
        errno = EMLINK;
        fail("open");
        notRegular_ = true;
        ::close(f);
        return false;
    }
    if (::flock(f, (options.shared ? LOCK_SH : LOCK_EX) | LOCK_NB) != 0) {
        fail("flock");
        ::close(f);
        return false;
    }
    if (options.regularOnly) {
        int fl = ::fcntl(f, F_GETFL);
        if (fl >= 0)
            ::fcntl(f, F_SETFL, fl & ~O_NONBLOCK);
    }
    if (options.disposition == Disposition::CreateAlways && ::ftruncate(f, 0) != 0) {
        fail("ftruncate");
        ::close(f);
        return false;
    }
    handle_ = f;
    path_ = path;
    writeThrough_ = options.writeThrough;
    return true;
}

bool File::isOpen() const {
    return handle_ != kNoFile;
}

void File::close() {
    if (handle_ != kNoFile) {
        ::close(fd(handle_)); // releases the lock too
        handle_ = kNoFile;
    }
}

namespace {

// Reads until count bytes, the end of the file or an error; once(at, n, done)
// is one system call for n bytes into at, done bytes being read so far.
template <class Once, class Fail>
bool readLoop(bool open, void* buffer, size_t count, size_t* got, Once once, Fail failed) {
    size_t done = 0;
    bool ok = open;
    if (!ok) {
        errno = EBADF;
        failed();
    }
    while (ok && done < count) {
        ssize_t n = once(static_cast<char*>(buffer) + done, count - done, done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            failed();
            ok = false;
        } else if (n == 0) {
            break; // end of file
        } else {
            done += static_cast<size_t>(n);
        }
    }
    if (got != nullptr)
        *got = done;
    return ok;
}

} // namespace

bool File::read(void* buffer, size_t count, size_t* got) {
    return readLoop(
        handle_ != kNoFile, buffer, count, got,
        [&](char* at, size_t n, size_t) { return ::read(fd(handle_), at, n); },
        [&] { fail("read"); });
}

bool File::readAt(uint64_t offset, void* buffer, size_t count, size_t* got) {
    return readLoop(
        handle_ != kNoFile, buffer, count, got,
        [&](char* at, size_t n, size_t done) {
            return ::pread(fd(handle_), at, n, static_cast<off_t>(offset + done));
        },
        [&] { fail("pread"); });
}

bool File::write(const void* data, size_t count, size_t* written) {
    size_t done = 0;
    bool ok = true;
    if (handle_ == kNoFile) {
        errno = EBADF;
        fail("write");
        ok = false;
    }
    // The seam may cut the write short: the rest then fails as on a dying disk.
    size_t allowed = count;
    if (FileSeam* seam = fileSeam(); ok && seam != nullptr) {
        off_t at = ::lseek(fd(handle_), 0, SEEK_CUR);
        allowed = seam->onWrite(*this, at < 0 ? 0 : static_cast<uint64_t>(at), data, count);
        if (allowed > count)
            allowed = count;
    }
    while (ok && done < allowed) {
        ssize_t n = ::write(fd(handle_), static_cast<const char*>(data) + done, allowed - done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            fail("write");
            ok = false;
        } else if (n == 0) {
            errno = ENOSPC;
            fail("write");
            ok = false;
        } else {
            done += static_cast<size_t>(n);
        }
    }
    if (ok && done < count) {
        errno = EIO;
        fail("write");
        ok = false;
    }
    if (written != nullptr)
        *written = done;
    return ok;
}

bool File::seek(int64_t offset, Seek from, uint64_t* newPosition) {
    int whence = from == Seek::Begin ? SEEK_SET : from == Seek::Current ? SEEK_CUR : SEEK_END;
    off_t at = ::lseek(fd(handle_), static_cast<off_t>(offset), whence);
    if (at < 0) {
        fail("lseek");
        return false;
    }
    if (newPosition != nullptr)
        *newPosition = static_cast<uint64_t>(at);
    return true;
}

bool File::size(uint64_t* out) {
    struct stat st {};
    if (::fstat(fd(handle_), &st) != 0) {
        fail("fstat");
        return false;
    }
    if (out != nullptr)
        *out = static_cast<uint64_t>(st.st_size);
    return true;
}

bool File::setEnd() {
    off_t at = ::lseek(fd(handle_), 0, SEEK_CUR);
    if (at < 0) {
        fail("lseek");
        return false;
    }
    if (FileSeam* seam = fileSeam();
        seam != nullptr && !seam->onSetEnd(*this, static_cast<uint64_t>(at))) {
        errno = EIO;
        fail("ftruncate");
        return false;
    }
    if (::ftruncate(fd(handle_), at) != 0) {
        fail("ftruncate");
        return false;
    }
    return true;
}

bool File::flush() {
    if (FileSeam* seam = fileSeam(); seam != nullptr && handle_ != kNoFile) {
        if (!seam->onFlush(*this)) {
            errno = EIO;
            fail("fdatasync");
            return false;
        }
        if (seam->simulatesFlushes())
            return true;
    }
    if (::fdatasync(fd(handle_)) != 0) {
        fail("fdatasync");
        return false;
    }
    return true;
}

bool removeFile(const char* path) {
    if (path == nullptr)
        return false;
    if (FileSeam* seam = fileSeam(); seam != nullptr && !seam->onRemove(path)) {
        errno = EIO;
        return false;
    }
    return ::unlink(path) == 0;
}

bool isDiskFull(uint32_t error) {
    return error == ENOSPC || error == EDQUOT;
}

bool isMissing(uint32_t error) {
    return error == ENOENT;
}

namespace {

std::string folderOf(const char* path) {
    const char* slash = std::strrchr(path, '/');
    if (slash == nullptr)
        return ".";
    if (slash == path)
        return "/";
    return std::string(path, static_cast<size_t>(slash - path));
}

} // namespace

bool flushFolderOf(const char* path) {
    if (path == nullptr)
        return false;
    if (FileSeam* seam = fileSeam(); seam != nullptr) {
        if (!seam->onFlushFolder(path)) {
            errno = EIO;
            return false;
        }
        if (seam->simulatesFlushes())
            return true;
    }
    int d = ::open(folderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (d < 0)
        return false;
    bool ok = ::fsync(d) == 0;
    int e = errno;
    ::close(d);
    errno = e;
    return ok;
}

bool createTempBeside(const char* target, File* out, std::string* tempPath, uint32_t* error) {
    FileOptions options;
    options.write = true;
    options.disposition = Disposition::CreateNew;
    options.noFollow = true;
    options.ownerOnly = true;
    for (int attempt = 0; attempt < 16; ++attempt) {
        std::string name = std::string(target) + tempSuffix();
        if (out->open(name.c_str(), options)) {
            // A replaced file keeps who may read it.
            struct stat st {};
            if (::stat(target, &st) == 0 && S_ISREG(st.st_mode))
                ::fchmod(fd(out->handle_), st.st_mode & 07777);
            *tempPath = name;
            return true;
        }
        if (out->lastError() != EEXIST)
            break;
    }
    if (error != nullptr)
        *error = out->lastError();
    return false;
}

bool replaceFile(const char* temp, const char* target, uint32_t* error) {
    if (FileSeam* seam = fileSeam(); seam != nullptr && !seam->onRename(temp, target)) {
        if (error != nullptr)
            *error = EIO;
        return false;
    }
    if (::rename(temp, target) != 0 || !flushFolderOf(target)) {
        if (error != nullptr)
            *error = static_cast<uint32_t>(errno);
        return false;
    }
    return true;
}

FileLock::FileLock() : handle_(kNoFile) {}

FileLock::~FileLock() {
    release();
}

void FileLock::fail(const char* call) {
    lastError_ = static_cast<uint32_t>(errno);
    lastCall_ = call;
}

FileLock::Result FileLock::tryLock(const char* path) {
    release();
    if (path == nullptr || path[0] == 0) {
        errno = ENOENT;
        fail("open");
        return Failed;
    }
    // Close-on-exec: a started program must not keep the lock alive. A lock
    // file that may not be written (another user made it) locks as well
    // through a descriptor for reading.
    int f = ::open(path, O_RDWR | O_CREAT | O_CLOEXEC | O_NOCTTY, 0666);
    if (f < 0 && (errno == EACCES || errno == EROFS || errno == EPERM)) {
        const int refused = errno;
        f = ::open(path, O_RDONLY | O_CLOEXEC | O_NOCTTY);
        // No lock file to read either: the reason is why none could be made.
        if (f < 0 && errno == ENOENT)
            errno = refused;
    }
    if (f < 0) {
        fail("open");
        return Failed;
    }
    if (::flock(f, LOCK_EX | LOCK_NB) != 0) {
        Result r = errno == EWOULDBLOCK ? Busy : Failed;
        fail("flock");
        ::close(f);
        return r;
    }
    // Wine turns LockFileEx into fcntl record locks, which flock does not
    // see: a record lock on byte 0 as well (the one LockFileEx of the Win32
    // side takes) keeps Windows programs under Wine out too. Owned by this
    // descriptor (OFD), not the process, so no other close drops it.
    struct flock range {};
    range.l_type = F_WRLCK;
    range.l_whence = SEEK_SET;
    range.l_start = 0;
    range.l_len = 1;
    int mode = ::fcntl(f, F_GETFL);
    if (mode >= 0 && (mode & O_ACCMODE) == O_RDWR && ::fcntl(f, F_OFD_SETLK, &range) != 0) {
        Result r = errno == EAGAIN || errno == EACCES ? Busy : Failed;
        fail("fcntl");
        ::close(f);
        return r;
    }
    handle_ = f;
    return Taken;
}

void FileLock::release() {
    if (handle_ != kNoFile) {
        ::close(fd(handle_));
        handle_ = kNoFile;
    }
}

bool FileLock::held() const {
    return handle_ != kNoFile;
}

} // namespace plat
