// The transfer thread of SMSADM: connection loop, sender and receiver.
#include "smsadmin/smsadm.h"

#include <cstring>
#include <mutex>

#include "net/tgnet.h"
#include "platform/system.h"
#include "serial/sms_service_admin.h"

namespace {

constexpr uint32_t kPassWaitMs = 500;
constexpr uint32_t kConnectPollMs = 20;
constexpr size_t kStackBytes = 8192;
// Beyond a link's own stop bound: the pass under way, a port that closes
// after its last read, the store's close.
constexpr uint32_t kEndMarginMs = 5000;

bool isSet(const std::atomic<uint8_t>& flag) {
    return flag.load(std::memory_order_acquire) != 0;
}

using Guard = std::lock_guard<plat::CriticalSection>;

bool isSeparator(char c) {
    return c == 0 || c == ' ' || c == ',' || c == '.' || c == ';';
}

} // namespace

SMSADM::SMSADM() {
    // Created once for the object's lifetime, so that no thread can lock or
    // set them while they are being deleted. One that could not be made
    // keeps the transfer from starting (startTransfer tries again).
    createSync();
}

bool SMSADM::createSync() {
    bool ok = storeLock.create();
    ok = transferEvent.create(false) && ok;
    return endEvent_.create(false) && ok;
}

SMSADM::~SMSADM() {
    stopTransfer();
    waitTransferEnd(30000);
    closeStore();
    delete ownDirect_;
    delete ownNetwork_;
}

void SMSADM::post(uint32_t code, intptr_t value) {
    // The link's state is told when it changes: a connection lost and then
    // refused again is one disconnection, not two.
    if (code == SN_LINK) {
        if (value == linkPosted_)
            return;
        linkPosted_ = static_cast<int>(value);
    }
    const plat::WindowHandle window = notifyWindow.load(std::memory_order_acquire);
    if (window != nullptr)
        plat::postMessage(window, SMS_NOTIFY_MESSAGE, code, value);
}

bool SMSADM::startTransfer() {
    if (transferRunning())
        return false;
    // Without its lock the store would be written by two threads at once,
    // without its events every wait would return at once: nothing starts.
    // No other thread touches them while the transfer does not run.
    syncFailed_ = !createSync();
    if (syncFailed_)
        return false;
    if (directLink == nullptr) {
        if (ownDirect_ == nullptr)
            ownDirect_ = new DIRECT_LINK(smsService);
        directLink = ownDirect_;
    }
    if (networkLink == nullptr) {
        if (ownNetwork_ == nullptr)
            ownNetwork_ = new NETWORK_LINK(netClient);
        networkLink = ownNetwork_;
    }
    endEvent_.reset();
    keepRunning.store(1, std::memory_order_release);
    threadActive_.store(1, std::memory_order_release);
    if (!plat::startThread(&SMSADM::threadEntry, this, kStackBytes, nullptr)) {
        keepRunning.store(0, std::memory_order_release);
        threadActive_.store(0, std::memory_order_release);
        return false;
    }
    return true;
}

void SMSADM::stopTransfer() {
    keepRunning.store(0, std::memory_order_release);
    wakeTransfer();
}

void SMSADM::wakeTransfer() {
    if (transferEvent.created())
        transferEvent.set();
}

void SMSADM::requestRestart() {
    restartRequested.store(1, std::memory_order_release);
    wakeTransfer();
}

bool SMSADM::waitTransferEnd(uint32_t timeoutMs) {
    uint64_t until = plat::monotonicMs() + timeoutMs;
    while (transferRunning()) {
        uint64_t now = plat::monotonicMs();
        if (now >= until)
            return false;
        endEvent_.wait(static_cast<uint32_t>(until - now < 200 ? until - now : 200));
    }
    return true;
}

uint32_t SMSADM::transferEndBoundMs() const {
    uint32_t links = 0;
    for (const SMSLINK* link : {directLink, networkLink})
        if (link != nullptr && link->stopBoundMs() > links)
            links = link->stopBoundMs();
    return links + kEndMarginMs;
}

bool SMSADM::endTransfer() {
    stopTransfer();
    if (!waitTransferEnd(transferEndBoundMs()))
        return false;
    for (SMSLINK* link : {directLink, networkLink})
        if (link != nullptr && link->active())
            return false;
    return true;
}

void SMSADM::threadEntry(void* self) {
    SMSADM* adm = static_cast<SMSADM*>(self);
    adm->transferMain();
    adm->endEvent_.set();
    // The last touch of *adm: once it reads 0 the owner may destroy it.
    adm->threadActive_.store(0, std::memory_order_release);
}

// Waits in steps of at most 500 ms while running; true when a restart was
// asked for (the request is left for the connection loop to clear).
bool SMSADM::waitRestart(uint32_t ms) {
    uint64_t until = plat::monotonicMs() + ms;
    while (isSet(keepRunning)) {
        if (isSet(restartRequested))
            return true;
        uint64_t now = plat::monotonicMs();
        if (now >= until)
            return false;
        uint64_t left = until - now;
        transferEvent.wait(static_cast<uint32_t>(left < kPassWaitMs ? left : kPassWaitMs));
    }
    return false;
}

void SMSADM::transferMain() {
    linkPosted_ = -1;
    if (!transferEvent.created())
        return;
    bool opened = openStore();
    // The transfer writes both stores (status, received SMS): a read-only one
    // would have records sent again and again. One that another program holds
    // is that program's to send from.
    if (!opened || sent_.readOnly() || received_.readOnly()) {
        closeStore();
        // Said, not left to an empty window: the user must learn which
        // file stops the program.
        post(storeInUse(nullptr) ? SN_IN_USE : SN_STORE_FAILED, 0);
        return;
    }
    post(SN_STORE, 1);
    while (isSet(keepRunning)) {
        {
            Guard g(storeLock);
            sendIndex = 0;
            sendState = SENDER_IDLE;
        }
        restartRequested.store(0, std::memory_order_release);
        uint8_t mode = connectionMode.load(std::memory_order_acquire);
        if (mode == LINK_DIRECT && directLink != nullptr) {
            runLink(*directLink, false);
        } else if (mode == LINK_NETWORK && networkLink != nullptr) {
            runLink(*networkLink, true);
        } else {
            post(SN_LINK, 0);
            waitRestart(plat::Event::kInfinite);
        }
    }
    storeOpen.store(0, std::memory_order_release);
    post(SN_STORE, 0);
    closeStore();
}

// Starts a connection and waits until it is up; false when it ended first
// (SN_LINK 0 posted where nothing else will say so).
bool SMSADM::connectLink(SMSLINK& link) {
    uint32_t pause = retryFirstMs;
    bool reported = false;
    for (;;) {
        // Never start the client while its previous worker still runs.
        while (isSet(keepRunning) && !isSet(restartRequested) && link.active())
            transferEvent.wait(kConnectPollMs);
        if (!isSet(keepRunning) || isSet(restartRequested))
            return false;
        if (!link.start(&transferEvent)) {
            post(SN_LINK, 0);
            // The port (or the client's thread) is tried again only after a
            // restart request.
            waitRestart(plat::Event::kInfinite);
            return false;
        }
        while (isSet(keepRunning) && !isSet(restartRequested) && !link.connected() && link.active())
            transferEvent.wait(kConnectPollMs);
        if (link.connected())
            return true;
        link.stop();
        if (!isSet(keepRunning) || isSet(restartRequested))
            return false;
        // The centre did not take the connection: try again after a pause
        // that doubles up to its maximum.
        if (!reported)
            post(SN_LINK, 0);
        reported = true;
        if (waitRestart(pause) || !isSet(keepRunning))
            return false;
        pause = pause * 2 < retryMaxMs ? pause * 2 : retryMaxMs;
    }
}

// After a lost line the port is tried again on a schedule (unlike one that
// could not be opened at the start): an adapter plugged in again, or a
// gateway switched on again, comes back by itself. The centre is connected to
// again as at the start, with its pauses. False on a restart request or
// shutdown, which end the wait at once.
bool SMSADM::reopenLink(SMSLINK& link, bool network) {
    if (network)
        return connectLink(link);
    for (;;) {
        if (waitRestart(reopenPauseMs) || !isSet(keepRunning))
            return false;
        if (link.start(&transferEvent)) {
            if (link.connected())
                return true;
            link.stop();
        }
    }
}

// The link has stopped after losing its line (or its connection to the
// centre): the send it was waiting for is taken up again where that is right.
// A send the link finished as sent (the gateway had taken it) counts; a body
// the link still holds untaken goes out on the next connection of a link that
// keeps it; any other is handed over again to the same recipient once the
// line is back, so the record does not fail only because the line went.
void SMSADM::resumeAfterLoss(SMSLINK& link) {
    LINK_HANDOVER& h = link.handover();
    Guard g(storeLock);
    if (sendState != SENDER_WAIT)
        return;
    if (isSet(h.txPending) && link.keepsPendingSend())
        return;
    if (isSet(h.txDone) && h.txOk.load(std::memory_order_acquire) != 0)
        result_ = TX_SENT;
    else
        numbersPos = recipientPos_;
    sendState = SENDER_NUMBER;
}

void SMSADM::runLink(SMSLINK& link, bool network) {
    if (!connectLink(link))
        return;
    for (;;) {
        // "Connected" once the far end answers, not when the port opens.
        intptr_t shown = -1;
        bool lost = false;
        while (isSet(keepRunning)) {
            const intptr_t now = link.answering() ? SN_LINK_UP : SN_LINK_SILENT;
            if (now != shown) {
                shown = now;
                linkUp.store(now == SN_LINK_UP ? 1 : 0, std::memory_order_release);
                post(SN_LINK, now);
            }
            if (link.lost()) {
                lost = true;
                break;
            }
            if (transferPass(link))
                continue;
            transferEvent.wait(kPassWaitMs);
            if (isSet(restartRequested) || (network && !link.connected()))
                break;
        }
        link.stop();
        linkUp.store(0, std::memory_order_release);
        post(SN_LINK, 0);
        if (!lost)
            return;
        resumeAfterLoss(link);
        if (!reopenLink(link, network))
            return;
    }
}

bool SMSADM::transferPass(SMSLINK& link) {
    if (isSet(link.handover().rxReady))
        takeReceived(link);
    return sendStep(link);
}

void SMSADM::takeReceived(SMSLINK& link) {
    uint8_t payload[256];
    uint32_t serial = 0;
    size_t n = link.handover().takeReceived(link.linkLock(), payload, sizeof payload, &serial);
    if (n == 0)
        return;
    uint8_t time[6] = {};
    std::memcpy(time, payload, n < 6 ? n : 6);
    size_t at = n < 6 ? n : 6;
    // Sender: stored with its NUL, or cut without one when it is too long.
    size_t numberChars = strnlen(reinterpret_cast<const char*>(payload + at), n - at);
    rxNumberLength = static_cast<uint32_t>(numberChars + 1);
    if (rxNumberLength > 16)
        rxNumberLength = link.numberCut();
    std::memset(rxNumber, 0, sizeof rxNumber);
    std::memcpy(rxNumber, payload + at,
                numberChars < rxNumberLength ? numberChars : rxNumberLength);
    // The text begins after the sender's terminating zero, wherever the stored
    // number was cut.
    at += numberChars + 1;
    if (at > n)
        at = n;
    size_t textChars = strnlen(reinterpret_cast<const char*>(payload + at), n - at);
    rxTextLength = static_cast<uint32_t>(textChars + 1);
    if (rxTextLength > 162)
        rxTextLength = link.textCut();
    std::memset(rxText, 0, sizeof rxText);
    std::memcpy(rxText, payload + at, textChars < rxTextLength ? textChars : rxTextLength);
    if (rxNumber[0] > 0x7F)
        rxNumber[0] &= 0x7F;
    if (!addReceived(time, rxNumber, rxNumberLength, rxText, rxTextLength))
        return; // offered again at the next pass
    if (link.handover().acceptReceived(link.linkLock(), serial))
        link.wake();
    post(SN_RECEIVED, 0);
}

// Next recipient of sendNumbers from numbersPos into currentNumber; false when
// none is left.
bool SMSADM::nextRecipient() {
    uint32_t end = numbersLength_ < SMS_STRING_SIZE ? numbersLength_ : SMS_STRING_SIZE;
    while (numbersPos < end && isSeparator(sendNumbers[numbersPos]))
        ++numbersPos;
    uint32_t n = 0;
    while (numbersPos < end && n < SMS_RECIPIENT_CHARS && !isSeparator(sendNumbers[numbersPos]))
        currentNumber[n++] = sendNumbers[numbersPos++];
    currentNumber[n] = 0;
    if (n == 0)
        return false;
    if (numbersPos < end && isSeparator(sendNumbers[numbersPos]))
        ++numbersPos;
    return true;
}

// One step of the sender; true when the loop should go on without waiting.
bool SMSADM::sendStep(SMSLINK& link) {
    LINK_HANDOVER& h = link.handover();
    std::unique_lock<plat::CriticalSection> held(storeLock);
    switch (sendState) {
    case SENDER_IDLE: {
        if (isSet(h.txPending)) {
            // A send of a record deleted meanwhile is still out: the link
            // wakes us when it is done.
            return false;
        }
        uint8_t status = 0;
        uint8_t time[6];
        if (!readSent(sendIndex, &status, time, sendNumbers, sendText)) {
            return false;
        }
        if (status == TX_SENDING) {
            setSentStatus(sendIndex, TX_FAILED);
            post(SN_FINISHED, static_cast<intptr_t>(sendIndex));
            ++sendIndex;
            return true;
        }
        if (status != TX_QUEUED) {
            ++sendIndex;
            return true;
        }
        textLength_ = static_cast<uint32_t>(strnlen(sendText, SMS_STRING_SIZE));
        numbersLength_ = static_cast<uint32_t>(strnlen(sendNumbers, SMS_STRING_SIZE));
        textPos = 0;
        numbersPos = 0;
        result_ = TX_FAILED;
        setSentStatus(sendIndex, TX_SENDING);
        sendState = SENDER_SEGMENT;
        return true;
    }
    case SENDER_SEGMENT: {
        uint32_t n = 0;
        while (n < SMS_SEGMENT_CHARS && textPos < textLength_ && textPos < SMS_STRING_SIZE &&
               sendText[textPos] != 0)
            currentSegment[n++] = sendText[textPos++];
        currentSegment[n] = 0;
        if (n == 0) {
            setSentStatus(sendIndex, result_);
            post(SN_FINISHED, static_cast<intptr_t>(sendIndex));
            ++sendIndex;
            sendState = SENDER_IDLE;
        } else {
            post(SN_SENDING, static_cast<intptr_t>(sendIndex));
            numbersPos = 0;
            sendState = SENDER_NUMBER;
        }
        return true;
    }
    case SENDER_NUMBER: {
        uint32_t from = numbersPos;
        recipientPos_ = from;
        if (!nextRecipient()) {
            sendState = SENDER_SEGMENT;
            return true;
        }
        uint8_t body[256];
        size_t length = 0;
        size_t numberBytes = std::strlen(currentNumber) + 1;
        size_t segmentBytes = std::strlen(currentSegment) + 1;
        if (numberBytes < sizeof body) {
            std::memcpy(body, currentNumber, numberBytes);
            length = numberBytes;
        }
        if (length + segmentBytes < sizeof body) {
            std::memcpy(body + length, currentSegment, segmentBytes);
            length += segmentBytes;
        }
        sendState = SENDER_WAIT;
        held.unlock();
        // Never a link lock under storeLock.
        if (!h.handOver(link.linkLock(), body, length)) {
            Guard g(storeLock);
            if (sendState == SENDER_WAIT) {
                // Still busy with an earlier send: try this recipient again.
                sendState = SENDER_NUMBER;
                numbersPos = from;
            }
            return false;
        }
        link.wake();
        return false;
    }
    case SENDER_WAIT: {
        if (!isSet(h.txDone)) {
            return false;
        }
        if (h.txOk.load(std::memory_order_acquire) == 0 && link.lost()) {
            // Failed because the line went: resumeAfterLoss sends it again.
            return false;
        }
        if (h.txOk.load(std::memory_order_acquire) != 0)
            result_ = TX_SENT;
        sendState = SENDER_NUMBER;
        return true;
    }
    default:
        sendState = SENDER_IDLE;
        return true;
    }
}
