// Helpers of the centre server tests: a started socket layer with a message
// queue as notify window, the real archive in a directory of its own, the
// centre form of the SMS service on a fake gateway connection (the test drives
// its passes), the server on a system-chosen port, and raw loopback clients.
#pragma once
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "centre/netserver.h"
#include "centre/sms_archive.h"
#include "centre/sms_service_centre.h"
#include "net/centre_wire.h"
#include "net/ipv4.h"
#include "net/msocket.h"
#include "platform/message.h"
#include "platform/socket.h"
#include "platform/system.h"
#include "tests/serial/fake_com.h"
#include "tests/support/wait.h"

namespace servertest {

using Bytes = std::vector<uint8_t>;

constexpr uint32_t kLongWaitMs = 30000; // generous: sanitizers and Wine are slow

using tgtest::waitUntil;

inline uint32_t addressOf(const char* text) {
    uint32_t addr = 0;
    EXPECT_TRUE(parseIpv4(text, 64, &addr)) << text;
    return addr;
}

inline Bytes smsBody(const std::string& number, const std::string& text) {
    Bytes b(number.begin(), number.end());
    b.push_back(0);
    b.insert(b.end(), text.begin(), text.end());
    b.push_back(0);
    return b;
}

inline Bytes sendRequest(const Bytes& body) {
    Bytes r(wire::HEADER_SIZE + body.size(), 0);
    r[0] = wire::CENTRE_MARKER;
    r[1] = wire::OP_SEND_SMS;
    std::copy(body.begin(), body.end(), r.begin() + wire::HEADER_SIZE);
    return r;
}

inline Bytes indexRequest(uint8_t opcode, uint32_t index) {
    Bytes b(wire::INDEX_REQUEST_SIZE);
    wire::buildIndexRequest(opcode, index, b.data());
    return b;
}

inline const Bytes kBadRequest = {0x1C, 0x12, 0x12};
inline const Bytes kCountRequest = {0x1C, 0x04, 0x00};

// A raw blocking client, optionally bound to a local address first (a client
// bound to 127.0.0.2 comes from "another host" as far as the centre can tell).
class Client {
public:
    Client() = default;
    ~Client() { close(); }
    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;

    bool connect(uint16_t port, const char* from = nullptr) {
        handle_ = plat::socketCreate(plat::SocketType::Stream);
        if (handle_ == plat::kInvalidSocket)
            return false;
        if (from != nullptr && !plat::socketBind(handle_, addressOf(from), 0))
            return false;
        return plat::socketConnect(handle_, addressOf("127.0.0.1"), port);
    }
    bool connectTo(const plat::SockAddr16& address) {
        handle_ = plat::socketCreate(plat::SocketType::Stream, address.family);
        return handle_ != plat::kInvalidSocket && plat::socketConnectTo(handle_, address);
    }
    bool sendBytes(const Bytes& bytes) {
        size_t sent = 0;
        return plat::socketSend(handle_, bytes.data(), bytes.size(), &sent) && sent == bytes.size();
    }
    // One receive of up to 256 bytes; empty when the centre closed or it failed.
    Bytes receive() {
        uint8_t buffer[wire::MAX_REPLY];
        size_t got = 0;
        if (!plat::socketRecv(handle_, buffer, sizeof buffer, &got))
            return {};
        return Bytes(buffer, buffer + got);
    }
    Bytes request(const Bytes& bytes) {
        if (!sendBytes(bytes))
            return {};
        return receive();
    }
    uint16_t localPortNet() {
        plat::SockAddr16 local = {};
        plat::socketLocalName(handle_, &local);
        return local.portNet;
    }
    void close() {
        if (handle_ != plat::kInvalidSocket)
            plat::socketClose(handle_);
        handle_ = plat::kInvalidSocket;
    }

private:
    plat::SocketHandle handle_ = plat::kInvalidSocket;
};

class ServerTest : public ::testing::Test {
protected:
    void SetUp() override {
        const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
        dir = std::filesystem::path(TG_BINARY_DIR) / "tmp" /
              (std::string("server_") + info->test_suite_name() + "_" + info->name());
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
        ASSERT_TRUE(archive.createLock());
        ASSERT_TRUE(archive.open((dir / "TGCENTR.SMS").string().c_str()));
        ASSERT_TRUE(socketsStartup());
        setNotifyWindow(window.handle());
        service.com = &com;
        service.archive = &archive;
    }
    void TearDown() override {
        stopServer();
        service.close();
        EXPECT_TRUE(server->waitConnectionsEnded(kLongWaitMs));
        EXPECT_EQ(server->clients(), 0u);
        socketsCleanup();
        archive.close();
        archive.deleteLock();
        std::filesystem::remove_all(dir);
    }

    // Starts the server on a free port and waits until it listens.
    void startServer() {
        server->port = 0;
        ASSERT_TRUE(server->start());
        MSOCKNOTIFY record;
        ASSERT_TRUE(nextNotify(&record, NOTIFY_LISTENING));
        port = plat::netToHost16(record.localAddress.portNet);
        ASSERT_NE(port, 0);
    }
    void stopServer() {
        server->close();
        server->closeAll();
        EXPECT_TRUE(server->waitStopped(kLongWaitMs));
    }
    void openService() { ASSERT_TRUE(service.open()); }

    // The next record of kind (earlier ones are kept in seen); false on time-out.
    bool nextNotify(MSOCKNOTIFY* out, uint32_t kind, uint32_t timeoutMs = kLongWaitMs) {
        uint64_t start = plat::monotonicMs();
        for (;;) {
            while (fetchNotify(out)) {
                seen.push_back(*out);
                if (out->kind == kind)
                    return true;
            }
            uint64_t spent = plat::monotonicMs() - start;
            if (spent > timeoutMs)
                return false;
            plat::QueuedMessage m;
            window.wait(&m, uint32_t(timeoutMs - spent));
        }
    }

    size_t queued() {
        service.lock();
        size_t n = 0;
        for (MQNODE* node = service.queue.first; node != nullptr; node = node->next)
            ++n;
        service.unlock();
        return n;
    }

    void appendRecords(int count, uint8_t firstFill) {
        for (int i = 0; i < count; ++i) {
            uint8_t payload[40];
            std::memset(payload, firstFill + i, sizeof payload);
            ASSERT_TRUE(archive.append(payload, sizeof payload));
        }
    }

    std::filesystem::path dir;
    SMS_ARCHIVE archive;
    FakeCom com;
    SMSSERV_CENTRE service;
    std::unique_ptr<TGNETSRV> server = std::make_unique<TGNETSRV>(service, archive);
    plat::MessageQueue window;
    uint16_t port = 0;
    std::vector<MSOCKNOTIFY> seen;
};

} // namespace servertest
