// A whole configuration write and a whole read through the transfer (TRAN)
// with the paced simulator, against the wire time of the same frames at 9600
// baud, 8N1 (10 bits a byte, 960 bytes/s). A pseudo-terminal delivers the PC's
// requests at once, so the simulator also answers each request no earlier than
// its own wire time (--pace-rx): both directions then take line time.
// A timed main: prints the figures and the ratios; asserts nothing.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "config/tran.h"
#include "platform/message.h"
#include "platform/system.h"
#include "serial/frame.h"
#include "tests/support/posix/sim_process.h"

namespace {

constexpr int kRounds = 5;
constexpr double kBytesPerSecond = 960.0;

size_t wireBytes(const std::vector<uint8_t>& payload) {
    uint8_t wire[frame::kMaxEncoded];
    return frame::encode(payload.data(), payload.size(), wire);
}

struct Wire {
    size_t toGateway = 0, fromGateway = 0;
    double seconds() const { return double(toGateway + fromGateway) / kBytesPerSecond; }
    double fromSeconds() const { return double(fromGateway) / kBytesPerSecond; }
};

Wire wireOf(const CFGREC& rec, bool write, const std::vector<uint8_t>& identReply) {
    Wire w;
    if (!write) {
        w.toGateway += wireBytes({CMD_IDENTIFY});
        w.fromGateway += wireBytes(identReply);
    }
    for (size_t at = 0; at < CFGREC_SIZE; at += 128) {
        const size_t n = std::min<size_t>(128, CFGREC_SIZE - at);
        std::vector<uint8_t> req = {write ? CMD_WRITE_BLOCK : CMD_READ_BLOCK, uint8_t(at & 0xFF),
                                    uint8_t(at >> 8), uint8_t(n)};
        std::vector<uint8_t> rep = {TRAN_ACK, req[0]};
        (write ? req : rep)
            .insert((write ? req : rep).end(), rec.bytes() + at, rec.bytes() + at + n);
        w.toGateway += wireBytes(req);
        w.fromGateway += wireBytes(rep);
    }
    return w;
}

// One whole transfer; milliseconds, or -1 when it did not complete.
double timed(TRAN& tran, plat::MessageQueue& queue, bool write) {
    const uint64_t start = plat::monotonicMs();
    tran.beginTransfer(write);
    plat::QueuedMessage m;
    while (plat::monotonicMs() - start < 60000) {
        if (!queue.wait(&m, 1000) || m.message != WM_TRANSFER)
            continue;
        if (m.wParam == TN_DONE) {
            const double ms = double(plat::monotonicMs() - start);
            tran.endTransfer(true);
            return ms;
        }
        if (m.wParam == TN_PORT_FAILED)
            break;
    }
    tran.endTransfer(false);
    return -1;
}

} // namespace

int main() {
    tgtest::SimProcess sim;
    tgtest::SimProcess::Options options;
    options.pace = true;
    options.args = {"--pace-rx"};
    if (!sim.start(options)) {
        std::fprintf(stderr, "bench_config_transfer: %s\n", sim.error().c_str());
        return 1;
    }
    CFGREC record;
    resetRecord(&record);
    IDENTREC ident{};
    APPSTATE settings{};
    plat::MessageQueue queue;
    TRAN tran(&record, &ident, &settings, queue.handle());
    tran.portOverride = sim.slavePath().c_str();

    std::vector<uint8_t> identReply = {TRAN_ACK, CMD_IDENTIFY, 0x50, 1, 0};
    for (char c : std::string("TG 500 GSM"))
        identReply.push_back(uint8_t(c));
    identReply.push_back(0);

    for (bool write : {true, false}) {
        std::vector<double> runs;
        for (int i = 0; i < kRounds; ++i)
            runs.push_back(timed(tran, queue, write));
        std::sort(runs.begin(), runs.end());
        const Wire w = wireOf(record, write, identReply);
        const double median = runs[kRounds / 2];
        std::printf("%s: median %.0f ms of %d (min %.0f, max %.0f); wire at 9600 baud: "
                    "%.0f ms both ways (%zu + %zu bytes), %.0f ms gateway to PC\n",
                    write ? "write" : "read", median, kRounds, runs.front(), runs.back(),
                    w.seconds() * 1000, w.toGateway, w.fromGateway, w.fromSeconds() * 1000);
        std::printf("%s: measured / wire = %.3f (both ways), %.3f (gateway to PC)\n",
                    write ? "write" : "read", median / (w.seconds() * 1000),
                    median / (w.fromSeconds() * 1000));
    }
    return 0;
}
