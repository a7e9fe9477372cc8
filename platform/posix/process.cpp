#include "platform/process.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/system.h"

extern char** environ;

namespace plat {

namespace {

// Closes what it holds on every path out of startShell.
struct Fd {
    int fd = -1;
    ~Fd() {
        if (fd >= 0)
            ::close(fd);
    }
};

} // namespace

Process::~Process() {
    if (impl_ != 0 && end_ == End::Running)
        terminate(0);
}

bool Process::startShell(const std::string& command, const std::vector<std::string>& env,
                         const std::string& input) {
    if (impl_ != 0 || input.size() > kMaxInput) {
        error_ = EINVAL;
        call_ = "startShell";
        return false;
    }
    // The whole input goes into the pipe before the child exists: it fits the
    // pipe's buffer, so nothing blocks and no write can meet a closed reader.
    int p[2];
    if (::pipe2(p, O_CLOEXEC) != 0) {
        error_ = static_cast<uint32_t>(errno);
        call_ = "pipe2";
        return false;
    }
    Fd readEnd{p[0]}, writeEnd{p[1]};
    ::fcntl(p[1], F_SETPIPE_SZ, 65536);
    size_t done = 0;
    while (done < input.size()) {
        ssize_t n = ::write(writeEnd.fd, input.data() + done, input.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            error_ = static_cast<uint32_t>(errno);
            call_ = "write";
            return false;
        }
        done += static_cast<size_t>(n);
    }
    ::close(writeEnd.fd);
    writeEnd.fd = -1;

    std::vector<std::string> vars;
    for (char** e = environ; e != nullptr && *e != nullptr; ++e)
        vars.emplace_back(*e);
    for (const std::string& v : env) {
        const std::string name = v.substr(0, v.find('=') + 1);
        for (auto& old : vars)
            if (old.compare(0, name.size(), name) == 0)
                old.clear();
        vars.push_back(v);
    }
    std::vector<char*> envp;
    for (auto& v : vars)
        if (!v.empty())
            envp.push_back(v.data());
    envp.push_back(nullptr);
    std::string shell = "/bin/sh", dashC = "-c", cmd = command;
    char* argv[] = {shell.data(), dashC.data(), cmd.data(), nullptr};

    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attr;
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attr);
    posix_spawn_file_actions_adddup2(&actions, readEnd.fd, 0);
    posix_spawn_file_actions_adddup2(&actions, 2, 1);
    // No listening socket, store file or lock lives on in a hook.
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    // Its own group, so that ending it also ends what the shell started; the
    // default signal handling, whatever this program ignores.
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setpgroup(&attr, 0);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &all);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK |
                                        POSIX_SPAWN_SETSIGDEF);
    pid_t pid = 0;
    int rc = ::posix_spawn(&pid, shell.c_str(), &actions, &attr, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    if (rc != 0) {
        error_ = static_cast<uint32_t>(rc);
        call_ = "posix_spawn";
        return false;
    }
    impl_ = pid;
    end_ = End::Running;
    return true;
}

Process::End Process::wait(uint32_t timeoutMs) {
    if (impl_ == 0 || end_ != End::Running)
        return end_;
    const uint64_t start = monotonicMs();
    uint32_t pause = 1;
    for (;;) {
        int status = 0;
        pid_t r = ::waitpid(static_cast<pid_t>(impl_), &status, WNOHANG);
        if (r == static_cast<pid_t>(impl_)) {
            if (WIFEXITED(status)) {
                end_ = End::Exited;
                code_ = WEXITSTATUS(status);
            } else {
                end_ = End::Signaled;
                code_ = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
            }
            return end_;
        }
        if (r < 0 && errno != EINTR) {
            error_ = static_cast<uint32_t>(errno);
            call_ = "waitpid";
            end_ = End::Signaled;
            code_ = 0;
            return end_;
        }
        const uint64_t spent = monotonicMs() - start;
        if (spent >= timeoutMs)
            return End::Running;
        // Short hooks are seen at once, long ones cost few wake-ups.
        uint32_t left = static_cast<uint32_t>(timeoutMs - spent);
        sleepMs(pause < left ? pause : left);
        if (pause < 50)
            pause *= 2;
    }
}

void Process::terminate(uint32_t graceMs) {
    if (impl_ == 0 || end_ != End::Running)
        return;
    const pid_t group = -static_cast<pid_t>(impl_);
    ::kill(group, SIGTERM);
    if (graceMs > 0 && wait(graceMs) != End::Running)
        return;
    ::kill(group, SIGKILL);
    ::kill(static_cast<pid_t>(impl_), SIGKILL);
    int status = 0;
    while (::waitpid(static_cast<pid_t>(impl_), &status, 0) < 0 && errno == EINTR) {
    }
    end_ = End::Signaled;
    code_ = WIFSIGNALED(status) ? WTERMSIG(status) : SIGKILL;
}

bool replaceProgram(const std::string& path, const std::vector<std::string>& args,
                    uint32_t* error) {
    std::vector<char*> argv;
    argv.reserve(args.size() + 1);
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ::execv(path.c_str(), argv.data());
    *error = static_cast<uint32_t>(errno);
    return false;
}

} // namespace plat
