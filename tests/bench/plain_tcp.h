// The bench's floor, outside the project's socket layer: plain blocking
// loopback sockets (recv/send on raw descriptors), a one-thread-per-connection
// server that answers every request with a reply of a given size (each
// connection closed when its client goes), and a child process for running a
// shipped program, or the floor server, beside the bench.
#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace plain {

// A descriptor connected to 127.0.0.1:port, or -1.
int connectLoopback(uint16_t port);
void closeSocket(int fd);
// One lock-step request: send it whole, receive replyLength bytes.
bool exchange(int fd, const uint8_t* request, size_t length, size_t replyLength);
// A port on 127.0.0.1 that was free a moment ago (0 when none was found).
uint16_t freePort();

class EchoServer {
public:
    explicit EchoServer(size_t replyLength);
    ~EchoServer();
    EchoServer(const EchoServer&) = delete;
    EchoServer& operator=(const EchoServer&) = delete;

    bool listening() const { return listener_ >= 0; }
    uint16_t port() const { return port_; }
    // Connections with their handler running.
    int running() const { return running_.load(); }

private:
    void acceptLoop();
    void serve(int fd);

    size_t replyLength_;
    int listener_ = -1;
    uint16_t port_ = 0;
    std::atomic<int> running_{0};
    std::atomic<int> handlers_{0}; // connection threads not yet finished
    std::atomic<bool> stopping_{false};
    std::thread acceptor_;
    std::mutex lock_;
    std::set<int> open_; // connections not yet closed, under lock_
};

// A program started with its working directory, standard output and error
// redirected to files; wait() waits for it to end, stop() sends SIGTERM first.
class Process {
public:
    Process() = default;
    ~Process() { stop(); }
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;

    bool start(const std::string& program, const std::vector<std::string>& args,
               const std::string& directory, const std::string& outPath,
               const std::string& errPath);
    // The exit status, or -1 when it did not exit normally (or never ran).
    int wait();
    int stop();

private:
    int pid_ = -1;
};

} // namespace plain
