#include "platform/file.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace plat {

namespace {
constexpr intptr_t kNone = -1;
}

File::File() : handle_(kNone) {}
File::~File() { close(); }

void File::fail(const char* call) {
    lastError_ = static_cast<uint32_t>(errno);
    lastCall_ = call;
}

bool File::open(const char* path, const FileOptions& o) {
    close();
    int flags = (o.write ? O_RDWR : O_RDONLY) | O_CLOEXEC;
    if (o.writeThrough)
        flags |= O_DSYNC;
    switch (o.disposition) {
    case Disposition::OpenExisting:
        break;
    case Disposition::OpenAlways:
        flags |= O_CREAT;
        break;
    case Disposition::CreateAlways:
        flags |= O_CREAT | O_TRUNC;
        break;
    }
    int fd = ::open(path, flags, 0644);
    if (fd < 0) {
        fail("open");
        return false;
    }
    // Sharing as the Windows programs expect it: an unshared open excludes
    // every other open; shared opens coexist with each other.
    if (flock(fd, (o.shared ? LOCK_SH : LOCK_EX) | LOCK_NB) != 0) {
        fail("flock");
        ::close(fd);
        return false;
    }
    handle_ = fd;
    return true;
}

bool File::isOpen() const { return handle_ != kNone; }

void File::close() {
    if (handle_ != kNone) {
        ::close(static_cast<int>(handle_));
        handle_ = kNone;
    }
}

bool File::read(void* buffer, size_t count, size_t* got) {
    *got = 0;
    if (handle_ == kNone)
        return false;
    auto* p = static_cast<char*>(buffer);
    while (*got < count) {
        ssize_t n = ::read(static_cast<int>(handle_), p + *got, count - *got);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            fail("read");
            return false;
        }
        if (n == 0)
            break;
        *got += static_cast<size_t>(n);
    }
    return true;
}

bool File::write(const void* data, size_t count, size_t* written) {
    *written = 0;
    if (handle_ == kNone)
        return false;
    auto* p = static_cast<const char*>(data);
    while (*written < count) {
        ssize_t n = ::write(static_cast<int>(handle_), p + *written, count - *written);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            fail("write");
            return false;
        }
        *written += static_cast<size_t>(n);
    }
    return true;
}

bool File::seek(int64_t offset, Seek from, uint64_t* newPosition) {
    if (handle_ == kNone)
        return false;
    int whence = from == Seek::Begin ? SEEK_SET : from == Seek::Current ? SEEK_CUR : SEEK_END;
    off_t r = lseek(static_cast<int>(handle_), static_cast<off_t>(offset), whence);
    if (r < 0) {
        fail("lseek");
        return false;
    }
    if (newPosition)
        *newPosition = static_cast<uint64_t>(r);
    return true;
}

bool File::size(uint64_t* out) {
    struct stat st {};
    if (handle_ == kNone)
        return false;
    if (fstat(static_cast<int>(handle_), &st) != 0) {
        fail("fstat");
        return false;
    }
    *out = static_cast<uint64_t>(st.st_size);
    return true;
}

bool File::setEnd() {
    uint64_t pos = 0;
    if (!seek(0, Seek::Current, &pos))
        return false;
    if (ftruncate(static_cast<int>(handle_), static_cast<off_t>(pos)) != 0) {
        fail("ftruncate");
        return false;
    }
    return true;
}

bool File::flush() {
    if (handle_ == kNone)
        return false;
    if (fdatasync(static_cast<int>(handle_)) != 0) {
        fail("fdatasync");
        return false;
    }
    return true;
}

bool removeFile(const char* path) { return unlink(path) == 0; }

} // namespace plat
