// The administrator's store and transfer, each against a baseline measured in
// the same run (a timed main; medians of repeated runs):
//   delete     SMSSTORE::remove of record 0 and of the middle record, in stores
//              of 1k, 10k and 100k records, against the bytes that must move
//              (the headers behind the record) read and overwritten in an
//              existing file plus one flush;
//   list       `tgsms list sent` of a 100k store (output to /dev/null), against
//              `cat` of the store's two files to /dev/null, each a whole process;
//   window     SMSCACHE::fillWindow of the last 40 rows of a 100k store, against
//              two raw preads of exactly the bytes those rows need (their
//              headers, then the span of text their offsets reference);
//   transfer   queue to TX_SENT on the direct link with the paced simulator,
//              against the SMS service's own time for the same send.
// Files go to $TG_BENCH_DIR, else the system's temporary directory; the
// figures only mean something on a real disk (not tmpfs).
#include <fcntl.h>
#include <sys/wait.h>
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
#include "tests/bench/bench_support.h"
#include "tests/support/posix/sim_process.h"

namespace {

namespace fs = std::filesystem;
using bench::median;
using bench::nowMs;

// "median (lowest..highest)" of a series, in the unit it was measured in.
std::string spread(const std::vector<double>& v, const char* format = "%.3f") {
    if (v.empty())
        return "-";
    auto [low, high] = std::minmax_element(v.begin(), v.end());
    char m[32], l[32], h[32], out[112];
    std::snprintf(m, sizeof m, format, median(v));
    std::snprintf(l, sizeof l, format, *low);
    std::snprintf(h, sizeof h, format, *high);
    std::snprintf(out, sizeof out, "%s (%s..%s)", m, l, h);
    return out;
}

// A sent store of n records, synced once.
void makeStore(const std::string& folder, uint32_t n) {
    bench::makeStore(folder, n);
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

// Runs program with args in folder, standard output to /dev/null; wall ms,
// or -1 when it did not exit with 0.
double runMs(const char* program, const std::vector<std::string>& args, const std::string& folder) {
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program));
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    const double start = nowMs();
    pid_t pid = ::fork();
    if (pid == 0) {
        int null = ::open("/dev/null", O_WRONLY);
        if (null < 0 || ::dup2(null, 1) < 0 || ::chdir(folder.c_str()) != 0)
            ::_exit(126);
        ::execvp(program, argv.data());
        ::_exit(127);
    }
    int status = 0;
    if (pid < 0 || ::waitpid(pid, &status, 0) != pid)
        return -1;
    const double ms = nowMs() - start;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? ms : -1;
}

void benchList(const std::string& folder) {
    const uint32_t n = 100000;
    makeStore(folder, n);
    std::vector<double> list, cat;
    for (int r = 0; r < 21; ++r) {
        // Alternated, so a drift of the machine's load moves both alike.
        double c = runMs("cat", {TX_HEADER_FILE, TX_TEXT_FILE}, folder);
        double l = runMs(TG_TGSMS_PATH, {"list", "sent"}, folder);
        if (c < 0 || l < 0) {
            std::printf("list: a run failed (cat %.1f, tgsms %.1f)\n", c, l);
            return;
        }
        cat.push_back(c);
        list.push_back(l);
    }
    std::vector<double> ratio;
    for (size_t i = 0; i < list.size(); ++i)
        ratio.push_back(list[i] / cat[i]);
    std::printf("list: tgsms list sent of %u records, ms: %s; floor = cat of TXHDR.SMS and "
                "TXTXT.SMS to /dev/null, ms: %s; ratio per run %s\n",
                n, spread(list).c_str(), spread(cat).c_str(), spread(ratio, "%.2f").c_str());
}

// The floor of a window: its headers in one pread, then in one more the text
// from the first string its rows reference to the end of the last.
double rawWindowReads(int hdr, int txt, uint32_t first, uint32_t rows) {
    static std::vector<uint8_t> headers, text(64 * 1024);
    headers.resize(size_t(rows) * SMSHDR_SIZE);
    double start = nowMs();
    bool ok = ::pread(hdr, headers.data(), headers.size(), off_t(first) * SMSHDR_SIZE) ==
              ssize_t(headers.size());
    SMSHDR a = SMSHDR::fromBytes(headers.data());
    SMSHDR z = SMSHDR::fromBytes(headers.data() + headers.size() - SMSHDR_SIZE);
    size_t span = size_t(z.textOffset + z.numberLength + z.textLength - a.textOffset);
    ok =
        ok && span <= text.size() && ::pread(txt, text.data(), span, a.textOffset) == ssize_t(span);
    double ms = nowMs() - start;
    return ok ? ms : -1;
}

void benchWindow(const std::string& folder) {
    const uint32_t n = 100000;
    makeStore(folder, n);
    SMSCACHE cache;
    cache.storeFolder = folder;
    if (!cache.openStore())
        return;
    const int hdr = ::open((folder + TX_HEADER_FILE).c_str(), O_RDONLY);
    const int txt = ::open((folder + TX_TEXT_FILE).c_str(), O_RDONLY);
    constexpr int kEach = 200; // per sample, for the clock's resolution
    std::vector<double> fill, bare, ratio;
    for (int r = 0; r < 31; ++r) {
        double start = nowMs();
        for (int i = 0; i < kEach; ++i) {
            cache.freeWindow();
            cache.fillWindow(n - 40, n - 1);
        }
        double f = (nowMs() - start) / kEach;
        double b = 0;
        for (int i = 0; i < kEach; ++i)
            b += rawWindowReads(hdr, txt, n - 40, 40);
        b /= kEach;
        if (r == 0 || b <= 0)
            continue; // the first round warms the caches
        fill.push_back(f * 1000);
        bare.push_back(b * 1000);
        ratio.push_back(f / b);
    }
    std::printf("window: fillWindow of the last 40 of %u rows, us: %s; floor = 2 raw preads of "
                "exactly the bytes the rows need (headers, then their text span), us: %s; "
                "ratio per sample of %d %s\n",
                n, spread(fill, "%.2f").c_str(), spread(bare, "%.2f").c_str(), kEach,
                spread(ratio, "%.2f").c_str());
    ::close(hdr);
    ::close(txt);
    cache.freeWindow();
    cache.closeStore();
}

// Messages with another code are taken off the queue and dropped, so waits must follow the order
// in which the codes arrive. Waiting in slices of 500 ms can overrun the limit by about one slice.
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
    // Number and text as two zero-terminated strings, 7 + 5 bytes; the same message the second
    // half queues through addSent.
    const uint8_t body[] = {'6', '0', '2', '1', '2', '3', 0, 'A', 'h', 'o', 'j', 0};
    std::vector<double> service, transfer;
    {
        // The scope ends this service and its port object before the second half sets up its own
        // pair on the same simulator port.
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
            // The loop tests txDone itself, so a wake for some other reason only leads to another
            // wait, and 60 seconds bound the round.
            while (sms.txDone == 0 && nowMs() - start < 60000)
                event.wait(500);
            service.push_back(nowMs() - start);
        }
        sms.close();
    }
    // The earlier parts can leave up to 100000 sent records here; the transfer should start with
    // an empty store. Removing a file that does not exist is no error, as when this part runs
    // alone.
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
        // Bringing the link up is waited for here so that it does not count towards the first
        // send.
        waitNote(q, SN_LINK, 10000);
        for (int r = 0; r < 3; ++r) {
            char n[SMS_STRING_SIZE] = "602123", t[SMS_STRING_SIZE] = "Ahoj";
            double start = nowMs();
            // The record is stored before the transfer is woken, so it is there to be found.
            // Storing it is part of the measured time.
            adm.addSent(n, t);
            adm.wakeTransfer();
            waitNote(q, SN_FINISHED, 60000);
            transfer.push_back(nowMs() - start);
        }
        // The transfer works with sms, com and the queue through pointers and a handle, so it is
        // told to stop and waited for before the scope destroys them.
        adm.stopTransfer();
        adm.waitTransferEnd(30000);
    }
    double s = median(service), t = median(transfer);
    std::printf("transfer: queue to TX_SENT %.0f ms, SMS service alone %.0f ms, ratio %.3f\n", t, s,
                s > 0 ? t / s : 0);
}

} // namespace

// With arguments, only the named parts run (delete, list, window, transfer).
int main(int argc, char** argv) {
    auto wanted = [&](const char* part) {
        if (argc < 2)
            return true;
        for (int i = 1; i < argc; ++i)
            if (std::strcmp(argv[i], part) == 0)
                return true;
        return false;
    };
    std::string folder = bench::benchFolder("tg_bench_sms");
    if (wanted("delete"))
        benchDelete(folder);
    if (wanted("list"))
        benchList(folder);
    if (wanted("window"))
        benchWindow(folder);
    if (wanted("transfer"))
        benchTransfer(folder);
    fs::remove_all(folder);
    return 0;
}
