// The message store under a power-loss fault model: a script of deletes,
// adds, status changes and a reclaim runs with the disk "crashing" at each of
// its changes in turn; every state the disk may then be found in (unflushed
// writes kept in any prefix per file, the next one torn) is opened and must be
// the store as it was before the operation in flight or after it, record for
// record: each record one that existed, the count n or n - 1 for a delete,
// nothing deleted or sent coming back, no status change reverted.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <tuple>
#include <vector>

#include "smsadmin/store.h"
#include "tests/smsadmin/store_util.h"
#include "tests/support/harness.h"
#include "tests/support/power_loss.h"

namespace {

using storetest::Bytes;
using storetest::readFile;
using storetest::writeFile;

const uint8_t kTime[6] = {0x42, 0x10, 0x50, 0x90, 0x70, 0x30};

using Record = std::tuple<int, std::string, std::string>;
using State = std::vector<Record>;

std::string textFor(uint32_t id) {
    return std::to_string(id) + ":" + std::string(20 + (id * 37) % 90, char('a' + id % 26));
}

bool addRecord(SMSSTORE& s, uint32_t id, uint8_t status, const std::string& text) {
    std::string n = std::to_string(1000 + id);
    return s.add(status, kTime, reinterpret_cast<const uint8_t*>(n.c_str()), uint32_t(n.size() + 1),
                 reinterpret_cast<const uint8_t*>(text.c_str()), uint32_t(text.size() + 1));
}

bool setStatus(SMSSTORE& s, uint32_t index, uint8_t status) {
    SMSHDR h;
    if (!s.readHeader(index, &h))
        return false;
    h.status = status;
    return s.writeHeader(index, h);
}

State stateOf(SMSSTORE& s) {
    State out;
    for (uint32_t i = 0; i < s.count(); ++i) {
        uint8_t status, time[6];
        char n[512], t[512];
        if (!s.read(i, &status, time, n, t))
            return {{-1, "unreadable", std::to_string(i)}};
        out.emplace_back(status, n, t);
    }
    return out;
}

class StoreCrashTest : public ::testing::Test {
protected:
    void SetUp() override {
        folder = dir.path() + "/";
        SMSSTORE s;
        ASSERT_TRUE(s.open(folder, TX_HEADER_FILE, TX_TEXT_FILE, TX_JOURNAL_FILE));
        for (uint32_t id = 0; id < 14; ++id)
            ASSERT_TRUE(addRecord(s, id, id % 2 ? TX_SENT : TX_QUEUED, textFor(id)));
        s.close();
        std::filesystem::remove(folder + TX_JOURNAL_FILE);
        header = readFile(folder + TX_HEADER_FILE);
        text = readFile(folder + TX_TEXT_FILE);
    }
    void TearDown() override { FileJournal::limitStepBytesForTests(0); }
    void restore() {
        std::filesystem::remove(folder + TX_JOURNAL_FILE);
        writeFile(folder + TX_HEADER_FILE, header);
        writeFile(folder + TX_TEXT_FILE, text);
    }
    bool openStore(SMSSTORE& s) {
        return s.open(folder, TX_HEADER_FILE, TX_TEXT_FILE, TX_JOURNAL_FILE);
    }

    // Runs the script with the crash at change `crashAt` (-1: none); fills
    // the state before each operation and the change at which it began.
    void run(tgtest::PowerLossDisk& disk, int64_t crashAt, std::vector<State>* states,
             std::vector<int64_t>* starts) {
        restore();
        disk.start(crashAt);
        SMSSTORE s;
        ASSERT_TRUE(openStore(s));
        const std::vector<std::function<bool(SMSSTORE&)>> script = {
            [](SMSSTORE& x) { return x.remove(7); }, // a middle record
            [](SMSSTORE& x) { return setStatus(x, 2, TX_SENT); },
            // As long as the deleted record: the file sizes of before the delete.
            [](SMSSTORE& x) { return addRecord(x, 50, TX_QUEUED, textFor(7)); },
            [](SMSSTORE& x) { return x.remove(0); },
            [](SMSSTORE& x) { return setStatus(x, 0, TX_FAILED); },
            [](SMSSTORE& x) { return x.remove(x.count() - 1); }, // the newest
            [](SMSSTORE& x) { return addRecord(x, 51, TX_QUEUED, textFor(51)); },
            [](SMSSTORE& x) { return x.reclaimText(true); },
            [](SMSSTORE& x) { return setStatus(x, 4, TX_SENDING); },
            [](SMSSTORE& x) { return x.remove(1); }, // in several steps
            [](SMSSTORE& x) { return addRecord(x, 52, TX_QUEUED, textFor(52)); },
            [](SMSSTORE& x) { return x.removeAll(); },
            [](SMSSTORE& x) { return addRecord(x, 53, TX_QUEUED, textFor(53)); },
        };
        for (const auto& op : script) {
            if (states != nullptr) // reads pass no seam
                states->push_back(stateOf(s));
            if (starts != nullptr)
                starts->push_back(disk.changes());
            bool ok = op(s);
            if (crashAt < 0) {
                EXPECT_TRUE(ok) << starts->size() - 1;
            }
        }
        if (states != nullptr)
            states->push_back(stateOf(s));
        s.close();
        disk.stop();
    }

    tgtest::TempDir dir;
    std::string folder;
    Bytes header, text;
};

TEST_F(StoreCrashTest, EveryCrashPointLeavesTheStoreBeforeOrAfterTheOperation) {
    FileJournal::limitStepBytesForTests(3 * SMSHDR_SIZE);
    // The states and change numbers, from a run without a crash.
    std::vector<State> states;
    std::vector<int64_t> starts;
    int64_t total = 0;
    {
        tgtest::PowerLossDisk probe;
        run(probe, -1, &states, &starts);
        total = probe.changes();
    }
    ASSERT_GT(total, 40);
    int trials = 0, before = 0, after = 0;
    for (int64_t crashAt = 0; crashAt <= total; ++crashAt) { // total: a power cut after it all
        size_t op = 0;
        while (op + 1 < starts.size() && starts[op + 1] <= crashAt)
            ++op;
        tgtest::PowerLossDisk disk;
        run(disk, crashAt, nullptr, nullptr);
        ASSERT_EQ(disk.crashed(), crashAt < total);
        const size_t variants = disk.variants(12);
        for (size_t v = 0; v < variants; ++v) {
            SCOPED_TRACE(testing::Message() << "crash at change " << crashAt << " (operation " << op
                                            << "), disk state " << v);
            disk.materialize(v);
            SMSSTORE s;
            ASSERT_TRUE(openStore(s));
            State now = stateOf(s);
            s.close();
            ++trials;
            before += now == states[op];
            after += now == states[op + 1];
            ASSERT_TRUE(now == states[op] || now == states[op + 1])
                << now.size() << " records; before " << states[op].size() << ", after "
                << states[op + 1].size();
        }
    }
    std::printf("power-loss trials: %lld crash points, %d disk states: %d as before the "
                "operation, %d as after\n",
                static_cast<long long>(total), trials, before, after);
    EXPECT_GT(after, 0);
    EXPECT_GT(before, 0);
}

} // namespace
