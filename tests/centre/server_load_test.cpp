// Hostile clients on loopback: many concurrent connections mixing valid and
// malformed requests, clients that vanish mid-request and come back. The
// centre must answer every request it can, end every connection, and not grow.
//
// TG_LOAD_CONNECTIONS scales the count (500 by default); TG_LOAD_CHECK_MEMORY
// 0 turns off the resident-memory check, which sanitizer builds cannot make.
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "tests/centre/resident_memory.h"
#include "tests/centre/server_support.h"

#ifndef TG_LOAD_CONNECTIONS
#define TG_LOAD_CONNECTIONS 500
#endif
#ifndef TG_LOAD_CHECK_MEMORY
#define TG_LOAD_CHECK_MEMORY 1
#endif

using namespace servertest;

namespace {

// Stands in for the SMS service: a thread of its own finishes each request
// some time after it was queued, with 1 when the recipient starts with '1'.
class QueueingServer : public TGNETSRV {
public:
    using TGNETSRV::TGNETSRV;
    ~QueueingServer() override { stopService(); }

    bool enqueue(SMS* sms) override {
        std::lock_guard<std::mutex> hold(mutex_);
        if (!running_)
            return false;
        queue_.push_back(sms);
        ++enqueued;
        wake_.notify_one();
        return true;
    }
    void startService() {
        running_ = true;
        thread_ = std::thread([this] { serviceLoop(); });
    }
    // Like closing the real service: what is still queued reports 0.
    void stopService() {
        {
            std::lock_guard<std::mutex> hold(mutex_);
            if (!running_)
                return;
            running_ = false;
            wake_.notify_one();
        }
        thread_.join();
        for (SMS* sms : queue_)
            delete sms;
        queue_.clear();
    }

    std::atomic<uint32_t> enqueued{0};

private:
    void serviceLoop() {
        std::unique_lock<std::mutex> hold(mutex_);
        while (running_) {
            if (queue_.empty()) {
                wake_.wait(hold);
                continue;
            }
            SMS* sms = queue_.front();
            queue_.pop_front();
            hold.unlock();
            plat::yieldThread();
            sms->finish(sms->length > 0 && sms->data[0] == '1' ? 1 : 0);
            delete sms;
            hold.lock();
        }
    }

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<SMS*> queue_;
    bool running_ = false;
    std::thread thread_;
};

class LoadTest : public ServerTest {
protected:
    void SetUp() override {
        ServerTest::SetUp();
        auto fake = std::make_unique<QueueingServer>(service, archive);
        fake->startService();
        queueing = fake.get();
        server = std::move(fake);
        appendRecords(3, 0x30);
    }
    void TearDown() override {
        stopServer();
        queueing->stopService();
        ServerTest::TearDown();
    }
    QueueingServer* queueing = nullptr;
};

// One request of the mix and the only reply it may get.
struct Exchange {
    Bytes request;
    Bytes reply;
};

Exchange exchangeFor(unsigned n) {
    switch (n % 8) {
    case 0:
        return {sendRequest(smsBody("1600", "ok " + std::to_string(n))), {0x1C, 0x01, 0x10}};
    case 1:
        return {sendRequest(smsBody("0600", "refused")), {0x1C, 0x01, 0x11}};
    case 2:
        return {kCountRequest, {0x1C, 0x04, 0x10, 3, 0, 0, 0}};
    case 3:
        return {indexRequest(2, 7), {0x1C, 0x02, 0x11}}; // 3 records only
    case 4:
        return {{0x1C}, kBadRequest};
    case 5:
        return {{uint8_t(0x80 | n), 0x02, 0x00, 0, 0, 0, 0}, kBadRequest};
    case 6:
        return {{0x1C, uint8_t(6 + n % 200), 0x00, 1, 2, 3}, kBadRequest};
    default:
        return {{0x1C, 0x01, 0x00}, {0x1C, 0x01, 0x11}};
    }
}

constexpr unsigned kWorkers = 16;

TEST_F(LoadTest, ManyConcurrentHostileClients) {
    constexpr unsigned kConnections = TG_LOAD_CONNECTIONS;

    constexpr unsigned kRounds = 6;
    startServer();

    std::vector<std::unique_ptr<Client>> clients(kConnections);
    std::atomic<unsigned> failures{0}, answered{0}, sendsAnswered{0};
    auto forEachWorker = [&](auto body, unsigned workerCount = kWorkers) {
        std::vector<std::thread> workers;
        for (unsigned w = 0; w < workerCount; ++w)
            workers.emplace_back([&, w, workerCount] {
                for (unsigned i = w; i < kConnections; i += workerCount)
                    body(i);
            });
        for (std::thread& t : workers)
            t.join();
    };
    auto connect = [&](unsigned i) {
        clients[i] = std::make_unique<Client>();
        if (!clients[i]->connect(port))
            failures.fetch_add(1);
    };

    // The listen backlog is 5: a burst of connects would overflow it and wait
    // for the kernel's retries, so connections are built up a few at a time,
    // each proven by one answered request.
    forEachWorker(
        [&](unsigned i) {
            connect(i);
            if (clients[i]->request(kCountRequest).size() != wire::COUNT_REPLY_SIZE)
                failures.fetch_add(1);
        },
        4);
    ASSERT_EQ(failures.load(), 0u);
    ASSERT_TRUE(waitUntil([&] { return server->clients() == kConnections; }))
        << server->clients() << " of " << kConnections << " connections running";

    size_t residentAfterFirst = 0;
    for (unsigned round = 0; round < kRounds; ++round) {
        forEachWorker([&](unsigned i) {
            unsigned n = i * 7 + round;
            if (i % 25 == round % 25) {
                // Gone mid-request: a send or an overlong message, no reply read.
                Bytes vanish = n % 2 ? sendRequest(smsBody("1700", "gone"))
                                     : Bytes(wire::MAX_REQUEST + 50, 0x1C);
                clients[i]->sendBytes(vanish);
                connect(i);
                return;
            }
            Exchange e = exchangeFor(n);
            Bytes got = clients[i]->request(e.request);
            if (got != e.reply)
                failures.fetch_add(1);
            answered.fetch_add(1);
            if (e.request.size() >= 3 && e.request[0] == 0x1C && e.request[1] == 0x01)
                sendsAnswered.fetch_add(got.size() == 3 ? 1 : 0);
        });
        if (round == 1)
            residentAfterFirst = tgtest::residentBytes();
    }
    EXPECT_EQ(failures.load(), 0u);
    EXPECT_GT(sendsAnswered.load(), kConnections / 4);
    // Still serving: every connection answers once more.
    forEachWorker([&](unsigned i) {
        if (clients[i]->request(kCountRequest) != Bytes{0x1C, 0x04, 0x10, 3, 0, 0, 0})
            failures.fetch_add(1);
    });
    EXPECT_EQ(failures.load(), 0u);
    EXPECT_EQ(archive.count(), 3u);

    size_t residentAtEnd = tgtest::residentBytes();
#if TG_LOAD_CHECK_MEMORY
    // Same connections, same work: the later rounds must not grow the process
    // (a leaked connection thread alone keeps its whole stack).
    if (residentAfterFirst != 0 && residentAtEnd != 0) {
        EXPECT_LT(residentAtEnd, residentAfterFirst + 24u * 1024 * 1024)
            << residentAfterFirst << " -> " << residentAtEnd;
    }
#else
    (void)residentAfterFirst;
    (void)residentAtEnd;
#endif

    clients.clear();
    ASSERT_TRUE(server->waitConnectionsEnded(kLongWaitMs)) << server->connections() << " left";
    EXPECT_EQ(server->clients(), 0u);
}

} // namespace
