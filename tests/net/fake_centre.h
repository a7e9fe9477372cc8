// A small stand-in for the SMS centre: one client at a time on loopback,
// requests answered from an in-memory archive by the centre's rules (one
// receive of at most 192 bytes per request). Every request is logged.
#pragma once
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/socket.h"

namespace nettest {

using Bytes = std::vector<uint8_t>;

class FakeCentre {
public:
    ~FakeCentre() { stop(); }

    bool start();
    void stop();
    uint16_t port() const { return port_; }
    // Closes the current client's connection (the centre's server stopped).
    void dropClient();

    // Behaviour; may be changed while running.
    void addReceived(const Bytes& payload);
    void setSendStatuses(std::deque<uint8_t> statuses); // then 0x10 for every send
    void setPermittedReader(bool permitted);
    void setHoldSends(bool hold); // never answer a send request (gateway busy)

    size_t archived();
    std::vector<Bytes> requests();
    size_t countOpcode(uint8_t opcode);
    // Waits until at least n requests with opcode have come.
    bool waitOpcode(uint8_t opcode, size_t n, uint32_t timeoutMs);

private:
    void serve();
    void serveClient(plat::SocketHandle client);
    Bytes answer(const uint8_t* request, size_t length, bool* reply);

    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<Bytes> archive_; // oldest first
    std::deque<uint8_t> sendStatuses_;
    bool permitted_ = true;
    bool holdSends_ = false;
    bool stopping_ = false;
    std::vector<Bytes> requests_;

    plat::SocketHandle listener_ = plat::kInvalidSocket;
    std::atomic<plat::SocketHandle> client_{plat::kInvalidSocket};
    uint16_t port_ = 0;
    std::thread thread_;
};

} // namespace nettest
