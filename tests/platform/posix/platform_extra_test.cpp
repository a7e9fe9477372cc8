#include <gtest/gtest.h>

#include <climits>
#include <csignal>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <string>
#include <unistd.h>

#include "platform/file.h"
#include "platform/signals.h"
#include "tests/support/harness.h"

namespace {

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

// SIGHUP asks for one reload however often it came; SIGTERM and SIGINT ask to
// shut down, and that request stays.
TEST(SignalsPosix, HandlersRecordReloadAndShutdown) {
    ASSERT_TRUE(plat::installControlHandlers());
    EXPECT_FALSE(plat::takeReloadRequest());
    ASSERT_EQ(raise(SIGHUP), 0);
    ASSERT_EQ(raise(SIGHUP), 0);
    EXPECT_FALSE(plat::shutdownRequested());
    EXPECT_TRUE(plat::takeReloadRequest());
    EXPECT_FALSE(plat::takeReloadRequest());
    for (int sig : {SIGTERM, SIGINT}) {
        ASSERT_EQ(raise(sig), 0);
        EXPECT_TRUE(plat::shutdownRequested()) << sig;
        EXPECT_TRUE(plat::shutdownRequested()) << sig;
    }
    EXPECT_FALSE(plat::takeReloadRequest());
}

} // namespace
