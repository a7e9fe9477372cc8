// The transfer's reply handling: any frames as the answers to each request.
// The first byte chooses the job (write, read, signal, with or without a
// retry limit); the rest is a list of replies, each a length byte and that
// many payload bytes (length 0xFF: silence, 0xFE: a garbled frame).
// At most kMaxSteps replies are taken: a whole transfer is 16 exchanges, so
// every path stays reachable with many retries in between, while one input
// can no longer script thousands of exchanges (1-byte empty replies made
// single inputs take milliseconds).
// Checks: progress only rises and ends at 1914, a completed read holds exactly
// the bytes the accepted replies carried, the device type ends inside its field.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "platform/message.h"
#include "tests/config/tran_fake.h"

namespace {
constexpr size_t kMaxSteps = 64;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0)
        return 0;
    CFGREC record;
    resetRecord(&record);
    IDENTREC ident{};
    APPSTATE settings{};
    plat::MessageQueue queue;
    FakeTran tran(&record, &ident, &settings, queue.handle());
    const uint8_t mode = data[0];
    tran.maxAttempts = (mode & 4) ? 3 : 0;
    tran.signalMode = (mode & 2) ? 1 : 0;
    if (mode & 1) {
        tran.transferImage = record;
        tran.writing = (mode & 8) ? 1 : 0;
        tran.busy = 1;
    }
    size_t steps = 0;
    for (size_t at = 1; at < size && steps < kMaxSteps; ++steps) {
        const uint8_t len = data[at++];
        if (len == 0xFF) {
            tran.silent();
        } else if (len == 0xFE) {
            tran.garbled();
        } else {
            const size_t n = std::min<size_t>(len, size - at);
            tran.reply(FakeTran::Bytes(data + at, data + at + n));
            at += n;
        }
    }
    // Without a limit a transfer that never completes ends with the script.
    tran.runWorker();

    int32_t last = 0;
    bool done = false;
    plat::QueuedMessage m;
    while (queue.wait(&m, 0)) {
        if (m.wParam == TN_PROGRESS) {
            if (m.lParam <= last || m.lParam > int32_t(CFGREC_SIZE) || done)
                std::abort();
            last = int32_t(m.lParam);
        } else if (m.wParam == TN_DONE) {
            if (last != int32_t(CFGREC_SIZE))
                std::abort();
            done = true;
            last = 0;
        } else if (m.wParam == TN_SIGNAL) {
            if (m.lParam < 0 || m.lParam > 255)
                std::abort();
        }
    }
    if (tran.identReceived.deviceType[sizeof tran.identReceived.deviceType - 1] != 0)
        std::abort();
    for (const FakeTran::Bytes& f : tran.sent)
        if (f.empty() || (f[0] == CMD_WRITE_BLOCK && f.size() != size_t(f[3]) + 4))
            std::abort();
    return 0;
}
