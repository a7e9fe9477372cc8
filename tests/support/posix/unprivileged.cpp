/*
 * Runs a test's check in a forked child stripped of root rights and brings its result back as the
 * exit status. The chmod helpers prepare the files and directories that the child is to meet.
 */
#include "tests/support/unprivileged.h"

#include <cerrno>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace tgtest {

namespace {
constexpr uid_t kNobody = 65534;
}

int runUnprivileged(const std::function<int()>& fn) {
    const pid_t pid = ::fork();
    if (pid < 0)
        return -1;
    if (pid == 0) {
        // Groups and gid go before the uid: once that is dropped, the process may no longer change
        // them.
        if (::geteuid() == 0 &&
            (::setgroups(0, nullptr) != 0 || ::setresgid(kNobody, kNobody, kNobody) != 0 ||
             ::setresuid(kNobody, kNobody, kNobody) != 0))
            ::_exit(255);
        // _exit: no atexit handlers or gtest teardown of the parent's state.
        ::_exit(fn() & 0xFF);
    }
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0)
        if (errno != EINTR)
            return -1;
    // A child ended by a signal has no exit status and gives -1.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool setReadOnly(const std::string& path, bool readOnly) {
    return ::chmod(path.c_str(), readOnly ? 0444 : 0644) == 0;
}

bool readOnlyBinds(const std::string&) {
    return true;
}

bool openDirectoryToOthers(const std::string& path, bool writable) {
    return ::chmod(path.c_str(), writable ? 0777 : 0755) == 0;
}

} // namespace tgtest
