#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "platform/file.h"
#include "platform/message.h"
#include "platform/signals.h"
#include "platform/system.h"
#include "tests/support/harness.h"

namespace {

template <class Pred> bool waitFor(Pred pred) {
    const uint64_t start = plat::monotonicMs();
    while (!pred()) {
        if (plat::monotonicMs() - start > 20000)
            return false;
        plat::sleepMs(2);
    }
    return true;
}

// The open flags of this process's descriptor on path, from /proc.
long openFlagsOf(const std::string& path) {
    char want[PATH_MAX];
    if (realpath(path.c_str(), want) == nullptr)
        return -1;
    DIR* d = opendir("/proc/self/fd");
    long flags = -1;
    while (dirent* e = d != nullptr ? readdir(d) : nullptr) {
        char target[PATH_MAX] = {};
        std::string link = std::string("/proc/self/fd/") + e->d_name;
        ssize_t n = readlink(link.c_str(), target, sizeof target - 1);
        if (n > 0 && std::string(target, static_cast<size_t>(n)) == want) {
            std::ifstream info(std::string("/proc/self/fdinfo/") + e->d_name);
            std::string key;
            while (info >> key)
                if (key == "flags:") {
                    std::string octal;
                    info >> octal;
                    flags = std::strtol(octal.c_str(), nullptr, 8);
                }
        }
    }
    if (d != nullptr)
        closedir(d);
    return flags;
}

TEST(FilePosix, WriteThroughIsSynchronousDataIo) {
    tgtest::TempDir dir;
    for (bool through : {false, true}) {
        std::string path = dir.file(through ? "through" : "plain");
        plat::File f;
        plat::FileOptions o;
        o.write = true;
        o.disposition = plat::Disposition::OpenAlways;
        o.writeThrough = through;
        ASSERT_TRUE(f.open(path.c_str(), o));
        long flags = openFlagsOf(path);
        ASSERT_GE(flags, 0);
        EXPECT_EQ((flags & O_DSYNC) != 0, through);
        EXPECT_NE(flags & O_CLOEXEC, 0) << "not inherited by child programs";
    }
}

// The lock held by another process: busy for this one, seen as a record lock
// of byte 0 (what Wine's LockFileEx checks), and gone with a kill -9 of the
// holder.
TEST(FileLockPosix, AnotherProcessHoldsItUntilKilled) {
    tgtest::TempDir dir;
    const std::string path = dir.file("x.lck");
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        plat::FileLock lock;
        char taken = lock.tryLock(path.c_str()) == plat::FileLock::Taken ? 'y' : 'n';
        if (::write(ready[1], &taken, 1) != 1)
            ::_exit(1);
        for (;;)
            ::pause();
    }
    ::close(ready[1]);
    char taken = 0;
    ASSERT_EQ(::read(ready[0], &taken, 1), 1);
    ::close(ready[0]);
    EXPECT_EQ(taken, 'y');
    plat::FileLock lock;
    EXPECT_EQ(lock.tryLock(path.c_str()), plat::FileLock::Busy);
    int probe = ::open(path.c_str(), O_RDWR);
    ASSERT_GE(probe, 0);
    struct flock range {};
    range.l_type = F_WRLCK;
    range.l_whence = SEEK_SET;
    range.l_start = 0;
    range.l_len = 1;
    ASSERT_EQ(::fcntl(probe, F_GETLK, &range), 0);
    EXPECT_EQ(range.l_type, F_WRLCK);
    ::close(probe);

    ASSERT_EQ(::kill(child, SIGKILL), 0);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(lock.tryLock(path.c_str()), plat::FileLock::Taken) << lock.lastCall();
}

// Signals are taken by the platform's own thread, each one waking the loop
// through its queue. A storm of SIGHUPs asks for a reload; one that comes
// after the request was taken (during the reload) asks again; every SIGINT
// or SIGTERM is a stop that stays. Signals go to the process, as kill(1)
// sends them: the receiving thread is the system's choice.
TEST(SignalsPosix, StormedRequestsAreRecordedAndWakeTheLoop) {
    plat::MessageQueue loop;
    ASSERT_TRUE(plat::installControlHandlers());
    plat::setControlWakeup(loop.handle(), 0x421);
    EXPECT_FALSE(plat::takeReloadRequest());
    plat::QueuedMessage m;
    for (int i = 0; i < 100; ++i)
        ASSERT_EQ(kill(getpid(), SIGHUP), 0);
    ASSERT_TRUE(loop.wait(&m, 20000));
    EXPECT_EQ(m.message, 0x421u);
    EXPECT_FALSE(plat::shutdownRequested());
    EXPECT_TRUE(plat::takeReloadRequest());
    // Drain the wake-ups of the storm; whatever came after the take above
    // is one more reload, never more than one.
    while (loop.wait(&m, 300)) {
    }
    plat::takeReloadRequest();
    EXPECT_FALSE(plat::takeReloadRequest());
    ASSERT_EQ(kill(getpid(), SIGHUP), 0); // "during the reload"
    ASSERT_TRUE(loop.wait(&m, 20000));
    EXPECT_TRUE(plat::takeReloadRequest());

    // A blocking call on another thread is not cut short by the storm.
    std::atomic<bool> slept{false};
    std::thread sleeper([&] {
        EXPECT_EQ(usleep(300000), 0) << "interrupted by a signal";
        slept = true;
    });
    for (int i = 0; i < 20; ++i)
        kill(getpid(), SIGHUP);
    sleeper.join();
    EXPECT_TRUE(slept.load());

    EXPECT_FALSE(plat::interruptRequested());
    ASSERT_EQ(kill(getpid(), SIGINT), 0);
    ASSERT_TRUE(waitFor([] { return plat::shutdownRequested(); }));
    EXPECT_TRUE(plat::interruptRequested());
    ASSERT_EQ(kill(getpid(), SIGTERM), 0); // a second stop changes nothing
    EXPECT_TRUE(plat::shutdownRequested());
    EXPECT_TRUE(plat::interruptRequested());
    plat::setControlWakeup(nullptr, 0);
}

// A lock file that cannot be made in a folder one may not write names that
// reason, not the "no such file" of the read-only retry that found none.
TEST(FileLockPosix, AFolderThatMayNotBeWrittenNamesTheRealReason) {
    tgtest::TempDir dir;
    const std::string folder = dir.file("ro");
    ASSERT_EQ(::mkdir(folder.c_str(), 0555), 0);
    ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
    const std::string path = folder + "/x.lck";
    pid_t pid = ::fork();
    if (pid == 0) {
        // Root writes any folder: the check runs as nobody.
        if (::geteuid() == 0 &&
            (::setresgid(65534, 65534, 65534) != 0 || ::setresuid(65534, 65534, 65534) != 0))
            ::_exit(10);
        plat::FileLock lock;
        if (lock.tryLock(path.c_str()) != plat::FileLock::Failed)
            ::_exit(11);
        ::_exit(lock.lastError() == EACCES ? 0 : 12);
    }
    ASSERT_GT(pid, 0);
    int status = -1;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "11: it locked, 12: another reason";
    ::chmod(folder.c_str(), 0755);
}

} // namespace

// Links planted in a journal's or a temporary file's place are refused, not
// followed (and so is a second hard link); a FIFO or a device is refused at
// once by a regular-only open instead of blocking it; owner-only files and
// temporary files are made 0600.
TEST(FilePosix, NoFollowRegularOnlyAndOwnerOnly) {
    tgtest::TempDir dir;
    const std::string victim = dir.file("victim"), link = dir.file("link");
    {
        plat::File v;
        plat::FileOptions o;
        o.write = true;
        o.disposition = plat::Disposition::CreateNew;
        o.ownerOnly = true;
        ASSERT_TRUE(v.open(victim.c_str(), o));
        size_t n = 0;
        ASSERT_TRUE(v.write("keep", 4, &n));
        struct stat st {};
        ASSERT_EQ(::stat(victim.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0600u);
    }
    ASSERT_EQ(::symlink(victim.c_str(), link.c_str()), 0);
    plat::FileOptions journal;
    journal.write = true;
    journal.disposition = plat::Disposition::OpenAlways;
    journal.noFollow = true;
    plat::File f;
    EXPECT_FALSE(f.open(link.c_str(), journal));
    journal.disposition = plat::Disposition::CreateAlways;
    EXPECT_FALSE(f.open(link.c_str(), journal));
    journal.disposition = plat::Disposition::CreateNew;
    EXPECT_FALSE(f.open(link.c_str(), journal));
    const std::string hard = dir.file("hard");
    ASSERT_EQ(::link(victim.c_str(), hard.c_str()), 0);
    journal.disposition = plat::Disposition::OpenExisting;
    EXPECT_FALSE(f.open(hard.c_str(), journal));
    struct stat st {};
    ASSERT_EQ(::stat(victim.c_str(), &st), 0);
    EXPECT_EQ(st.st_size, 4);

    const std::string fifo = dir.file("fifo");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    plat::FileOptions data;
    data.regularOnly = true;
    for (const std::string& path : {fifo, std::string("/dev/zero"), std::string("/dev/null")}) {
        EXPECT_FALSE(f.open(path.c_str(), data)) << path;
        EXPECT_TRUE(f.notRegular()) << path;
    }

    plat::File temp;
    std::string tempPath;
    uint32_t error = 0;
    ASSERT_TRUE(plat::createTempBeside(dir.file("new.cfg").c_str(), &temp, &tempPath, &error));
    ASSERT_EQ(::stat(tempPath.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    temp.close();
    // Replacing a file keeps who may read it.
    const std::string shared = dir.file("shared.txt");
    ASSERT_EQ(::close(::open(shared.c_str(), O_CREAT | O_WRONLY, 0644)), 0);
    ASSERT_EQ(::chmod(shared.c_str(), 0644), 0);
    ASSERT_TRUE(plat::writeFileReplacing(shared.c_str(), "new", 3, &error));
    ASSERT_EQ(::stat(shared.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0644u);
}
