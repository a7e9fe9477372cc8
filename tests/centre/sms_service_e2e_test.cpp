// The centre form end to end: a real connection on the simulated gateway's
// line with the real clock, the real archive in a directory of its own.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "centre/sms_archive.h"
#include "centre/sms_service_centre.h"
#include "platform/sync.h"
#include "platform/system.h"
#include "serial/tgcom.h"
#include "tests/serial/sim_link.h"
#include "tests/serial/sim_util.h"
#include "tests/support/wait.h"

namespace {

using Bytes = std::vector<uint8_t>;

// A client connection's side: counts reports and wakes the test.
struct CountingSource : SOURCE {
    // Called by the service when a request ends. The result is stored before the count goes up, so
    // whoever sees calls above 0 also reads the matching result. The event is set last, so a woken
    // test finds both in place.
    void complete(uint8_t result) override {
        last = result;
        calls.fetch_add(1);
        if (done != nullptr)
            done->set();
    }
    std::atomic<int> calls{0};
    // 0xFF is neither of the results 0 and 1, so a source that has not reported cannot be mistaken
    // for a failed or a sent one.
    std::atomic<uint8_t> last{0xFF};
    plat::Event* done = nullptr;
};

// Wires the service to a real connection and archive but opens neither the service nor the
// archive, because the first test needs the service running while there is no open archive to
// append to.
class SmsCentreE2e : public ::testing::Test {
protected:
    void SetUp() override {
        const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
        dir = std::filesystem::path(TG_BINARY_DIR) / "tmp" /
              (std::string("sms_centre_e2e_") + info->name());
        // Clears what an interrupted earlier run may have left, since an old archive would upset
        // the record counts.
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
        ASSERT_TRUE(sim.start()) << sim.error();
        ASSERT_TRUE(done.create());
        ASSERT_TRUE(archive.createLock());
        com.portName = sim.portName().c_str();
        sms.com = &com;
        sms.archive = &archive;
    }
    void TearDown() override {
        // The service goes first: it uses the archive, and closing it ends the requests still
        // pending.
        sms.close();
        archive.close();
        archive.deleteLock();
        std::filesystem::remove_all(dir);
    }
    bool openArchive() { return archive.open((dir / "TGCENTR.SMS").string().c_str()); }
    // Each look asks the simulator, so it looks every 100 ms.
    template <class Pred> static bool waitFor(Pred pred, uint32_t limitMs) {
        return tgtest::waitUntil(pred, limitMs, 100);
    }

    std::filesystem::path dir;
    SimLink sim;
    plat::Event done;
    SMS_ARCHIVE archive;
    TGCOM com;
    // Declared last and so destroyed first, while the connection and the archive it points to
    // still exist.
    SMSSERV_CENTRE sms;
};

TEST_F(SmsCentreE2e, ReceivedSmsIsArchivedAndOnlyThenAcknowledged) {
    ASSERT_TRUE(sim.command("repeat 1000"));
    ASSERT_TRUE(sim.command("sms --time 240517123456 777111222 Ahoj"));
    // With no archive to take it, the report goes unacknowledged and repeats.
    ASSERT_TRUE(sms.open());
    ASSERT_TRUE(waitFor(
        [&] {
            std::vector<std::string> outbox = simutil::answer(sim, "outbox");
            // rfind with position 0 is a prefix test; the rest of the line may vary.
            return outbox.size() == 1 && outbox[0].rfind("report 0 3 ", 0) == 0;
        },
        30000));
    // 0xA0 0x23 is the acknowledgement of a received SMS, and none may have gone out yet.
    EXPECT_EQ(simutil::framesWithPayload(sim, {0xA0, 0x23}), 0);
    sms.close();

    ASSERT_TRUE(openArchive());
    ASSERT_TRUE(sms.open());
    // The simulator drops the report from its outbox once it is acknowledged, so an empty outbox
    // shows that the repeat got through.
    ASSERT_TRUE(waitFor([&] { return simutil::answer(sim, "outbox").empty(); }, 30000));
    EXPECT_EQ(simutil::framesWithPayload(sim, {0xA0, 0x23}), 1);
    ASSERT_EQ(archive.count(), 1u);
    uint8_t record[SMS_RECORD_SIZE];
    ASSERT_TRUE(archive.read(0, record));
    // The mark takes the place of the frame's first byte, 0x23. The time follows with the two
    // digits of each pair swapped: 24 05 17 12 34 56 becomes 42 50 71 21 43 65.
    Bytes expected = {MARK_SET, 0x42, 0x50, 0x71, 0x21, 0x43, 0x65};
    // The number and the text are each stored with their terminating zero, hence strlen + 1.
    for (const char* s : {"777111222", "Ahoj"})
        expected.insert(expected.end(), s, s + std::strlen(s) + 1);
    EXPECT_EQ(Bytes(record, record + expected.size()), expected);
}

TEST_F(SmsCentreE2e, UnderFaultsEveryRequestFinishesOnceConsistentlyWithTheGateway) {
    ASSERT_TRUE(openArchive());
    // The seed comes first, so the random faults set after it follow from a fixed start.
    for (const char* c :
         {"seed 1234", "status-each 1 3", "drop-reply 0.3", "garble sum 0.15", "noise 0.2"})
        ASSERT_TRUE(sim.command(c)) << c;
    ASSERT_TRUE(sms.open());
    constexpr int kRequests = 4;
    CountingSource sources[kRequests];
    std::vector<Bytes> bodies;
    for (int i = 0; i < kRequests; ++i) {
        std::string text = "e2e-" + std::to_string(i);
        // Numbers 60200 to 60203, each ended by a zero. With the text they make every body
        // different, so the frames of one request can be counted apart from the others.
        Bytes b = {'6', '0', '2', '0', static_cast<uint8_t>('0' + i), 0};
        b.insert(b.end(), text.begin(), text.end());
        b.push_back(0);
        bodies.push_back(b);
        sources[i].done = &done;
        // Once enqueued, the request belongs to the service and is not deleted here.
        SMS* request = new SMS(b.data(), static_cast<uint32_t>(b.size()), &sources[i]);
        ASSERT_TRUE(sms.enqueue(request));
    }
    // Counts the sources that have reported, not the reports, so a second report from one request
    // cannot hide a missing one from another.
    auto finished = [&] {
        int n = 0;
        for (const CountingSource& s : sources)
            n += s.calls > 0 ? 1 : 0;
        return n;
    };
    uint64_t start = plat::monotonicMs();
    // Several reports may fall into a single wake-up of the shared event, so the count is taken
    // afresh each time round. The wait of at most a second also keeps the overall limit of 200
    // seconds in force when no report comes.
    while (finished() < kRequests && plat::monotonicMs() - start < 200000)
        done.wait(1000);
    ASSERT_EQ(finished(), kRequests);
    // Closing before the checks means that a second report made while the service shuts down would
    // also be counted.
    sms.close(); // nothing left to report

    std::vector<std::string> taken = simutil::answer(sim, "taken");
    for (int i = 0; i < kRequests; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(sources[i].calls, 1);
        Bytes send = {0x22};
        send.insert(send.end(), bodies[i].begin(), bodies[i].end());
        // The expected payload is 0x22 followed by the body, so repeats of the same request are
        // counted together.
        int sends = simutil::framesWithPayload(sim, send);
        EXPECT_GE(sends, 1);
        EXPECT_LE(sends, 3);
        if (sources[i].last == 1) {
            // Sent: the gateway took it.
            std::string text = "e2e-" + std::to_string(i);
            bool seen = false;
            for (const std::string& t : taken)
                seen = seen || t.find(text) != std::string::npos;
            // A reported success must be matched by the gateway's own list, where the request is
            // recognised by its unique text.
            EXPECT_TRUE(seen);
        } else {
            // Failed: only after three sends (the gateway never reports 0 here).
            EXPECT_EQ(sources[i].last, 0);
            EXPECT_EQ(sends, 3);
        }
    }
}

} // namespace
