// The centre server under load, against a baseline measured in the same run:
//   throughput - 16 clients, each one connection in lock-step, asking the
//                count (3-byte request, 7-byte reply) or reading the oldest
//                record (7 bytes, 195 bytes) for a fixed time; the baseline is
//                a bare loopback server, one thread per connection, that
//                answers each request with a reply of the centre's size
//                without looking at it.
//   memory     - resident memory of the process before and with 1,000 idle
//                clients connected, for the centre and for the bare server
//                (whose threads have the platform's default stacks).
// A timed main: prints the figures and the ratios; asserts nothing.
#include <atomic>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "centre/netserver.h"
#include "centre/sms_archive.h"
#include "centre/sms_service_centre.h"
#include "net/centre_wire.h"
#include "net/ipv4.h"
#include "net/msocket.h"
#include "platform/socket.h"
#include "platform/system.h"
#include "tests/centre/resident_memory.h"

namespace {

constexpr int kClients = 16;
constexpr uint32_t kRunMs = 2000;
constexpr int kIdleClients = 1000;

uint32_t loopback() {
    uint32_t addr = 0;
    parseIpv4("127.0.0.1", 10, &addr);
    return addr;
}

plat::SocketHandle connectTo(uint16_t port) {
    plat::SocketHandle s = plat::socketCreate(plat::SocketType::Stream);
    if (s == plat::kInvalidSocket || !plat::socketConnect(s, loopback(), port)) {
        plat::socketClose(s);
        return plat::kInvalidSocket;
    }
    return s;
}

bool exchange(plat::SocketHandle s, const uint8_t* request, size_t length, size_t replyLength) {
    size_t sent = 0;
    if (!plat::socketSend(s, request, length, &sent) || sent != length)
        return false;
    uint8_t reply[wire::MAX_REPLY];
    size_t got = 0;
    while (got < replyLength) {
        size_t n = 0;
        if (!plat::socketRecv(s, reply + got, sizeof reply - got, &n) || n == 0)
            return false;
        got += n;
    }
    return true;
}

// The baseline: accept, then per connection receive one message and answer
// replyLength bytes, until the peer closes.
class BareServer {
public:
    explicit BareServer(size_t replyLength) : replyLength_(replyLength) {
        listener_ = plat::socketCreate(plat::SocketType::Stream);
        plat::socketBind(listener_, loopback(), 0);
        plat::socketListen(listener_, 5);
        plat::SockAddr16 local = {};
        plat::socketLocalName(listener_, &local);
        port = plat::netToHost16(local.portNet);
        acceptor_ = std::thread([this] { acceptLoop(); });
    }
    ~BareServer() {
        plat::socketClose(listener_);
        acceptor_.join();
        for (plat::SocketHandle s : accepted_)
            plat::socketClose(s);
        for (std::thread& t : workers_)
            t.join();
    }
    uint16_t port = 0;
    std::atomic<int> running{0};

private:
    void acceptLoop() {
        for (;;) {
            plat::SocketHandle s = plat::socketAccept(listener_);
            if (s == plat::kInvalidSocket)
                return;
            accepted_.push_back(s);
            workers_.emplace_back([this, s] { serve(s); });
        }
    }
    void serve(plat::SocketHandle s) {
        running.fetch_add(1);
        uint8_t buffer[256] = {};
        size_t got = 0;
        while (plat::socketRecv(s, buffer, wire::MAX_REQUEST, &got) && got > 0) {
            size_t sent = 0;
            if (!plat::socketSend(s, buffer, replyLength_, &sent))
                break;
        }
        running.fetch_sub(1);
    }
    size_t replyLength_;
    plat::SocketHandle listener_;
    std::thread acceptor_;
    std::vector<plat::SocketHandle> accepted_;
    std::vector<std::thread> workers_;
};

// Requests per second of kClients lock-step clients for kRunMs.
double throughput(uint16_t port, const uint8_t* request, size_t length, size_t replyLength) {
    std::atomic<uint64_t> total{0};
    std::atomic<bool> stop{false};
    std::atomic<int> failed{0};
    std::vector<std::thread> clients;
    uint64_t start = plat::monotonicMs();
    for (int c = 0; c < kClients; ++c) {
        clients.emplace_back([&] {
            plat::SocketHandle s = connectTo(port);
            uint64_t n = 0;
            while (!stop.load(std::memory_order_relaxed)) {
                if (!exchange(s, request, length, replyLength)) {
                    failed.fetch_add(1);
                    break;
                }
                ++n;
            }
            total.fetch_add(n);
            plat::socketClose(s);
        });
    }
    plat::sleepMs(kRunMs);
    stop = true;
    for (std::thread& t : clients)
        t.join();
    double seconds = double(plat::monotonicMs() - start) / 1000.0;
    if (failed.load() != 0)
        std::printf("  (%d clients failed)\n", failed.load());
    return double(total.load()) / seconds;
}

template <class Pred> bool waitFor(Pred pred, uint32_t ms) {
    uint64_t start = plat::monotonicMs();
    while (!pred()) {
        if (plat::monotonicMs() - start > ms)
            return false;
        plat::sleepMs(5);
    }
    return true;
}

// Resident growth with kIdleClients connected; running() tells how many of
// the server's connections have their handler up.
template <class Running> double idleMemory(uint16_t port, Running running) {
    size_t before = tgtest::residentBytes();
    std::vector<plat::SocketHandle> idle;
    for (int i = 0; i < kIdleClients; ++i) {
        idle.push_back(connectTo(port));
        // A few at a time: the listen backlog is 5.
        if (i % 4 == 3)
            waitFor([&] { return running() >= i + 1; }, 10000);
    }
    bool all = waitFor([&] { return running() >= kIdleClients; }, 30000);
    size_t with = tgtest::residentBytes();
    for (plat::SocketHandle s : idle)
        plat::socketClose(s);
    waitFor([&] { return running() == 0; }, 30000);
    if (!all)
        std::printf("  (only %d clients connected)\n", running());
    return double(with > before ? with - before : 0) / kIdleClients;
}

} // namespace

int main() {
    namespace fs = std::filesystem;
    fs::path dir =
        fs::temp_directory_path() / ("tg_bench_server_" + std::to_string(plat::monotonicMs()));
    fs::create_directories(dir);
    SMS_ARCHIVE archive;
    SMSSERV_CENTRE service;
    archive.createLock();
    if (!archive.open((dir / "TGCENTR.SMS").string().c_str()) || !socketsStartup()) {
        std::fprintf(stderr, "cannot open the archive or start the socket layer\n");
        return 1;
    }
    uint8_t payload[120];
    std::memset(payload, 'x', sizeof payload);
    for (int i = 0; i < 20; ++i)
        archive.append(payload, sizeof payload);

    TGNETSRV server(service, archive);
    server.port = 0;
    server.start();
    plat::SockAddr16 local = {};
    waitFor(
        [&] { return plat::socketLocalName(server.currentHandle(), &local) && local.portNet != 0; },
        10000);
    uint16_t centrePort = plat::netToHost16(local.portNet);

    uint8_t count[3], read[7];
    wire::buildCountRequest(count);
    wire::buildIndexRequest(wire::OP_READ_SMS, wire::INDEX_OLDEST, read);

    std::printf("request throughput, %d clients, %u ms each:\n", kClients, kRunMs);
    double centreCount = throughput(centrePort, count, 3, wire::COUNT_REPLY_SIZE);
    double centreRead = throughput(centrePort, read, 7, wire::READ_REPLY_SIZE);
    double bareCount, bareRead;
    {
        BareServer bare(wire::COUNT_REPLY_SIZE);
        bareCount = throughput(bare.port, count, 3, wire::COUNT_REPLY_SIZE);
    }
    {
        BareServer bare(wire::READ_REPLY_SIZE);
        bareRead = throughput(bare.port, read, 7, wire::READ_REPLY_SIZE);
    }
    std::printf("  count: centre %.0f/s, bare server %.0f/s, ratio %.2f\n", centreCount, bareCount,
                centreCount / bareCount);
    std::printf("  read:  centre %.0f/s, bare server %.0f/s, ratio %.2f\n", centreRead, bareRead,
                centreRead / bareRead);

    std::printf("resident memory per idle client, %d clients:\n", kIdleClients);
    double centreBytes = idleMemory(centrePort, [&] { return int(server.clients()); });
    double bareBytes;
    {
        BareServer bare(wire::COUNT_REPLY_SIZE);
        bareBytes = idleMemory(bare.port, [&] { return bare.running.load(); });
    }
    std::printf("  centre %.1f KiB, bare server %.1f KiB, ratio %.2f\n", centreBytes / 1024,
                bareBytes / 1024, bareBytes > 0 ? centreBytes / bareBytes : 0.0);

    server.close();
    server.closeAll();
    server.waitStopped(10000);
    server.waitConnectionsEnded(10000);
    socketsCleanup();
    archive.close();
    archive.deleteLock();
    fs::remove_all(dir);
    return 0;
}
