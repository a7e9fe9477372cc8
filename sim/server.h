// The simulator's event loop: one thread, poll() over the line (pty master or
// serial device), the control listener and its clients, stdin and a signal
// pipe. Time for the gateway comes from the platform's monotonic clock. POSIX
// only (sim/posix/server.cpp): the simulator is a native program.
#pragma once
#include "sim/control.h"
#include "sim/gateway.h"

#include <cstdint>
#include <string>
#include <vector>

namespace sim {

class Server {
public:
    Server(Gateway& gateway, Control& control);
    ~Server();
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    // A new pseudo-terminal, slave set raw at 9600 8N1; link (if not empty)
    // becomes a symlink to the slave (an existing symlink there is replaced).
    bool openPty(const std::string& link, std::string* slavePath, std::string* error);
    // A real serial line instead, raw 9600 8N1, no flow control.
    bool openDevice(const std::string& path, std::string* error);
    // TCP control listener on 127.0.0.1; port 0 lets the system choose.
    bool listenControl(uint16_t port, uint16_t* actual, std::string* error);
    void useStdin() { stdinOpen_ = true; }

    // Runs until "quit" or SIGINT/SIGTERM/SIGHUP; returns the exit code.
    int run();
    uint64_t nowMs() const;

private:
    struct Client {
        int fd;
        std::string in;
        std::string out;
        bool inputEnded; // the client shut its side: answer what it sent, then close
    };
    void checkPeer();
    void readLine();
    void flushLine();
    void acceptClient();
    bool serviceClient(Client& c, short revents);
    void flushClientsBeforeExit();
    void readStdin();
    std::string runCommands(std::string& buffer);

    Gateway& gateway_;
    Control& control_;
    int lineFd_ = -1;
    bool isPty_ = false;
    bool peerAttached_ = true;
    std::string link_;
    int listenFd_ = -1;
    std::vector<Client> clients_;
    bool stdinOpen_ = false;
    std::string stdinBuffer_;
    std::vector<uint8_t> lineOut_;
    bool quit_ = false;
    uint64_t startMs_;
};

} // namespace sim
