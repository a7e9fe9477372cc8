// The centre's gateway line on a pseudo-terminal whose far end goes away (a
// pulled cable or USB adapter: every read fails at once) and comes back on the
// same device name, with the real 1.1 s clock.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "centre/centre_com.h"
#include "centre/log_text.h"
#include "centre/notify_kinds.h"
#include "centre/sms_archive.h"
#include "centre/sms_service_centre.h"
#include "net/msocket.h"
#include "platform/message.h"
#include "platform/sync.h"
#include "platform/system.h"
#include "serial/frame.h"
#include "tests/support/harness.h"
#include "tests/support/posix/pty_pair.h"
#include "util/cp1250.h"

namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<uint8_t>;

Bytes wire(const Bytes& payload) {
    uint8_t out[frame::kMaxEncoded];
    return Bytes(out, out + frame::encode(payload.data(), payload.size(), out));
}

// A received SMS as the gateway sends it: 0x23, time stamp, sender, text.
const Bytes kReceived = {0x23, 0x62, 0x21, 0x81, 0x21, 0x03, 0x00, '7',
                         '7',  '7',  0,    'A',  'h',  'o',  'j',  0};
const Bytes kAckWire = wire({0xA0, 0x23});

struct ResultSource : SOURCE {
    void complete(uint8_t result) override {
        value = result;
        done.set();
    }
    ResultSource() { done.create(); }
    uint8_t value = 0xFF;
    plat::Event done;
};

// Counts the reader's passes.
struct PassCounter : TGSERVICE {
    bool poll() override {
        passes.fetch_add(1);
        return false;
    }
    std::atomic<int> passes{0};
};

class LineRecoveryTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(socketsStartup());
        setNotifyWindow(queue_.handle());
        link_ = temp_.file("ttyGATEWAY");
        ASSERT_TRUE(archive_.createLock());
        ASSERT_TRUE(archive_.open(temp_.file("TGCENTR.SMS").c_str()));
        com_.portName = link_.c_str();
        sms_.com = &com_;
        sms_.archive = &archive_;
    }
    void TearDown() override {
        counter_.close();
        sms_.close();
        archive_.close();
        archive_.deleteLock();
        setNotifyWindow(nullptr);
        dropNotifies();
        socketsCleanup();
    }
    // The device name now leads to this pair's slave.
    void plugIn(tgtest::PtyPair& pty) {
        ASSERT_TRUE(pty.open()) << pty.error();
        fs::remove(link_);
        fs::create_symlink(pty.slavePath(), link_);
    }
    // Log lines until one of kind arrives (true) or waitMs passed; every line
    // seen is kept in lines_.
    bool waitForLog(uint32_t kind, uint32_t waitMs) {
        const uint64_t until = plat::monotonicMs() + waitMs;
        for (;;) {
            MSOCKNOTIFY record;
            while (fetchNotify(&record)) {
                char line[LOG_LINE_SIZE];
                formatLogLine(record, line, sizeof line);
                lines_.push_back(cp1250::toUtf8(line));
                kinds_.push_back(record.kind);
                if (record.kind == kind)
                    return true;
            }
            const uint64_t now = plat::monotonicMs();
            if (now >= until)
                return false;
            plat::QueuedMessage m;
            queue_.wait(&m, static_cast<uint32_t>(until - now));
        }
    }
    size_t countOf(uint32_t kind) const {
        return static_cast<size_t>(std::count(kinds_.begin(), kinds_.end(), kind));
    }
    // The gateway delivers an SMS; true when the centre acknowledged it.
    bool deliverAndExpectAck(tgtest::PtyPair& pty) {
        if (!pty.write(wire(kReceived)))
            return false;
        return pty.read(kAckWire.size(), 5000) == kAckWire;
    }

    tgtest::TempDir temp_;
    std::string link_;
    plat::MessageQueue queue_;
    SMS_ARCHIVE archive_;
    TGCOM_CENTRE com_;
    SMSSERV_CENTRE sms_;
    PassCounter counter_;
    std::vector<std::string> lines_;
    std::vector<uint32_t> kinds_;
};

TEST_F(LineRecoveryTest, LostLineIsLoggedOnceFailsSendsAndIsReopenedWhenTheDeviceReturns) {
    tgtest::PtyPair first;
    plugIn(first);
    ASSERT_TRUE(sms_.open());
    counter_.com = &com_;
    ASSERT_TRUE(counter_.open());
    ASSERT_TRUE(deliverAndExpectAck(first));
    ASSERT_TRUE(waitForLog(NOTIFY_SMS_ARCHIVED, 5000));
    EXPECT_EQ(lines_.back(), "Přijata SMS od 777, uložena do archivu (SMS v archivu : 1)");

    // Unplugged: the device node goes too.
    first.closeMaster();
    first.closeSlave();
    fs::remove(link_);
    ASSERT_TRUE(waitForLog(NOTIFY_LINE_LOST, 10000));
    EXPECT_EQ(lines_.back(), "Spojení s TG 500 ztraceno : Input/output error");

    // A send while the line is down is answered as failed, without three
    // sends' worth of waiting.
    ResultSource source;
    const uint8_t body[] = {'1', 0, 'x', 0};
    ASSERT_TRUE(sms_.enqueue(new SMS(body, sizeof body, &source)));
    ASSERT_TRUE(source.done.wait(5000));
    EXPECT_EQ(source.value, 0);
    ASSERT_TRUE(waitForLog(NOTIFY_SMS_FAILED, 5000));
    EXPECT_EQ(lines_.back(), "SMS na 1 nebyla odeslána : spojení s TG 500 je přerušeno");

    // The reader does not spin on the dead line: one pass per 1.1 s at most.
    const int passesBefore = counter_.passes.load();
    const uint64_t before = plat::monotonicMs();
    EXPECT_FALSE(waitForLog(NOTIFY_LINE_BACK, 3300));
    const uint64_t took = plat::monotonicMs() - before;
    EXPECT_LE(counter_.passes.load() - passesBefore, static_cast<int>(took / 1100) + 1);
    EXPECT_EQ(countOf(NOTIFY_LINE_LOST), 1u);

    // Back on the same name (a new pty behind it).
    tgtest::PtyPair second;
    plugIn(second);
    ASSERT_TRUE(waitForLog(NOTIFY_LINE_BACK, 15000));
    EXPECT_EQ(lines_.back(), "Spojení s TG 500 obnoveno");
    EXPECT_TRUE(deliverAndExpectAck(second));
    EXPECT_EQ(countOf(NOTIFY_LINE_LOST), 1u);
}

} // namespace
