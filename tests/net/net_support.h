// Helpers of the net tests: a started socket layer with a notify window,
// loopback listeners on port 0, bounded waits.
#pragma once
#include <gtest/gtest.h>

#include <cstring>

#include "net/ipv4.h"
#include "net/msocket.h"
#include "platform/message.h"
#include "platform/socket.h"
#include "platform/system.h"
#include "tests/support/wait.h"

namespace nettest {

constexpr uint32_t kLongWaitMs = 20000; // generous: sanitizers and Wine are slow

inline uint32_t loopbackNet() {
    uint32_t addr = 0;
    parseIpv4("127.0.0.1", 10, &addr);
    return addr;
}

using tgtest::waitUntil;

// A raw listening socket on 127.0.0.1 (or any address), system-chosen port.
struct Listener {
    plat::SocketHandle handle = plat::kInvalidSocket;
    uint16_t port = 0;

    bool open(bool anyAddress = false) {
        handle = plat::socketCreate(plat::SocketType::Stream);
        if (handle == plat::kInvalidSocket)
            return false;
        if (!plat::socketBind(handle, anyAddress ? 0 : loopbackNet(), 0) ||
            !plat::socketListen(handle, 5))
            return false;
        plat::SockAddr16 local = {};
        if (!plat::socketLocalName(handle, &local))
            return false;
        port = plat::netToHost16(local.portNet);
        return true;
    }
    void close() {
        if (handle != plat::kInvalidSocket)
            plat::socketClose(handle);
        handle = plat::kInvalidSocket;
    }
    ~Listener() { close(); }
};

// The socket layer started, with a message queue as its notify window.
class SocketLayerTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(socketsStartup());
        setNotifyWindow(window.handle());
    }
    void TearDown() override { socketsCleanup(); }

    // The next queued record, waiting for WM_SOCKNOTIFY at most timeoutMs.
    bool nextNotify(MSOCKNOTIFY* out, uint32_t timeoutMs = kLongWaitMs) {
        uint64_t start = plat::monotonicMs();
        for (;;) {
            if (fetchNotify(out))
                return true;
            uint64_t spent = plat::monotonicMs() - start;
            if (spent > timeoutMs)
                return false;
            plat::QueuedMessage m;
            if (window.wait(&m, uint32_t(timeoutMs - spent))) {
                EXPECT_EQ(m.message, WM_SOCKNOTIFY);
            }
        }
    }

    plat::MessageQueue window;
};

} // namespace nettest
