// The centre form of the SMS service, pass by pass through a fake connection,
// with the real archive in a directory of its own: its queue, its sources and
// the archive (the shared send state machine: sms_service_forms_test.cpp).
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "centre/notify_kinds.h"
#include "centre/sms_archive.h"
#include "centre/sms_service_centre.h"
#include "centre/texts.h"
#include "net/msocket.h"
#include "platform/message.h"
#include "platform/system.h"
#include "tests/serial/fake_com.h"
#include "tests/serial/sms_frames.h"

namespace {

using Bytes = FakeCom::Bytes;
using namespace smsframes;

// Counts every report, so a second one shows.
struct RecordingSource : SOURCE {
    void complete(uint8_t result) override { results.push_back(result); }
    std::vector<uint8_t> results;
};

Bytes body(const char* number, const char* text) {
    Bytes b(number, number + std::strlen(number) + 1);
    b.insert(b.end(), text, text + std::strlen(text) + 1);
    return b;
}

class SmsCentreTest : public ::testing::Test {
protected:
    void SetUp() override {
        const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
        dir = std::filesystem::path(TG_BINARY_DIR) / "tmp" /
              (std::string("sms_centre_") + info->name());
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
        ASSERT_TRUE(archive.createLock());
        ASSERT_TRUE(archive.open((dir / "TGCENTR.SMS").string().c_str()));
        sms.com = &com;
        sms.archive = &archive;
        ASSERT_TRUE(sms.open());
    }
    void TearDown() override {
        sms.close();
        archive.close();
        archive.deleteLock();
        std::filesystem::remove_all(dir);
    }
    SMS* enqueue(const Bytes& b, SOURCE* source) {
        SMS* request = new SMS(b.data(), static_cast<uint32_t>(b.size()), source);
        EXPECT_TRUE(sms.enqueue(request));
        return request;
    }
    // One whole successful exchange for the request the service takes up next.
    void runToSent() {
        com.passSilence();
        com.passFrame(kTaken);
        com.passSilence();
        com.passFrame(status(3));
    }

    std::filesystem::path dir;
    SMS_ARCHIVE archive;
    FakeCom com;
    SMSSERV_CENTRE sms;
};

TEST_F(SmsCentreTest, RequestsGoOutInEnqueueOrderAndReportOnce) {
    RecordingSource a, b, c;
    Bytes ba = body("601", "one"), bb = body("602", "two"), bc = body("603", "three");
    enqueue(ba, &a);
    enqueue(bb, &b);
    enqueue(bc, &c);
    for (int i = 0; i < 3; ++i)
        runToSent();
    std::vector<Bytes> sent = com.takeSent();
    EXPECT_EQ(sent, (std::vector<Bytes>{sendFrameFor(ba), kQuery, sendFrameFor(bb), kQuery,
                                        sendFrameFor(bc), kQuery}));
    EXPECT_EQ(a.results, std::vector<uint8_t>{1});
    EXPECT_EQ(b.results, std::vector<uint8_t>{1});
    EXPECT_EQ(c.results, std::vector<uint8_t>{1});
    EXPECT_EQ(sms.current, nullptr);
    EXPECT_EQ(sms.queue.first, nullptr);
}

TEST_F(SmsCentreTest, SilentGatewayFailsTheRequestAfterThreeSends) {
    RecordingSource a, b;
    enqueue(body("601", "x"), &a);
    enqueue(body("602", "y"), &b);
    int sends = 0;
    for (int pass = 0; pass < 16; ++pass) {
        com.passSilence();
        sends += static_cast<int>(com.takeSent().size());
    }
    EXPECT_EQ(sends, 3);
    EXPECT_EQ(a.results, std::vector<uint8_t>{0});
    EXPECT_TRUE(b.results.empty());
    runToSent(); // the next one is taken up in the following silent pass
    EXPECT_EQ(b.results, std::vector<uint8_t>{1});
}

// A line that dies while a status query is pending (the gateway would never
// answer it): that request and every waiting one fail in the next pass, and
// nothing is sent until the line is back.
TEST_F(SmsCentreTest, LineDownFailsTheRequestInProgressAndEveryWaitingOne) {
    RecordingSource a, b, c;
    enqueue(body("601", "x"), &a);
    enqueue(body("602", "y"), &b);
    com.passSilence();
    com.passFrame(kTaken);
    com.passSilence(); // status query out, waiting for its answer
    com.takeSent();
    com.lineDown.store(1);
    com.passSilence();
    EXPECT_EQ(a.results, std::vector<uint8_t>{0});
    EXPECT_EQ(b.results, std::vector<uint8_t>{0});
    enqueue(body("603", "z"), &c);
    com.passSilence();
    EXPECT_EQ(c.results, std::vector<uint8_t>{0});
    EXPECT_TRUE(com.takeSent().empty());
    com.lineDown.store(0);
    RecordingSource d;
    enqueue(body("604", "w"), &d);
    runToSent();
    EXPECT_EQ(d.results, std::vector<uint8_t>{1});
}

TEST_F(SmsCentreTest, CloseReportsZeroToQueuedAndCurrentRequests) {
    RecordingSource sources[4];
    for (RecordingSource& s : sources)
        enqueue(body("600", "q"), &s);
    com.passSilence();
    com.passFrame(kTaken); // the first is in progress
    ASSERT_NE(sms.current, nullptr);
    sms.close();
    for (RecordingSource& s : sources)
        EXPECT_EQ(s.results, std::vector<uint8_t>{0});
    EXPECT_EQ(sms.current, nullptr);
    EXPECT_EQ(sms.queue.first, nullptr);
    EXPECT_EQ(com.openCount, 0u);

    // Closed: refused, and the caller keeps the request.
    RecordingSource late;
    SMS* refused = new SMS(nullptr, 0, &late);
    EXPECT_FALSE(sms.enqueue(refused));
    delete refused;
    EXPECT_EQ(late.results, std::vector<uint8_t>{0});
}

TEST_F(SmsCentreTest, NeverOpenedRefuses) {
    SMSSERV_CENTRE idle;
    SMS request(nullptr, 0, nullptr);
    EXPECT_FALSE(idle.enqueue(&request));
    FakeCom refusing;
    refusing.refuseOpen = true;
    idle.com = &refusing;
    EXPECT_FALSE(idle.open());
    EXPECT_FALSE(idle.enqueue(&request));
}

TEST_F(SmsCentreTest, RequestWithoutDataFailsWithoutSending) {
    RecordingSource a;
    enqueue({}, &a); // no bytes: data is null
    com.passSilence();
    EXPECT_EQ(com.takeSent(), std::vector<Bytes>{});
    EXPECT_EQ(a.results, std::vector<uint8_t>{0});
    EXPECT_EQ(sms.state, SMSSERV::SEND_IDLE);
}

TEST_F(SmsCentreTest, ReceivedSmsIsArchivedThenAcknowledged) {
    Bytes report = {0x23, 0x42, 0x50, 0x71, 0x21, 0x43, 0x65, '7', '7', '7', 0, 'H', 'i', 0};
    RecordingSource a;
    enqueue(body("601", "x"), &a);
    com.passSilence();
    com.takeSent();
    com.passFrame(report); // during the send: archived, acknowledged, send state untouched
    EXPECT_EQ(com.takeSent(), std::vector<Bytes>{kAck});
    EXPECT_EQ(sms.state, SMSSERV::WAIT_TAKEN);
    EXPECT_EQ(sms.waitPasses, 3);
    ASSERT_EQ(archive.count(), 1u);
    uint8_t record[SMS_RECORD_SIZE];
    ASSERT_TRUE(archive.read(0, record));
    EXPECT_EQ(record[0], MARK_SET);
    EXPECT_EQ(Bytes(record + 1, record + report.size()), Bytes(report.begin() + 1, report.end()));

    com.passFrame(Bytes(report.begin(), report.begin() + 8)); // 8 bytes: not an SMS
    EXPECT_EQ(com.takeSent(), std::vector<Bytes>{});
    EXPECT_EQ(archive.count(), 1u);
    sms.close(); // the send still in progress reports 0
    EXPECT_EQ(a.results, std::vector<uint8_t>{0});
}

TEST_F(SmsCentreTest, UnarchivedSmsIsNotAcknowledged) {
    archive.close(); // append now fails
    com.passFrame({0x23, 1, 2, 3, 4, 5, 6, 0, 0});
    EXPECT_EQ(com.takeSent(), std::vector<Bytes>{});
    sms.archive = nullptr;
    com.passFrame({0x23, 1, 2, 3, 4, 5, 6, 0, 0});
    EXPECT_EQ(com.takeSent(), std::vector<Bytes>{});
}

// One client cannot hold the gateway: past kQueueLimit waiting requests (the
// one being sent not counted) an enqueue is refused at once; taking one up
// makes room again.
TEST_F(SmsCentreTest, FullQueueRefusesAtOnce) {
    RecordingSource sources[SMSSERV_CENTRE::kQueueLimit + 1];
    for (size_t i = 0; i < SMSSERV_CENTRE::kQueueLimit; ++i)
        enqueue(body("600", "q"), &sources[i]);
    RecordingSource& extra = sources[SMSSERV_CENTRE::kQueueLimit];
    Bytes b = body("601", "over");
    SMS* over = new SMS(b.data(), uint32_t(b.size()), &extra);
    EXPECT_FALSE(sms.enqueue(over));
    delete over;
    EXPECT_EQ(extra.results, std::vector<uint8_t>{0});

    com.passSilence(); // the first is taken up: one place free
    ASSERT_NE(sms.current, nullptr);
    RecordingSource fits;
    enqueue(body("602", "fits"), &fits);
    SMS* again = new SMS(b.data(), uint32_t(b.size()), &extra);
    EXPECT_FALSE(sms.enqueue(again));
    delete again;
    sms.close();
    for (size_t i = 0; i < SMSSERV_CENTRE::kQueueLimit; ++i)
        EXPECT_EQ(sources[i].results, std::vector<uint8_t>{0}) << i;
    EXPECT_EQ(extra.results, (std::vector<uint8_t>{0, 0})) << "both refused at once";
    EXPECT_EQ(fits.results, std::vector<uint8_t>{0});
}

// Client threads enqueue while the owner opens and closes the service over
// and over: close must not delete the lock under an enqueue still on its
// way into it (the sanitizer trees see that), and every request reports
// exactly once, whoever ends it.
TEST_F(SmsCentreTest, CloseWaitsForEnqueuesInFlight) {
    struct Counting : SOURCE {
        void complete(uint8_t) override { reports.fetch_add(1); }
        std::atomic<int> reports{0};
    } source;
    std::atomic<bool> stop{false};
    std::atomic<int> made{0};
    const Bytes b = body("601", "race");
    std::vector<std::thread> clients;
    for (int t = 0; t < 4; ++t) {
        clients.emplace_back([&] {
            while (!stop.load()) {
                SMS* request = new SMS(b.data(), uint32_t(b.size()), &source);
                made.fetch_add(1);
                if (!sms.enqueue(request))
                    delete request;
            }
        });
    }
    // Rounds go on until the clients have really been at it (they may be
    // slow to get going on a loaded machine), within a generous bound.
    const uint64_t start = plat::monotonicMs();
    int rounds = 0;
    for (; rounds < 300 || made.load() < 2000; ++rounds) {
        sms.close();
        ASSERT_TRUE(sms.open());
        if (plat::monotonicMs() - start > 60000)
            break;
    }
    stop = true;
    for (std::thread& t : clients)
        t.join();
    sms.close();
    EXPECT_GT(made.load(), 0);
    EXPECT_EQ(source.reports.load(), made.load());
    std::printf("[figures] %d open/close rounds against 4 enqueuing threads: %d requests, "
                "each reported once\n",
                rounds, made.load());
}

// A full disk fails every append while the gateway offers the SMS again and
// again: logged once, until an append works (which is logged as archived).
TEST_F(SmsCentreTest, FailingArchiveIsLoggedOnceUntilAnAppendWorks) {
    ASSERT_TRUE(socketsStartup());
    plat::MessageQueue window;
    setNotifyWindow(window.handle());
    auto kinds = [] {
        std::vector<uint32_t> got;
        MSOCKNOTIFY record;
        while (fetchNotify(&record))
            got.push_back(record.kind);
        return got;
    };
    const Bytes report = {0x23, 1, 2, 3, 4, 5, 6, 0, 0};
    archive.close();
    for (int i = 0; i < 3; ++i)
        com.passFrame(report);
    EXPECT_EQ(kinds(), std::vector<uint32_t>{NOTIFY_ARCHIVE_FAILED});
    ASSERT_TRUE(archive.open((dir / "TGCENTR.SMS").string().c_str()));
    com.passFrame(report);
    EXPECT_EQ(com.takeSent(), std::vector<Bytes>{kAck});
    EXPECT_EQ(kinds(), std::vector<uint32_t>{NOTIFY_SMS_ARCHIVED});
    archive.close();
    com.passFrame(report);
    com.passFrame(report);
    EXPECT_EQ(kinds(), std::vector<uint32_t>{NOTIFY_ARCHIVE_FAILED});
    setNotifyWindow(nullptr);
    socketsCleanup();
}

// Every send's outcome is logged once, naming its recipient and why it was
// not sent; a received SMS names its sender.
TEST_F(SmsCentreTest, OutcomesAreLoggedWithTheNumberAndTheReason) {
    ASSERT_TRUE(socketsStartup());
    plat::MessageQueue window;
    setNotifyWindow(window.handle());
    struct Line {
        uint32_t kind, code;
        std::string text;
        bool operator==(const Line&) const = default;
    };
    auto lines = [] {
        std::vector<Line> got;
        MSOCKNOTIFY record;
        while (fetchNotify(&record))
            if (record.kind != NOTIFY_SMS_ARCHIVED)
                got.push_back({record.kind, record.code, record.text});
        return got;
    };
    RecordingSource source;
    enqueue(body("+420601", "x"), &source);
    runToSent();
    EXPECT_EQ(lines(), (std::vector<Line>{{NOTIFY_SMS_SENT, 0, "+420601"}}));

    enqueue(body("602", "never taken"), &source);
    com.passSilence(16);
    EXPECT_EQ(lines(), (std::vector<Line>{{NOTIFY_SMS_FAILED, IDS_SEND_NOT_TAKEN, "602"}}));

    enqueue(body("603", "reported not sent"), &source);
    for (int send = 0; send < 3; ++send) {
        com.passSilence();
        com.passFrame(kTaken);
        com.passSilence();
        com.passFrame(status(0));
    }
    com.passSilence();
    EXPECT_EQ(lines(), (std::vector<Line>{{NOTIFY_SMS_FAILED, IDS_SEND_NOT_SENT, "603"}}));

    enqueue(body("604", "taken, then silence"), &source);
    com.passSilence();
    com.passFrame(kTaken);
    com.passSilence(60);
    EXPECT_EQ(lines(), (std::vector<Line>{{NOTIFY_SMS_FAILED, IDS_SEND_NO_STATUS, "604"}}));

    enqueue(body("605", "line lost"), &source);
    com.passSilence();
    com.lineDown.store(1);
    com.passSilence();
    com.lineDown.store(0);
    EXPECT_EQ(lines(), (std::vector<Line>{{NOTIFY_SMS_FAILED, IDS_SEND_LINE_DOWN, "605"}}));
    EXPECT_EQ(source.results, (std::vector<uint8_t>{1, 0, 0, 0, 0}));

    for (size_t i = 0; i < SMSSERV_CENTRE::kQueueLimit; ++i)
        enqueue(body("606", "queued"), &source);
    SMS extra(body("607", "").data(), 5, &source);
    EXPECT_FALSE(sms.enqueue(&extra));
    EXPECT_EQ(lines(), (std::vector<Line>{{NOTIFY_SMS_REFUSED, IDS_SEND_QUEUE_FULL, "607"}}));
    sms.close();
    EXPECT_EQ(lines(), std::vector<Line>(SMSSERV_CENTRE::kQueueLimit,
                                         {NOTIFY_SMS_FAILED, IDS_SEND_STOPPED, "606"}));
    EXPECT_FALSE(sms.enqueue(&extra));
    EXPECT_EQ(lines(), (std::vector<Line>{{NOTIFY_SMS_REFUSED, IDS_SEND_NOT_CONNECTED, "607"}}));

    ASSERT_TRUE(sms.open());
    com.passFrame({0x23, 1, 2, 3, 4, 5, 6, '+', '4', '2', 0, 'h', 'i', 0});
    MSOCKNOTIFY record;
    ASSERT_TRUE(fetchNotify(&record));
    EXPECT_EQ(record.kind, uint32_t(NOTIFY_SMS_ARCHIVED));
    EXPECT_STREQ(record.text, "+42");
    setNotifyWindow(nullptr);
    socketsCleanup();
}

} // namespace
