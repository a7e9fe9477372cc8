#include "config/tran.h"

#include <algorithm>
#include <cstring>

#include "platform/system.h"
#include "platform/thread.h"

namespace {

constexpr uint32_t kSignalPauseMs = 1000;

size_t blockSize(size_t offset) {
    return std::min(TRAN_BLOCK, CFGREC_SIZE - offset);
}

} // namespace

TRAN::TRAN(CFGREC* record, IDENTREC* ident, APPSTATE* settings, plat::WindowHandle owner,
           TRANVIEW* view)
    : record_(record), ident_(ident), settings_(settings), owner_(owner), view_(view) {
    imageLock_.create(); // checked again before every start (syncThread)
}

TRAN::~TRAN() {
    busy.store(0, std::memory_order_release);
    signalMode.store(0, std::memory_order_release);
    if (thread)
        stop();
}

// --- Transfer control (owner thread) --------------------------------------

void TRAN::beginTransfer(bool write) {
    if (view_)
        view_->storePage();
    imageLock_.lock();
    transferImage = *record_;
    generation_.fetch_add(1);
    imageLock_.unlock();
    writing.store(write ? 1 : 0, std::memory_order_release);
    baudRate = 9600;
    stopBits = 0;
    parity = 0;
    busy.store(1); // sequentially consistent with idleEnd_ (run)
    if (!syncThread())
        busy.store(0, std::memory_order_release);
    if (view_)
        view_->transferStateChanged(busy.load(std::memory_order_acquire) != 0);
}

void TRAN::endTransfer(bool apply) {
    busy.store(0, std::memory_order_release);
    generation_.fetch_add(1); // a transfer still in flight is abandoned, not resumed
    syncThread();
    if (apply) {
        imageLock_.lock();
        *record_ = transferImage;
        *ident_ = identReceived;
        imageLock_.unlock();
        if (view_)
            view_->reloadPage();
    }
    if (view_)
        view_->transferStateChanged(false);
}

void TRAN::setSignalDisplay(bool on) {
    if (on) {
        signalMode.store(1); // sequentially consistent with idleEnd_ (run)
        if (!syncThread())
            signalMode.store(0, std::memory_order_release);
    } else {
        signalMode.store(0, std::memory_order_release);
        syncThread();
    }
    if (view_)
        view_->signalDisplayChanged(signalMode.load(std::memory_order_acquire) != 0);
}

bool TRAN::syncThread() {
    if (!busy.load(std::memory_order_acquire) && !signalMode.load(std::memory_order_acquire)) {
        if (thread)
            stop();
        return false;
    }
    // A thread that found nothing to do is ending (TN_FINISHED not yet
    // handled) and cannot take new work: it is released and a new one
    // started, so a request made in that gap is not left waiting for a thread
    // that is gone. A thread that ended after a port failure stays released
    // only by the owner's handling of TN_PORT_FAILED.
    if (running.load(std::memory_order_acquire) && !idleEnd_.load())
        return true;
    if (thread)
        stop();
    // The worker publishes under this lock: without it nothing starts, and
    // the owner reports a transfer that could not start.
    if (!imageLock_.create())
        return false;
    idleEnd_.store(0, std::memory_order_release);
    baudRate = 9600;
    stopBits = 0;
    parity = 0;
    const char* name = portOverride;
    if (name == nullptr) {
        std::memcpy(portText_, settings_->portName, sizeof settings_->portName);
        portText_[sizeof portText_ - 1] = 0;
        name = portText_;
    }
    return start(name);
}

TransferState TRAN::state() const {
    const bool b = busy.load(std::memory_order_acquire) != 0;
    const bool s = signalMode.load(std::memory_order_acquire) != 0;
    if (b)
        return s ? TransferState::TransferWithSignal : TransferState::Transfer;
    return s ? TransferState::Signal : TransferState::Idle;
}

// --- Worker thread --------------------------------------------------------

void TRAN::pause(uint32_t ms) {
    plat::sleepMs(ms);
}

bool TRAN::post(uint32_t code, int32_t value) {
    return plat::postMessage(owner_, WM_TRANSFER, code, value);
}

void TRAN::postUntilDone(uint32_t code, int32_t value) {
    while (stillRunning() && !post(code, value))
        plat::sleepMs(10); // a full queue drains; no hot spin meanwhile
}

bool TRAN::stillRunning() const {
    return running.load(std::memory_order_acquire) != 0;
}

void TRAN::portFailed() {
    portError.store(port.lastError(), std::memory_order_relaxed);
    portCall = port.lastCall();
    post(TN_PORT_FAILED, 0);
}

void TRAN::reportLostLine() {
    portError.store(COMTP::portError, std::memory_order_relaxed);
    portCall = COMTP::portCall;
    postUntilDone(TN_PORT_FAILED, 1);
}

void TRAN::run() {
    lineLost_ = false;
    for (;;) {
        if (lineLost_) {
            // Repeating requests on a vanished port would never end (the
            // window program repeats until a reply counts): the owner hears
            // of it as of a port that failed, and the user starts again.
            reportLostLine();
            return;
        }
        if (!stillRunning())
            return;
        const bool transfer = busy.load(std::memory_order_acquire) != 0;
        if (!transfer) {
            if (!signalMode.load(std::memory_order_acquire)) {
                // Announce the end, then look once more: a request the owner
                // made meanwhile either sees idleEnd_ (and starts a new
                // thread after this one) or is seen here (and run here).
                // An owner that saw idleEnd_ clears running and joins.
                idleEnd_.store(1);
                if (!busy.load() && !signalMode.load())
                    break;
                idleEnd_.store(0);
                continue;
            }
            if (!pollSignal() && !lineLost_)
                return;
            continue;
        }
        // The worker runs on its own copy, taken with the request's generation:
        // a request withdrawn and made again while an exchange is in flight
        // starts afresh instead of mixing into the new transfer's image.
        imageLock_.lock();
        workGeneration_ = generation_.load();
        work_ = transferImage;
        imageLock_.unlock();
        bool quit = false;
        bool done = writing.load(std::memory_order_acquire) ? writeAll(&quit) : readAll(&quit);
        if (lineLost_)
            continue;
        if (quit)
            return;
        if (done) {
            imageLock_.lock();
            done = generation_.load() == workGeneration_;
            if (done) {
                transferImage = work_;
                busy.store(0, std::memory_order_release);
            }
            imageLock_.unlock();
        }
        if (done)
            postUntilDone(TN_DONE, 0);
    }
    postUntilDone(TN_FINISHED, 0);
}

bool TRAN::sendAndReceive() {
    const bool sent = sendFrame();
    const bool received = receiveFrame();
    if (inFailed != 0)
        lineLost_ = true;
    return sent && received;
}

bool TRAN::exchange(uint8_t command, size_t length, bool exact) {
    if (!sendAndReceive())
        return false;
    // inLength is 0 for a garbled frame; only bytes below it are this reply's.
    if (exact ? inLength != length : inLength < length)
        return false;
    return inFrame[0] == TRAN_ACK && inFrame[1] == command;
}

bool TRAN::pollSignal() {
    if (!stillRunning())
        return false;
    outFrame[0] = CMD_SIGNAL;
    outLength = 1;
    bool counted = false;
    if (sendAndReceive()) {
        counted = inLength == 3 && inFrame[0] == TRAN_ACK && inFrame[1] == CMD_SIGNAL;
        const int32_t v = counted ? inFrame[2] : 0;
        signalValue.store(v, std::memory_order_release);
        post(TN_SIGNAL, v);
        pause(kSignalPauseMs);
    }
    if (lineLost_)
        return false;
    if (counted) {
        signalAttempts_ = 0;
    } else if (maxAttempts != 0 && ++signalAttempts_ >= maxAttempts) {
        signalAttempts_ = 0;
        signalMode.store(0, std::memory_order_release);
        postUntilDone(TN_GAVE_UP, CMD_SIGNAL);
    }
    return true;
}

bool TRAN::mayAttempt(bool* quit) {
    if (lineLost_ || !stillRunning()) {
        *quit = true;
        return false;
    }
    return busy.load(std::memory_order_acquire) != 0 && generation_.load() == workGeneration_;
}

bool TRAN::failedAttempt(uint8_t command, uint32_t* attempts) {
    if (maxAttempts == 0 || ++*attempts < maxAttempts)
        return true;
    busy.store(0, std::memory_order_release);
    postUntilDone(TN_GAVE_UP, command);
    return false;
}

bool TRAN::writeAll(bool* quit) {
    size_t offset = 0;
    uint32_t attempts = 0;
    while (offset < CFGREC_SIZE) {
        if (!mayAttempt(quit))
            return false;
        const size_t n = blockSize(offset);
        outFrame[0] = CMD_WRITE_BLOCK;
        outFrame[1] = static_cast<uint8_t>(offset & 0xFF);
        outFrame[2] = static_cast<uint8_t>(offset >> 8);
        outFrame[3] = static_cast<uint8_t>(n);
        std::memcpy(outFrame + 4, work_.bytes() + offset, n);
        outLength = static_cast<uint8_t>(n + 4);
        if (exchange(CMD_WRITE_BLOCK, 2, true)) {
            offset += n;
            attempts = 0;
            post(TN_PROGRESS, static_cast<int32_t>(offset));
        } else if (!failedAttempt(CMD_WRITE_BLOCK, &attempts)) {
            return false;
        }
    }
    return true;
}

void TRAN::takeIdentification() {
    // Fields beyond the reply's end are zero; the type ends at its first zero
    // byte, at 128 characters or at the reply's end.
    IDENTREC id;
    std::memset(&id, 0, sizeof id);
    const size_t len = inLength;
    if (len > 2)
        id.deviceCode = inFrame[2];
    if (len > 3)
        id.swMajor = inFrame[3];
    if (len > 4)
        id.swMinor = inFrame[4];
    for (size_t i = 5, k = 0; i < len && k < sizeof id.deviceType - 1; ++i, ++k) {
        if (inFrame[i] == 0)
            break;
        id.deviceType[k] = static_cast<char>(inFrame[i]);
    }
    imageLock_.lock();
    if (generation_.load() == workGeneration_)
        identReceived = id;
    imageLock_.unlock();
}

bool TRAN::readAll(bool* quit) {
    uint32_t attempts = 0;
    for (;;) {
        if (!mayAttempt(quit))
            return false;
        outFrame[0] = CMD_IDENTIFY;
        outLength = 1;
        if (exchange(CMD_IDENTIFY, 2, false))
            break;
        if (!failedAttempt(CMD_IDENTIFY, &attempts))
            return false;
    }
    takeIdentification();
    size_t offset = 0;
    attempts = 0;
    while (offset < CFGREC_SIZE) {
        if (!mayAttempt(quit))
            return false;
        const size_t n = blockSize(offset);
        outFrame[0] = CMD_READ_BLOCK;
        outFrame[1] = static_cast<uint8_t>(offset & 0xFF);
        outFrame[2] = static_cast<uint8_t>(offset >> 8);
        outFrame[3] = static_cast<uint8_t>(n);
        outLength = 4;
        // A reply shorter than its n bytes does not count: it is asked again.
        if (exchange(CMD_READ_BLOCK, n + 2, false)) {
            std::memcpy(work_.bytes() + offset, inFrame + 2, n);
            offset += n;
            attempts = 0;
            post(TN_PROGRESS, static_cast<int32_t>(offset));
        } else if (!failedAttempt(CMD_READ_BLOCK, &attempts)) {
            return false;
        }
    }
    return true;
}
