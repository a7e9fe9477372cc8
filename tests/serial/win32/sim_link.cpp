/*
 * Talks to an already running simulator over a local TCP control connection. start reads the COM
 * port name and control port from the environment and connects; command then sends one line and
 * collects answer lines up to the closing "ok" or "error". Received bytes are buffered in
 * SimControl, because a TCP read need not end at a line end.
 */
#include "tests/serial/sim_link.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "platform/socket.h"
#include "platform/system.h"

// The harness (tools/with-sim) started the simulator, linked it to a COM port
// of the prefix and told us where: TG_SIM_COM and TG_SIM_CONTROL_PORT.
struct SimControl {
    plat::SocketHandle socket = plat::kInvalidSocket;
    // Bytes received but not yet split into lines; what follows a finished answer stays for the
    // next command.
    std::string pending;
};

SimLink::SimLink() : impl_(new SimControl) {}

SimLink::~SimLink() {
    SimControl* c = static_cast<SimControl*>(impl_);
    // Also covers a socket that was created but failed to connect.
    if (c->socket != plat::kInvalidSocket)
        plat::socketClose(c->socket);
    delete c;
}

bool SimLink::start() {
    const char* com = std::getenv("TG_SIM_COM");
    const char* port = std::getenv("TG_SIM_CONTROL_PORT");
    if (com == nullptr || port == nullptr) {
        error_ = "TG_SIM_COM / TG_SIM_CONTROL_PORT not set (TG_WANT_SIM=1)";
        return false;
    }
    portName_ = com;
    SimControl* c = static_cast<SimControl*>(impl_);
    if (!plat::socketsStartupRaw()) {
        error_ = "socket start-up failed";
        return false;
    }
    c->socket = plat::socketCreate(plat::SocketType::Stream);
    const uint8_t loopback[4] = {127, 0, 0, 1};
    uint32_t addrNet = 0;
    // Copied byte by byte in memory order, which is network order whatever the host's byte order.
    std::memcpy(&addrNet, loopback, 4);
    if (c->socket == plat::kInvalidSocket ||
        !plat::socketConnect(c->socket, addrNet, static_cast<uint16_t>(std::atoi(port)))) {
        error_ = "cannot reach the simulator's control port";
        return false;
    }
    return true;
}

// For the answer "a\r\nok\r\n" *lines becomes {"a"} and the result is true. A failed or closed
// connection gives false, with the lines read so far left in *lines.
bool SimLink::command(const std::string& line, std::vector<std::string>* lines) {
    SimControl* c = static_cast<SimControl*>(impl_);
    std::string out = line + "\n";
    size_t sent = 0;
    while (sent < out.size()) {
        size_t n = 0;
        if (!plat::socketSend(c->socket, out.data() + sent, out.size() - sent, &n) || n == 0)
            return false;
        sent += n;
    }
    if (lines != nullptr)
        lines->clear();
    for (;;) {
        size_t eol = c->pending.find('\n');
        if (eol == std::string::npos) {
            char buffer[4096];
            size_t got = 0;
            if (!plat::socketRecv(c->socket, buffer, sizeof buffer, &got) || got == 0)
                return false;
            c->pending.append(buffer, got);
            continue;
        }
        std::string answer = c->pending.substr(0, eol);
        c->pending.erase(0, eol + 1);
        if (!answer.empty() && answer.back() == '\r')
            answer.pop_back();
        if (answer == "ok")
            return true;
        if (lines != nullptr)
            lines->push_back(answer);
        // Tested after the push, so the caller finds the error text as the last line.
        if (answer.rfind("error", 0) == 0)
            return false;
    }
}
