// The administrator's store and transfer, each against a baseline measured in
// the same run (a timed main; medians of repeated runs):
//   delete     SMSSTORE::remove of record 0 and of the middle record, in stores
//              of 1k, 10k and 100k records, against the bytes that must move
//              (the headers behind the record) read and overwritten in an
//              existing file plus one flush;
//   window     SMSCACHE::fillWindow of the last 40 rows of a 100k store, against
//              the 40 bare record reads it needs;
//   transfer   queue to TX_SENT on the direct link with the paced simulator,
//              against the SMS service's own time for the same send.
// Files go to $TG_BENCH_DIR, else the system's temporary directory; the
// figures only mean something on a real disk (not tmpfs).
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <tuple>
#include <vector>

#include "platform/file.h"
#include "platform/message.h"
#include "platform/system.h"
#include "serial/sms_service_admin.h"
#include "serial/tgcom.h"
#include "smsadmin/smscache.h"
#include "tests/support/posix/sim_process.h"

namespace {

namespace fs = std::filesystem;

std::string benchFolder() {
    const char* dir = std::getenv("TG_BENCH_DIR");
    fs::path base = dir && *dir ? fs::path(dir) : fs::temp_directory_path();
    fs::path f = base / ("tg_bench_sms_" + std::to_string(::getpid()));
    fs::create_directories(f);
    return f.string() + "/";
}

double nowMs() {
    return static_cast<double>(std::chrono::duration_cast<std::chrono::microseconds>(
                                   std::chrono::steady_clock::now().time_since_epoch())
                                   .count()) /
           1000.0;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

// A sent store of n records (numbers of 9, texts of 40..80 characters),
// written plainly and synced once.
void makeStore(const std::string& folder, uint32_t n) {
    std::ofstream hdr(folder + TX_HEADER_FILE, std::ios::binary | std::ios::trunc);
    std::ofstream txt(folder + TX_TEXT_FILE, std::ios::binary | std::ios::trunc);
    uint32_t offset = 0;
    for (uint32_t i = 0; i < n; ++i) {
        std::string number = std::to_string(600000000 + i);
        std::string text(40 + i % 41, char('a' + i % 26));
        SMSHDR h;
        h.status = TX_SENT;
        h.textOffset = offset;
        h.numberLength = uint32_t(number.size() + 1);
        h.textLength = uint32_t(text.size() + 1);
        uint8_t b[SMSHDR_SIZE];
        h.toBytes(b);
        hdr.write(reinterpret_cast<const char*>(b), SMSHDR_SIZE);
        txt.write(number.c_str(), std::streamsize(number.size() + 1));
        txt.write(text.c_str(), std::streamsize(text.size() + 1));
        offset += h.numberLength + h.textLength;
    }
    hdr.close();
    txt.close();
    for (const char* f : {TX_HEADER_FILE, TX_TEXT_FILE, RX_HEADER_FILE, RX_TEXT_FILE}) {
        plat::File file;
        plat::FileOptions o;
        o.write = true;
        o.disposition = plat::Disposition::OpenAlways;
        file.open((folder + f).c_str(), o);
        file.flush();
    }
}

// The floor of a delete: the bytes that must move (the header records behind
// the deleted one; the text stays where it is) read once and overwritten, in
// a scratch file that already holds that many bytes, plus one flush.
double moveFloor(plat::File& header, uint64_t at, uint64_t bytes, plat::File& scratch) {
    std::vector<uint8_t> block(static_cast<size_t>(bytes));
    double start = nowMs();
    size_t got = 0, written = 0;
    header.readAt(at, block.data(), block.size(), &got);
    scratch.seek(0, plat::Seek::Begin);
    scratch.write(block.data(), got, &written);
    scratch.flush();
    return nowMs() - start;
}

struct Spread {
    double median, low, high; // median and the quartiles
};

Spread spreadOf(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    if (v.empty())
        return {0, 0, 0};
    return {v[v.size() / 2], v[v.size() / 4], v[(v.size() * 3) / 4]};
}

void benchDelete(const std::string& folder) {
    std::printf("delete: SMSSTORE::remove against its floor = the moved bytes (the header "
                "records behind the deleted one) read and overwritten in an existing file, "
                "plus one flush\n");
    std::printf("delete: records position moved-bytes | delete ms median [quartiles] | floor ms "
                "median [quartiles] | ratio of medians\n");
    for (uint32_t n : {1000u, 10000u, 100000u}) {
        makeStore(folder, n);
        SMSSTORE store;
        if (!store.open(folder, TX_HEADER_FILE, TX_TEXT_FILE, TX_JOURNAL_FILE)) {
            std::printf("cannot open the store in %s\n", folder.c_str());
            return;
        }
        // The scratch file holds the largest move once, synced: every floor
        // overwrites blocks it already has.
        plat::File scratch;
        plat::FileOptions rw;
        rw.write = true;
        rw.disposition = plat::Disposition::CreateAlways;
        scratch.open((folder + "scratch.bin").c_str(), rw);
        {
            std::vector<uint8_t> zeros(size_t(n) * SMSHDR_SIZE);
            size_t written = 0;
            scratch.write(zeros.data(), zeros.size(), &written);
            scratch.flush();
        }
        plat::File header;
        plat::FileOptions ro;
        ro.shared = true; // the store under test has the file open
        header.open((folder + TX_HEADER_FILE).c_str(), ro);
        const int runs = n >= 100000 ? 15 : n >= 10000 ? 31 : 61;
        for (const char* where : {"first", "middle"}) {
            std::vector<double> del, floor;
            uint64_t moved = 0;
            for (int r = 0; r < runs; ++r) {
                uint32_t count = store.count();
                uint32_t index = where[0] == 'f' ? 0 : count / 2;
                moved = uint64_t(count - 1 - index) * SMSHDR_SIZE;
                floor.push_back(
                    moveFloor(header, uint64_t(index + 1) * SMSHDR_SIZE, moved, scratch));
                double start = nowMs();
                if (!store.remove(index)) {
                    std::printf("delete failed\n");
                    return;
                }
                del.push_back(nowMs() - start);
            }
            Spread d = spreadOf(del), f = spreadOf(floor);
            std::printf("delete: %6u %-6s %8llu | %8.3f [%7.3f %7.3f] | %8.3f [%7.3f %7.3f] | "
                        "%5.2f\n",
                        n, where, static_cast<unsigned long long>(moved), d.median, d.low, d.high,
                        f.median, f.low, f.high, f.median > 0 ? d.median / f.median : 0);
        }
        store.close();
        scratch.close();
    }
    fs::remove(folder + "scratch.bin");
}

void benchWindow(const std::string& folder) {
    const uint32_t n = 100000;
    makeStore(folder, n);
    SMSCACHE cache;
    cache.storeFolder = folder;
    if (!cache.openStore())
        return;
    std::vector<double> fill, bare;
    for (int r = 0; r < 50; ++r) {
        cache.freeWindow();
        double start = nowMs();
        cache.fillWindow(n - 40, n - 1);
        fill.push_back(nowMs() - start);
        start = nowMs();
        uint8_t status, time[6];
        char number[SMS_STRING_SIZE], text[SMS_STRING_SIZE];
        for (uint32_t i = n - 40; i < n; ++i)
            cache.readSent(i, &status, time, number, text);
        bare.push_back(nowMs() - start);
    }
    double f = median(fill), b = median(bare);
    std::printf("window: fillWindow 40 of %u: %.3f ms, 40 bare reads: %.3f ms, ratio %.2f\n", n, f,
                b, b > 0 ? f / b : 0);
    cache.freeWindow();
    cache.closeStore();
}

bool waitNote(plat::MessageQueue& q, uint32_t code, uint32_t limitMs) {
    double until = nowMs() + limitMs;
    plat::QueuedMessage m;
    while (nowMs() < until)
        if (q.wait(&m, 500) && m.wParam == code)
            return true;
    return false;
}

void benchTransfer(const std::string& folder) {
    tgtest::SimProcess sim;
    tgtest::SimProcess::Options paced;
    paced.pace = true;
    if (!sim.start(paced)) {
        std::printf("transfer: no simulator: %s\n", sim.error().c_str());
        return;
    }
    const uint8_t body[] = {'6', '0', '2', '1', '2', '3', 0, 'A', 'h', 'o', 'j', 0};
    std::vector<double> service, transfer;
    {
        TGCOM com;
        com.portName = sim.slavePath().c_str();
        SMSSERV_ADMIN sms;
        plat::Event event;
        event.create();
        sms.com = &com;
        sms.event = &event;
        sms.open();
        for (int r = 0; r < 3; ++r) {
            double start = nowMs();
            sms.handOver(body, sizeof body);
            while (sms.txDone == 0 && nowMs() - start < 60000)
                event.wait(500);
            service.push_back(nowMs() - start);
        }
        sms.close();
    }
    for (const char* f : {TX_HEADER_FILE, TX_TEXT_FILE})
        fs::remove(folder + f);
    {
        TGCOM com;
        com.portName = sim.slavePath().c_str();
        SMSSERV_ADMIN sms;
        sms.com = &com;
        plat::MessageQueue q;
        SMSADM adm;
        adm.smsService = &sms;
        adm.storeFolder = folder;
        adm.notifyWindow = q.handle();
        adm.connectionMode = LINK_DIRECT;
        adm.startTransfer();
        waitNote(q, SN_LINK, 10000);
        for (int r = 0; r < 3; ++r) {
            char n[SMS_STRING_SIZE] = "602123", t[SMS_STRING_SIZE] = "Ahoj";
            double start = nowMs();
            adm.addSent(n, t);
            adm.wakeTransfer();
            waitNote(q, SN_FINISHED, 60000);
            transfer.push_back(nowMs() - start);
        }
        adm.stopTransfer();
        adm.waitTransferEnd(30000);
    }
    double s = median(service), t = median(transfer);
    std::printf("transfer: queue to TX_SENT %.0f ms, SMS service alone %.0f ms, ratio %.3f\n", t, s,
                s > 0 ? t / s : 0);
}

} // namespace

// With arguments, only the named parts run (delete, window, transfer).
int main(int argc, char** argv) {
    auto wanted = [&](const char* part) {
        if (argc < 2)
            return true;
        for (int i = 1; i < argc; ++i)
            if (std::strcmp(argv[i], part) == 0)
                return true;
        return false;
    };
    std::string folder = benchFolder();
    if (wanted("delete"))
        benchDelete(folder);
    if (wanted("window"))
        benchWindow(folder);
    if (wanted("transfer"))
        benchTransfer(folder);
    fs::remove_all(folder);
    return 0;
}
