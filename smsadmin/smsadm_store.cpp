// The message store operations of SMSADM: each one whole under storeLock.
#include <cstring>
#include <mutex>

#include "platform/system.h"
#include "smsadmin/smsadm.h"

namespace {

using Guard = std::lock_guard<plat::CriticalSection>;

// Length with the NUL, at most 512: a longer string is cut to 511 characters
// in the caller's buffer.
uint32_t limitString(char* s) {
    // strnlen stops at the buffer's size, so a buffer without a NUL is not read past its end.
    // "hello" gives 6. 511 characters give 512 with nothing lost. With no NUL in 512 bytes, the
    // last byte becomes the NUL and 512 is returned.
    size_t n = strnlen(s, SMS_STRING_SIZE);
    if (n + 1 >= SMS_STRING_SIZE) {
        s[SMS_STRING_SIZE - 1] = 0;
        return SMS_STRING_SIZE;
    }
    return static_cast<uint32_t>(n + 1);
}

} // namespace

bool SMSADM::openStore() {
    Guard g(storeLock);
    if (!storeLock.created())
        return false;
    // A store already open is kept as it is: a changed storeFolder takes effect only after
    // closeStore.
    if (storeOpen.load(std::memory_order_acquire) != 0)
        return true;
    // What storeInUse and storeError tell belongs to the last attempt, so the traces of an earlier
    // one go first.
    inUse_ = false;
    inUseFolder_.clear();
    // Kept absolute: a file dialog may move the working directory later.
    openFolder_ = plat::fullPath(storeFolder);
    // isStoreFile appends bare file names to this, hence the closing separator.
    if (!openFolder_.empty() && openFolder_.back() != '/' && openFolder_.back() != '\\')
        openFolder_ += '/';
    lockFailPath_.clear();
    lockFailError_ = 0;
    // The lock before the repair: open() of a second program must never cut
    // what is the first one's add in progress, nor replay its delete journal.
    const std::string lockPath = storeFolder + STORE_LOCK_FILE;
    const plat::FileLock::Result lock = folderLock_.tryLock(lockPath.c_str());
    bool ok = false;
    if (lock == plat::FileLock::Taken) {
        ok = sent_.open(storeFolder, TX_HEADER_FILE, TX_TEXT_FILE, TX_JOURNAL_FILE) &&
             received_.open(storeFolder, RX_HEADER_FILE, RX_TEXT_FILE, RX_JOURNAL_FILE);
        // Files this program may only read: no cause to keep a writer out.
        if (!ok || sent_.readOnly() || received_.readOnly())
            folderLock_.release();
    } else {
        // Busy means another program holds the folder. Any other result here means the lock file
        // itself failed, and only then is lockFailPath_ set, which storeError and storeReadOnly
        // report ahead of the stores' own errors.
        inUse_ = lock == plat::FileLock::Busy;
        if (inUse_) {
            inUseFolder_ = plat::fullPath(storeFolder);
        } else {
            lockFailPath_ = lockPath;
            lockFailError_ = folderLock_.lastError();
        }
        ok = sent_.openReadOnly(storeFolder, TX_HEADER_FILE, TX_TEXT_FILE, TX_JOURNAL_FILE,
                                inUse_) &&
             received_.openReadOnly(storeFolder, RX_HEADER_FILE, RX_TEXT_FILE, RX_JOURNAL_FILE,
                                    inUse_);
    }
    // If the first store opened and the second did not, both are closed again: storeOpen stands
    // for the pair, never for one alone.
    if (!ok) {
        sent_.close();
        received_.close();
        return false;
    }
    // Set last, once both stores are usable; until then the operations that test it refuse.
    storeOpen.store(1, std::memory_order_release);
    return true;
}

void SMSADM::closeStore() {
    // Cleared before waiting for the lock, so a long readEach gives up at its next block and
    // operations queued on the lock fail instead of starting.
    storeOpen.store(0, std::memory_order_release);
    Guard g(storeLock);
    sent_.close();
    received_.close();
    // Released after both stores are closed, so that another program cannot take the folder and
    // begin its repair while this one still has the files open.
    folderLock_.release();
}

// Works from the absolute folder noted by openStore, so neither a later change of storeFolder nor
// a moved working directory alters the answer.
bool SMSADM::isStoreFile(const std::string& path) const {
    for (const char* name : {TX_HEADER_FILE, TX_TEXT_FILE, TX_JOURNAL_FILE, RX_HEADER_FILE,
                             RX_TEXT_FILE, RX_JOURNAL_FILE, STORE_LOCK_FILE}) {
        if (plat::sameFile(path, openFolder_ + name))
            return true;
    }
    return false;
}

bool SMSADM::storeInUse(std::string* folder) {
    Guard g(storeLock);
    // The caller's string is left untouched when the folder is not in use.
    if (inUse_ && folder != nullptr)
        *folder = inUseFolder_;
    return inUse_;
}

bool SMSADM::addSent(char number[SMS_STRING_SIZE], char text[SMS_STRING_SIZE]) {
    Guard g(storeLock);
    if (storeOpen.load(std::memory_order_acquire) == 0)
        return false;
    uint8_t time[6];
    stampNow(time);
    // Both lengths count the NUL, and an overlong string is shortened in the caller's own buffer
    // before it is stored.
    uint32_t numberLength = limitString(number);
    uint32_t textLength = limitString(text);
    return sent_.add(TX_QUEUED, time, reinterpret_cast<const uint8_t*>(number), numberLength,
                     reinterpret_cast<const uint8_t*>(text), textLength);
}

bool SMSADM::addReceived(const uint8_t time[6], const uint8_t* number, uint32_t numberLength,
                         const uint8_t* text, uint32_t textLength) {
    Guard g(storeLock);
    if (storeOpen.load(std::memory_order_acquire) == 0)
        return false;
    // Unlike addSent, this stores the time and lengths exactly as the caller gives them, without
    // stamping or cutting.
    return received_.add(RX_NEW, time, number, numberLength, text, textLength);
}

bool SMSADM::readSent(uint32_t index, uint8_t* status, uint8_t time[6],
                      char number[SMS_STRING_SIZE], char text[SMS_STRING_SIZE]) {
    Guard g(storeLock);
    return storeOpen.load(std::memory_order_acquire) != 0 &&
           sent_.read(index, status, time, number, text);
}

bool SMSADM::readReceived(uint32_t index, uint8_t* status, uint8_t time[6],
                          char number[SMS_STRING_SIZE], char text[SMS_STRING_SIZE]) {
    Guard g(storeLock);
    return storeOpen.load(std::memory_order_acquire) != 0 &&
           received_.read(index, status, time, number, text);
}

// Works in blocks, retaking the lock for each: 10000 records go as 4096, 4096 and 1808. Between
// blocks another thread may delete records and shift the indexes, so a run longer than one block
// is no snapshot. The visitor runs with storeLock held.
bool SMSADM::readEach(bool sent, uint32_t first, uint32_t count,
                      const std::function<bool(uint32_t, const SMSVIEW&)>& visit) {
    constexpr uint32_t kPerHold = 4096;
    bool stopped = false;
    for (uint32_t done = 0; done < count && !stopped;) {
        const uint32_t n = count - done < kPerHold ? count - done : kPerHold;
        Guard g(storeLock);
        // Tested again for each block, since the store may have been closed while the lock was
        // free.
        if (storeOpen.load(std::memory_order_acquire) == 0)
            return false;
        // Summed in 64 bits: first 4294963200 plus 4096 done would wrap to 0 in 32 bits and start
        // over at the first record.
        const uint64_t from = static_cast<uint64_t>(first) + done;
        if (from >= UINT32_MAX ||
            !(sent ? sent_ : received_).readEach(static_cast<uint32_t>(from), n, visit, &stopped))
            return false;
        done += n;
    }
    return true;
}

bool SMSADM::setSentStatus(uint32_t index, uint8_t status) {
    Guard g(storeLock);
    if (storeOpen.load(std::memory_order_acquire) == 0 || index >= sent_.count())
        return false;
    SMSHDR h;
    if (sent_.readHeader(index, &h)) {
        h.status = status;
        // The record's time is replaced too, so it tells when the status last changed, not when
        // the message was queued.
        stampNow(h.time);
        sent_.writeHeader(index, h);
    }
    return true;
}

bool SMSADM::markReceivedRead(uint32_t index) {
    Guard g(storeLock);
    SMSHDR h;
    if (storeOpen.load(std::memory_order_acquire) == 0 || !received_.readHeader(index, &h))
        return false;
    // Only the status changes; the time of receipt is written back as read.
    h.status = RX_READ;
    return received_.writeHeader(index, h);
}

// Call under storeLock after a successful removal, which moves later records down by one. With
// sendIndex 5, deleting 2 makes it 4, still the same record. Deleting 5 leaves it at 5, now the
// following record, and SENDER_IDLE drops the progress made on the deleted one. Deleting 7 changes
// nothing.
void SMSADM::adjustSenderAfterDelete(uint32_t index) {
    if (index < sendIndex)
        --sendIndex;
    else if (index == sendIndex)
        sendState = SENDER_IDLE;
}

bool SMSADM::deleteSent(uint32_t index) {
    Guard g(storeLock);
    // A failed removal leaves the sender's position alone, as no index has moved.
    if (storeOpen.load(std::memory_order_acquire) == 0 || !sent_.remove(index))
        return false;
    adjustSenderAfterDelete(index);
    return true;
}

bool SMSADM::deleteReceived(uint32_t index) {
    Guard g(storeLock);
    return storeOpen.load(std::memory_order_acquire) != 0 && received_.remove(index);
}

void SMSADM::deleteAllSent() {
    Guard g(storeLock);
    if (storeOpen.load(std::memory_order_acquire) == 0)
        return;
    sent_.removeAll();
    // Reset under the same hold of the lock as the removal, so the transfer thread cannot meet an
    // old position in the emptied store.
    sendIndex = 0;
    sendState = SENDER_IDLE;
}

void SMSADM::deleteAllReceived() {
    Guard g(storeLock);
    if (storeOpen.load(std::memory_order_acquire) != 0)
        received_.removeAll();
}

uint32_t SMSADM::countSent() {
    Guard g(storeLock);
    // 0 stands for a closed store as well as an empty one.
    return storeOpen.load(std::memory_order_acquire) != 0 ? sent_.count() : 0;
}

uint32_t SMSADM::countReceived() {
    Guard g(storeLock);
    return storeOpen.load(std::memory_order_acquire) != 0 ? received_.count() : 0;
}

void SMSADM::storeError(std::string* path, uint32_t* code, std::string* reason) const {
    if (reason != nullptr)
        reason->clear();
    // A lock file failure comes first, with reason left empty. path and code must not be null;
    // reason may be.
    if (!lockFailPath_.empty()) {
        *path = lockFailPath_;
        *code = lockFailError_;
        return;
    }
    // A store that did not open at all, else one that opened read-only.
    auto failed = [](const SMSSTORE& x) { return !x.failedPath().empty() && !x.readOnly(); };
    // The sent store wins when both are in the same condition, but a received store that failed
    // outright goes ahead of a sent store that is merely read-only.
    const SMSSTORE& s = failed(sent_)       ? sent_
                        : failed(received_) ? received_
                        : sent_.readOnly()  ? sent_
                                            : received_;
    *path = s.failedPath();
    *code = s.failedError();
    if (reason != nullptr)
        *reason = s.failedReason();
}

void SMSADM::deleteError(bool sent, std::string* path, uint32_t* code) const {
    const SMSSTORE& s = sent ? sent_ : received_;
    *path = s.changeFailPath();
    *code = s.changeFailError();
}

bool SMSADM::storeReadOnly(bool sent, std::string* path, uint32_t* code,
                           std::string* reason) const {
    const SMSSTORE& s = sent ? sent_ : received_;
    if (reason != nullptr)
        reason->clear();
    // path and code keep their old values when the store is writable; reason has been cleared by
    // then.
    if (!s.readOnly())
        return false;
    if (!lockFailPath_.empty()) {
        *path = lockFailPath_;
        *code = lockFailError_;
        return true;
    }
    *path = s.failedPath();
    *code = s.failedError();
    if (reason != nullptr)
        *reason = s.failedReason();
    return true;
}

uint32_t SMSADM::countUnsent() {
    Guard g(storeLock);
    if (storeOpen.load(std::memory_order_acquire) == 0)
        return 0;
    // A record being sent still counts, because it has no final status yet.
    return sent_.countStatus(TX_QUEUED, TX_SENDING);
}

uint32_t SMSADM::countUnread() {
    Guard g(storeLock);
    if (storeOpen.load(std::memory_order_acquire) == 0)
        return 0;
    return received_.countStatus(RX_NEW, RX_NEW);
}
