// The simulator's event loop: one thread, one wait over the line (pty master
// or serial device), the control listener and its clients, and stdin, ended
// by SIGINT, SIGTERM or SIGHUP (platform/device_line.h). Time for the gateway
// comes from the platform's monotonic clock.
#pragma once
#include "platform/device_line.h"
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
        plat::ControlConnection link;
        std::string in;
        std::string out;
        bool inputEnded; // the client shut its side: answer what it sent, then close
    };
    void checkPeer();
    void readLine();
    void flushLine();
    void acceptClient();
    bool serviceClient(Client& c, bool readable);
    void flushClientsBeforeExit();
    void readStdin();
    std::string runCommands(std::string& buffer);

    Gateway& gateway_;
    Control& control_;
    plat::DeviceLine line_;
    bool peerAttached_ = true;
    plat::ControlListener listener_;
    std::vector<Client> clients_;
    bool stdinOpen_ = false;
    std::string stdinBuffer_;
    std::vector<uint8_t> lineOut_;
    bool quit_ = false;
    uint64_t startMs_;
};

} // namespace sim
