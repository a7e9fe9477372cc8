/*
 * Runs blocking TCP over loopback, client calls and an echo server alike, and starts child
 * programs beside the bench. The server's accept thread records each connection in open_, counts
 * it in handlers_ and hands it to a detached thread, which answers until recv or send fails. The
 * destructor stops the accept thread first, then wakes the handlers and waits for their count to
 * reach zero, since they use the object's members. A child process is held by pid_ from a
 * successful start until wait reaps it.
 */
#include "tests/bench/plain_tcp.h"

#include <arpa/inet.h>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>

namespace plain {

namespace {

sockaddr_in loopback(uint16_t port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return a;
}

// Binding to port 0 lets the kernel choose a free port, which getsockname then reads back; *port
// is written only on success.
int listenLoopback(uint16_t* port) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    sockaddr_in a = loopback(0);
    socklen_t len = sizeof a;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        ::listen(fd, SOMAXCONN) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
        ::close(fd);
        return -1;
    }
    *port = ntohs(a.sin_port);
    return fd;
}

} // namespace

int connectLoopback(uint16_t port) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    sockaddr_in a = loopback(port);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

void closeSocket(int fd) {
    if (fd >= 0)
        ::close(fd);
}

// Works in lock step: recv is offered all the room left in the buffer, so bytes of a following
// reply would be counted into this one. A reply may come in pieces, for example 100 then 28 bytes
// for a replyLength of 128. MSG_NOSIGNAL turns a vanished peer into a false result instead of a
// SIGPIPE.
bool exchange(int fd, const uint8_t* request, size_t length, size_t replyLength) {
    if (::send(fd, request, length, MSG_NOSIGNAL) != static_cast<ssize_t>(length))
        return false;
    uint8_t reply[512];
    size_t got = 0;
    while (got < replyLength) {
        ssize_t n = ::recv(fd, reply + got, sizeof reply - got, 0);
        if (n <= 0)
            return false;
        got += static_cast<size_t>(n);
    }
    return true;
}

uint16_t freePort() {
    uint16_t port = 0;
    int fd = listenLoopback(&port);
    if (fd < 0)
        return 0;
    ::close(fd);
    return port;
}

EchoServer::EchoServer(size_t replyLength) : replyLength_(replyLength) {
    listener_ = listenLoopback(&port_);
    if (listener_ >= 0)
        acceptor_ = std::thread([this] { acceptLoop(); });
}

EchoServer::~EchoServer() {
    stopping_ = true;
    if (listener_ >= 0) {
        ::shutdown(listener_, SHUT_RDWR);
        // After the join no connection can be added to open_, so the loop below reaches all that
        // remain.
        acceptor_.join();
        ::close(listener_);
    }
    {
        std::lock_guard<std::mutex> guard(lock_);
        for (int fd : open_)
            ::shutdown(fd, SHUT_RDWR);
    }
    while (handlers_.load() != 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

void EchoServer::acceptLoop() {
    while (!stopping_) {
        int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) {
            if (errno == EINTR || errno == ECONNABORTED)
                continue;
            return;
        }
        {
            std::lock_guard<std::mutex> guard(lock_);
            open_.insert(fd);
        }
        // Counted before the thread exists; counting inside serve would let the destructor see
        // zero while a handler was still about to start.
        handlers_.fetch_add(1);
        std::thread([this, fd] { serve(fd); }).detach();
    }
}

// Answers every received message with replyLength bytes, without looking at
// it; closes the connection when the client has gone.
void EchoServer::serve(int fd) {
    running_.fetch_add(1);
    uint8_t buffer[512] = {};
    for (;;) {
        ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0)
            break;
        if (::send(fd, buffer, replyLength_, MSG_NOSIGNAL) != static_cast<ssize_t>(replyLength_))
            break;
    }
    running_.fetch_sub(1);
    {
        // Erase and close share one lock hold, so the destructor cannot shut down a descriptor
        // number that has been closed and reused.
        std::lock_guard<std::mutex> guard(lock_);
        open_.erase(fd);
        ::close(fd);
    }
    handlers_.fetch_sub(1);
}

bool Process::start(const std::string& program, const std::vector<std::string>& args,
                    const std::string& directory, const std::string& outPath,
                    const std::string& errPath) {
    stop();
    // Everything the child needs is made before fork: it calls only
    // async-signal-safe functions before exec.
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    // Opened before the fork, so relative output paths refer to the caller's directory, while a
    // relative program path is resolved after the child's chdir. The dup2 copies lose
    // close-on-exec and survive as 1 and 2.
    int out = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (out < 0 || err < 0) {
        closeSocket(out);
        closeSocket(err);
        return false;
    }
    pid_t pid = ::fork();
    if (pid == 0) {
        if (::chdir(directory.c_str()) != 0 || ::dup2(out, 1) < 0 || ::dup2(err, 2) < 0)
            ::_exit(126);
        ::execv(program.c_str(), argv.data());
        ::_exit(127);
    }
    ::close(out);
    ::close(err);
    if (pid < 0)
        return false;
    // True means only that the fork worked: a failed exec shows up later as status 127 from wait.
    pid_ = pid;
    return true;
}

int Process::stop() {
    if (pid_ >= 0)
        ::kill(pid_, SIGTERM);
    return wait();
}

int Process::wait() {
    if (pid_ < 0)
        return -1;
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    // Forgetting the pid makes a later stop or wait return -1 rather than signal a number the
    // system may have reused.
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

} // namespace plain
