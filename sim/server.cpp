// The simulator's loop: the gateway's side of a pseudo-terminal (or a serial
// device) and its control connections, all served by one wait
// (platform/device_line.h).
#include "sim/server.h"

#include <algorithm>
#include <cstdio>

#include "platform/system.h"

namespace sim {

namespace {

constexpr size_t kMaxCommandLine = 65536;
constexpr int kPeerPollMs = 100; // how soon a PC opening the pty is noticed
// A PC that does not read: beyond this the line loses bytes, as a real one would.
constexpr size_t kMaxLineBacklog = 65536;
constexpr size_t kMaxClientBacklog = 16u << 20; // a client that never reads is dropped

} // namespace

Server::Server(Gateway& gateway, Control& control)
    : gateway_(gateway), control_(control), startMs_(plat::monotonicMs()) {}

Server::~Server() = default;

uint64_t Server::nowMs() const {
    return plat::monotonicMs() - startMs_;
}

bool Server::openPty(const std::string& link, std::string* slavePath, std::string* error) {
    if (!line_.openPty(link, slavePath, error))
        return false;
    peerAttached_ = true;
    checkPeer();
    return true;
}

bool Server::openDevice(const std::string& path, std::string* error) {
    if (!line_.openDevice(path, error))
        return false;
    peerAttached_ = true;
    return true;
}

bool Server::listenControl(uint16_t port, uint16_t* actual, std::string* error) {
    return listener_.listen(port, actual, error);
}

// A pty master reports a hang-up while no process has the slave open.
void Server::checkPeer() {
    if (!line_.isPty())
        return;
    const bool attached = line_.peerAttached();
    if (attached == peerAttached_)
        return;
    peerAttached_ = attached;
    if (!attached) {
        // Take what the PC wrote before it closed, then make sure what the
        // gateway sent that nobody read does not greet the next PC.
        readLine();
        line_.discard();
        lineOut_.clear();
    }
    gateway_.peerChanged(attached, nowMs());
}

void Server::readLine() {
    uint8_t buf[1024];
    // Until nothing waits, or the slave side has gone (see checkPeer).
    for (size_t n; (n = line_.read(buf, sizeof buf)) > 0;)
        gateway_.receive(buf, n, nowMs());
}

void Server::flushLine() {
    const uint64_t now = nowMs();
    std::vector<uint8_t> out;
    gateway_.tx().take(now, out);
    if (!peerAttached_)
        return; // the line is dead: bytes are lost, as on a cable without a PC
    if (lineOut_.size() + out.size() > kMaxLineBacklog) {
        std::fprintf(stderr, "tg500sim: the PC does not read; %zu bytes lost\n", out.size());
        out.clear();
    }
    lineOut_.insert(lineOut_.end(), out.begin(), out.end());
    // Until the PC stops taking bytes; the wait for output brings us back.
    while (!lineOut_.empty()) {
        const size_t n = line_.write(lineOut_.data(), lineOut_.size());
        if (n == 0)
            return;
        lineOut_.erase(lineOut_.begin(), lineOut_.begin() + static_cast<std::ptrdiff_t>(n));
    }
}

void Server::acceptClient() {
    for (;;) {
        plat::ControlConnection c = listener_.accept();
        if (!c.isOpen())
            return;
        clients_.push_back(Client{std::move(c), {}, {}, false});
    }
}

std::string Server::runCommands(std::string& buffer) {
    std::string replies;
    size_t nl;
    while (!quit_ && (nl = buffer.find('\n')) != std::string::npos) {
        const std::string line = buffer.substr(0, nl);
        buffer.erase(0, nl + 1);
        if (line.find_first_not_of(" \t\r") == std::string::npos)
            continue; // blank lines are ignored, handy for people
        replies += control_.execute(line, nowMs(), &quit_);
    }
    if (buffer.size() > kMaxCommandLine) {
        buffer.clear();
        replies += "error command line too long\n";
    }
    return replies;
}

bool Server::serviceClient(Client& c, bool readable) {
    using Io = plat::ControlConnection::Io;
    if (!c.inputEnded && readable) {
        char buf[4096];
        for (;;) {
            size_t n = 0;
            const Io io = c.link.receive(buf, sizeof buf, &n);
            if (io == Io::Done) {
                c.in.append(buf, n);
                c.out += runCommands(c.in);
                if (c.out.size() > kMaxClientBacklog)
                    return false;
                continue;
            }
            if (io == Io::Ended) {
                // A last command without its newline still counts; its answer
                // goes out before the connection is closed.
                c.inputEnded = true;
                if (!c.in.empty()) {
                    c.in += '\n';
                    c.out += runCommands(c.in);
                }
                break;
            }
            if (io == Io::Failed)
                return false;
            break;
        }
    }
    while (!c.out.empty()) {
        size_t n = 0;
        const Io io = c.link.send(c.out.data(), c.out.size(), &n);
        if (io == Io::Done) {
            c.out.erase(0, n);
            continue;
        }
        if (io == Io::WouldBlock)
            break;
        return false;
    }
    return !(c.inputEnded && c.out.empty());
}

// After "quit" or a signal: the answers already made (the "ok" of quit) reach
// their clients, within a bound, as a client that stopped reading must not keep
// the simulator alive.
void Server::flushClientsBeforeExit() {
    constexpr uint64_t kFlushMs = 2000;
    const uint64_t end = nowMs() + kFlushMs;
    for (Client& c : clients_) {
        c.inputEnded = true; // nothing more is read
        while (serviceClient(c, false) && !c.out.empty()) {
            const uint64_t now = nowMs();
            if (now >= end)
                break;
            plat::Waiter::waitWritable(c.link, static_cast<int>(end - now));
        }
    }
}

void Server::readStdin() {
    char buf[4096];
    size_t n = 0;
    if (plat::readStandardInput(buf, sizeof buf, &n) && n == 0)
        return;
    if (n == 0) {
        stdinOpen_ = false; // end of input: keep running, controlled by the port
        if (!stdinBuffer_.empty()) {
            stdinBuffer_ += '\n';
        } else {
            return;
        }
    } else {
        stdinBuffer_.append(buf, n);
    }
    const std::string replies = runCommands(stdinBuffer_);
    std::fputs(replies.c_str(), stdout);
    std::fflush(stdout);
}

int Server::run() {
    plat::Waiter waiter;
    if (!waiter.ready())
        return 1;
    while (!quit_ && !waiter.stopRequested()) {
        checkPeer();
        gateway_.tick(nowMs());
        flushLine();

        waiter.clear();
        // A pty master with no PC on its slave reports a hang-up whatever is
        // asked for: waiting on it then would return at once, again and again.
        // checkPeer looks at it on every pass instead, at least every kPeerPollMs.
        const bool waitLine = line_.isOpen() && peerAttached_;
        const size_t lineAt = waitLine ? waiter.add(line_, !lineOut_.empty()) : 0;
        const size_t listenAt = listener_.isOpen() ? waiter.add(listener_) : 0;
        const size_t stdinAt = stdinOpen_ ? waiter.addStandardInput() : 0;
        std::vector<size_t> clientAt;
        for (const Client& c : clients_) {
            // A client that shut its side is readable for ever: wait only to write.
            clientAt.push_back(waiter.add(c.link, !c.inputEnded, !c.out.empty()));
        }

        int timeout = -1;
        const uint64_t due = gateway_.nextDueMs();
        if (due != kNever) {
            const uint64_t now = nowMs();
            timeout = due <= now ? 0 : static_cast<int>(std::min<uint64_t>(due - now, 60000));
        }
        if (line_.isPty() && !peerAttached_)
            timeout = timeout < 0 ? kPeerPollMs : std::min(timeout, kPeerPollMs);

        if (!waiter.wait(timeout))
            return 1;
        if (waiter.stopRequested())
            break;
        if (waitLine && waiter.readable(lineAt))
            readLine();
        if (listener_.isOpen() && waiter.readable(listenAt))
            acceptClient();
        if (stdinOpen_ && waiter.readable(stdinAt))
            readStdin();
        // Clients accepted just now have no slot yet; they come next pass.
        std::vector<Client> kept;
        for (size_t i = 0; i < clients_.size(); ++i) {
            const bool readable = i < clientAt.size() && waiter.readable(clientAt[i]);
            if (serviceClient(clients_[i], readable))
                kept.push_back(std::move(clients_[i]));
        }
        clients_ = std::move(kept);
    }
    flushClientsBeforeExit();
    return 0;
}

} // namespace sim
