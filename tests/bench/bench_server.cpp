// The centre server under load, against a plain POSIX server measured side
// by side:
//   throughput - 16 and then 256 clients, each one connection in lock-step,
//                asking the count (3-byte request, 7-byte reply) or reading
//                the oldest record (7 bytes, 195 bytes). Three servers take
//                turns in alternated rounds: the floor (plain recv/send on raw
//                descriptors, one thread per connection, a reply of the
//                centre's size without looking at the request, in a process
//                of its own: this program started again with --plain-server),
//                the centre's server in this process as the tests build it
//                (no log), and the shipped daemon (tgserver) in its own
//                process writing its log to a file. The clients use plain
//                descriptors too, so every server is measured through the
//                same client. Each round gives one ratio per server and
//                request; the median and the spread (lowest, highest) over
//                the rounds are printed, so a drift of the machine's load
//                moves all three alike. An untimed turn of each server comes
//                before the rounds.
//   burst      - each turn starts with all its clients connecting at once; the
//                time until every one has had its first answer is printed
//                (the listen backlog decides whether a burst waits for the
//                handshake's retries).
//   memory     - resident memory of this process before and with 1,000 idle
//                clients connected, for the centre and for the plain server
//                (whose threads have the platform's default stacks).
// A timed main: prints the figures and the ratios; asserts nothing.
// TG_BENCH_ROUNDS (default 7) and TG_BENCH_MS (default 1000 per turn) set
// the length; TG_BENCH_DAEMON names another daemon program to measure (an
// older build, say) in place of this tree's.
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "centre/netserver.h"
#include "centre/sms_archive.h"
#include "centre/sms_service_centre.h"
#include "net/centre_wire.h"
#include "net/msocket.h"
#include "platform/socket.h"
#include "platform/system.h"
#include "tests/bench/bench_support.h"
#include "tests/bench/plain_tcp.h"
#include "tests/centre/resident_memory.h"

namespace {

using bench::median;

namespace fs = std::filesystem;

constexpr int kClientCounts[] = {16, 256};
constexpr int kIdleClients = 1000;
constexpr int kArchived = 20;
constexpr uint32_t kWarmUpMs = 300;

uint32_t envNumber(const char* name, uint32_t fallback) {
    const char* text = std::getenv(name);
    if (text == nullptr || *text == 0)
        return fallback;
    char* end = nullptr;
    unsigned long v = std::strtoul(text, &end, 10);
    return *end == 0 && v > 0 && v < 100000 ? uint32_t(v) : fallback;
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

struct Turn {
    double rate = 0;    // requests per second; 0 when a client failed
    double burstMs = 0; // from the first connect until every client had an answer
};

// Requests per second of `clients` lock-step clients for runMs. The clock
// starts once every client is connected and has had one answer; the time
// that took is the burst's.
Turn throughput(uint16_t port, int clients, const uint8_t* request, size_t length,
                size_t replyLength, uint32_t runMs) {
    std::atomic<uint64_t> total{0};
    std::atomic<bool> go{false};
    std::atomic<bool> stop{false};
    std::atomic<int> ready{0};
    std::atomic<int> failed{0};
    std::vector<std::thread> threads;
    const uint64_t burstStart = plat::monotonicMs();
    for (int c = 0; c < clients; ++c) {
        threads.emplace_back([&] {
            int fd = plain::connectLoopback(port);
            const bool up = fd >= 0 && plain::exchange(fd, request, length, replyLength);
            if (!up)
                failed.fetch_add(1);
            ready.fetch_add(1);
            while (up && !go.load())
                plat::sleepMs(1);
            uint64_t n = 0;
            while (up && !stop.load(std::memory_order_relaxed)) {
                if (!plain::exchange(fd, request, length, replyLength)) {
                    if (!stop.load())
                        failed.fetch_add(1);
                    break;
                }
                ++n;
            }
            total.fetch_add(n);
            plain::closeSocket(fd);
        });
    }
    waitFor([&] { return ready.load() == clients; }, 60000);
    Turn turn;
    turn.burstMs = double(plat::monotonicMs() - burstStart);
    const uint64_t start = plat::monotonicMs();
    go = true;
    plat::sleepMs(runMs);
    stop = true;
    const double seconds = double(plat::monotonicMs() - start) / 1000.0;
    for (std::thread& t : threads)
        t.join();
    if (failed.load() != 0) {
        std::printf("  (%d clients failed on port %u)\n", failed.load(), unsigned(port));
        return turn;
    }
    turn.rate = double(total.load()) / seconds;
    return turn;
}

// The floor server in a process of its own, as the daemon is: this program
// again with --plain-server, which prints its port on its standard output.
bool startPlain(plain::Process& process, const fs::path& dir, size_t replyLength, uint16_t* port) {
    char self[4096];
    ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0)
        return false;
    self[n] = 0;
    const fs::path out = dir / ("plain" + std::to_string(replyLength) + ".out");
    if (!process.start(self, {"--plain-server", std::to_string(replyLength)}, dir.string(),
                       out.string(), (dir / "plain.err").string()))
        return false;
    return waitFor(
        [&] {
            std::ifstream in(out);
            unsigned v = 0;
            if (!(in >> v) || v == 0 || v > 65535)
                return false;
            *port = uint16_t(v);
            return true;
        },
        10000);
}

int plainServerMain(const char* replyLength) {
    plain::EchoServer server(std::strtoul(replyLength, nullptr, 10));
    if (!server.listening())
        return 1;
    std::printf("%u\n", unsigned(server.port()));
    std::fflush(stdout);
    for (;;)
        ::pause(); // until the bench's SIGTERM
}

// Resident growth with kIdleClients connected; running() tells how many of
// the server's connections have their handler up.
double idleMemory(uint16_t port, const std::function<int()>& running) {
    size_t before = tgtest::residentBytes();
    std::vector<int> idle;
    for (int i = 0; i < kIdleClients; ++i) {
        idle.push_back(plain::connectLoopback(port));
        // In steps, so that the connects do not outrun the accept loop.
        if (i % 64 == 63)
            waitFor([&] { return running() >= i + 1; }, 10000);
    }
    bool all = waitFor([&] { return running() >= kIdleClients; }, 30000);
    size_t with = tgtest::residentBytes();
    for (int fd : idle)
        plain::closeSocket(fd);
    waitFor([&] { return running() == 0; }, 30000);
    if (!all)
        std::printf("  (only %d clients connected)\n", running());
    return double(with > before ? with - before : 0) / kIdleClients;
}

void printRatio(const char* what, const std::vector<double>& ratios) {
    if (ratios.empty()) {
        std::printf("    %-26s no complete round\n", what);
        return;
    }
    auto [low, high] = std::minmax_element(ratios.begin(), ratios.end());
    std::printf("    %-26s median %.3f (lowest %.3f, highest %.3f, %zu rounds)\n", what,
                median(ratios), *low, *high, ratios.size());
}

// The shipped daemon in a directory of its own: settings written by its own
// --write-settings, an archive with the bench's records, the log in a file.
// The COM port (/dev/tg-bench-none) names nothing, so the daemon serves
// without a gateway.
const char* daemonProgram() {
    const char* other = std::getenv("TG_BENCH_DAEMON");
    return other != nullptr && *other != 0 ? other : TG_DAEMON_PATH;
}

bool startDaemon(plain::Process& daemon, const fs::path& dir, uint16_t* port) {
    const std::string program = daemonProgram();
    const std::string settings = (dir / "tgserver.cfg").string();
    *port = plain::freePort();
    if (*port == 0)
        return false;
    {
        plain::Process writer;
        if (!writer.start(program,
                          {"--settings", settings, "--write-settings", "--tcp-port",
                           std::to_string(*port), "--com-port", "tg-bench-none", "--reader",
                           "127.0.0.1"},
                          dir.string(), (dir / "write.out").string(), (dir / "write.err").string()))
            return false;
        int status = writer.wait();
        if (status != 0) {
            std::printf("(tgserver --write-settings gave %d)\n", status);
            return false;
        }
    }
    if (!daemon.start(program, {"--settings", settings}, dir.string(),
                      (dir / "tgserver.log").string(), (dir / "tgserver.err").string()))
        return false;
    if (waitFor(
            [&] {
                int fd = plain::connectLoopback(*port);
                plain::closeSocket(fd);
                return fd >= 0;
            },
            10000))
        return true;
    std::printf("(tgserver does not answer on port %u)\n", unsigned(*port));
    return false;
}

// Milliseconds until the daemon's log stops growing after a turn: a log that
// lags its requests would flatter the daemon's figure and slow the next turn.
// Quiet for kQuietMs (longer than the daemon's longest gap between flushes)
// counts as caught up; the quiet time itself is not counted.
double logLag(const fs::path& log) {
    constexpr uint64_t kQuietMs = 250;
    const uint64_t start = plat::monotonicMs();
    std::error_code ec;
    uintmax_t size = fs::file_size(log, ec);
    uint64_t changed = start;
    while (plat::monotonicMs() - changed < kQuietMs && plat::monotonicMs() - start < 60000) {
        plat::sleepMs(10);
        uintmax_t now = fs::file_size(log, ec);
        if (now != size) {
            size = now;
            changed = plat::monotonicMs();
        }
    }
    return double(changed - start);
}

struct Request {
    const char* name;
    uint8_t bytes[7];
    size_t length;
    size_t replyLength;
};

} // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[1], "--plain-server") == 0)
        return plainServerMain(argv[2]);
    const uint32_t rounds = envNumber("TG_BENCH_ROUNDS", 7);
    const uint32_t runMs = envNumber("TG_BENCH_MS", 1000);
    fs::path dir =
        fs::temp_directory_path() / ("tg_bench_server_" + std::to_string(plat::monotonicMs()));
    fs::path daemonDir = dir / "daemon";
    fs::create_directories(daemonDir);

    uint8_t payload[120];
    std::memset(payload, 'x', sizeof payload);
    SMS_ARCHIVE archive;
    SMSSERV_CENTRE service;
    archive.createLock();
    if (!archive.open((dir / "TGCENTR.SMS").string().c_str()) || !socketsStartup()) {
        std::fprintf(stderr, "cannot open the archive or start the socket layer\n");
        return 1;
    }
    for (int i = 0; i < kArchived; ++i)
        archive.append(payload, sizeof payload);
    {
        SMS_ARCHIVE daemonArchive;
        daemonArchive.open((daemonDir / SMS_ARCHIVE_NAME).string().c_str());
        for (int i = 0; i < kArchived; ++i)
            daemonArchive.append(payload, sizeof payload);
    }

    TGNETSRV server(service, archive);
    server.port = 0;
    server.start();
    plat::SockAddr16 local = {};
    waitFor(
        [&] { return plat::socketLocalName(server.currentHandle(), &local) && local.portNet != 0; },
        10000);
    const uint16_t centrePort = plat::netToHost16(local.portNet);

    plain::Process daemon;
    uint16_t daemonPort = 0;
    const bool daemonUp = startDaemon(daemon, daemonDir, &daemonPort);
    if (!daemonUp)
        std::printf("(the daemon %s did not start; see %s)\n", daemonProgram(),
                    daemonDir.string().c_str());

    Request requests[2] = {{"count", {}, 3, wire::COUNT_REPLY_SIZE},
                           {"read", {}, 7, wire::READ_REPLY_SIZE}};
    wire::buildCountRequest(requests[0].bytes);
    wire::buildIndexRequest(wire::OP_READ_SMS, wire::INDEX_OLDEST, requests[1].bytes);

    std::printf("request throughput, lock-step clients, %u rounds of %u ms a turn; floor = plain "
                "recv/send echo server in its own process, one thread per connection, replies of "
                "the centre's sizes; ratio = requests/s over the floor's in the same round\n",
                rounds, runMs);
    for (int clients : kClientCounts) {
        for (Request& r : requests) {
            plain::Process plainProcess;
            uint16_t plainPort = 0;
            if (!startPlain(plainProcess, dir, r.replyLength, &plainPort)) {
                std::printf("(the plain server did not start)\n");
                return 1;
            }
            const char* names[3] = {"plain", "centre", "daemon"};
            const uint16_t ports[3] = {plainPort, centrePort, daemonPort};
            std::vector<double> rate[3], burst[3];
            std::vector<double> centreRatio, daemonRatio, lag;
            // One untimed turn each first: the first turn of a server otherwise
            // pays for its connections' threads and cold caches.
            for (int which = 0; which < 3; ++which)
                if (which != 2 || daemonUp)
                    throughput(ports[which], clients, r.bytes, r.length, r.replyLength, kWarmUpMs);
            if (daemonUp)
                logLag(daemonDir / "tgserver.log");
            for (uint32_t round = 0; round < rounds; ++round) {
                double got[3] = {};
                // Each round starts with another of the three.
                for (int turn = 0; turn < 3; ++turn) {
                    int which = int((round + uint32_t(turn)) % 3);
                    if (which == 2 && !daemonUp)
                        continue;
                    Turn t =
                        throughput(ports[which], clients, r.bytes, r.length, r.replyLength, runMs);
                    got[which] = t.rate;
                    burst[which].push_back(t.burstMs);
                    if (t.rate > 0)
                        rate[which].push_back(t.rate);
                    if (which == 2)
                        lag.push_back(logLag(daemonDir / "tgserver.log"));
                }
                if (got[0] > 0 && got[1] > 0)
                    centreRatio.push_back(got[1] / got[0]);
                if (got[0] > 0 && got[2] > 0)
                    daemonRatio.push_back(got[2] / got[0]);
            }
            std::printf("  %d clients, %s:\n", clients, r.name);
            for (int i = 0; i < 3; ++i)
                if (!rate[i].empty())
                    std::printf("    %-6s median %.0f requests/s; burst of %d connects answered "
                                "in median %.0f ms (longest %.0f)\n",
                                names[i], median(rate[i]), clients, median(burst[i]),
                                *std::max_element(burst[i].begin(), burst[i].end()));
            printRatio("centre / plain", centreRatio);
            printRatio("daemon with log / plain", daemonRatio);
            if (!lag.empty())
                std::printf("    daemon's log caught up   median %.0f ms after a turn (longest "
                            "%.0f)\n",
                            median(lag), *std::max_element(lag.begin(), lag.end()));
        }
    }
    if (daemonUp) {
        int status = daemon.stop();
        std::error_code ec;
        std::printf("  (daemon exit status %d, log %ju bytes)\n", status,
                    uintmax_t(fs::file_size(daemonDir / "tgserver.log", ec)));
    }

    std::printf("resident memory per idle client, %d clients:\n", kIdleClients);
    double centreBytes = idleMemory(centrePort, [&] { return int(server.clients()); });
    double plainBytes;
    {
        plain::EchoServer yardstick(wire::COUNT_REPLY_SIZE);
        plainBytes = idleMemory(yardstick.port(), [&] { return yardstick.running(); });
    }
    std::printf("  centre %.1f KiB, plain server (in this process) %.1f KiB, ratio %.2f\n",
                centreBytes / 1024, plainBytes / 1024,
                plainBytes > 0 ? centreBytes / plainBytes : 0.0);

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
