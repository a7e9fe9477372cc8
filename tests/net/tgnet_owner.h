// The owner's side of the network client's hand-over, as the administrator's
// transfer thread drives it: start, hand a send over, wait for its end, take a
// received SMS and accept it, stop. Shared by the client's tests against a
// fake centre and against the real centre server.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "net/tgnet.h"
#include "platform/sync.h"
#include "tests/support/wait.h"

namespace nettest {

class TgnetOwner {
public:
    using Bytes = std::vector<uint8_t>;

    TGNET net;
    plat::Event ownerEvent;

    // Connects to the centre on port; fails the test when no connection comes.
    void begin(uint16_t port) {
        if (!ownerEvent.created()) {
            ASSERT_TRUE(ownerEvent.create(false));
        }
        net.port = port;
        net.ownerEvent = &ownerEvent;
        net.running = 1;
        ASSERT_TRUE(net.start());
        ASSERT_TRUE(tgtest::waitUntil([&] { return net.connected.load() == 1; }));
    }
    void finish() {
        net.stop();
        net.wake();
        net.ownerEvent = nullptr;
        EXPECT_TRUE(
            tgtest::waitUntil([&] { return net.connected.load() == 0 && !net.workerActive(); }));
    }
    void handOver(const Bytes& body) { handOver(body.data(), body.size()); }
    void handOver(const uint8_t* body, size_t length) { ASSERT_TRUE(net.handOver(body, length)); }
    // Waits for txDone; gives txOk.
    bool waitSent() {
        EXPECT_TRUE(
            tgtest::waitUntil([&] { return net.txDone.load(std::memory_order_acquire) == 1; }));
        EXPECT_EQ(net.txPending.load(std::memory_order_acquire), 0) << "cleared before txDone";
        return net.txOk.load(std::memory_order_acquire) == 1;
    }
    // The next received SMS; empty when none came.
    Bytes waitReceived() {
        if (!tgtest::waitUntil([&] { return net.rxReady.load(std::memory_order_acquire) == 1; }))
            return {};
        Bytes copy(sizeof net.rxPayload);
        copy.resize(net.takeReceived(copy.data(), copy.size()));
        return copy;
    }
    void accept() { net.acceptReceived(); }
};

} // namespace nettest
