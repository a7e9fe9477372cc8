#include "centre/sms_service_centre.h"

#include <cstring>

#include "centre/notify_kinds.h"
#include "centre/sms_archive.h"
#include "net/msocket.h"
#include "platform/system.h"

bool SMSSERV_CENTRE::open() {
    state = SEND_IDLE;
    current = nullptr;
    if (!SMSSERV::open())
        return false;
    lock();
    accepting.store(1, std::memory_order_release);
    unlock();
    return true;
}

void SMSSERV_CENTRE::close() {
    lock();
    accepting.store(0, std::memory_order_seq_cst);
    unlock();
    // Pairs with enqueue: an enqueue that comes later sees accepting at 0 and
    // never touches the lock; one already past that check is waited for.
    while (enqueuing_.load(std::memory_order_seq_cst) != 0)
        plat::yieldThread();
    detach();
    // The reader thread has ended (or was never ours): what is left is only
    // reachable from here.
    lock();
    while (MQNODE* node = queue.removeFirst())
        delete static_cast<SMS*>(node);
    queued_ = 0;
    delete current;
    current = nullptr;
    unlock();
    deleteSection();
}

bool SMSSERV_CENTRE::enqueue(SMS* sms) {
    if (sms == nullptr)
        return false;
    enqueuing_.fetch_add(1, std::memory_order_seq_cst);
    if (accepting.load(std::memory_order_seq_cst) == 0) {
        enqueuing_.fetch_sub(1, std::memory_order_seq_cst);
        return false;
    }
    lock();
    bool taken = accepting.load(std::memory_order_acquire) != 0 && queued_ < kQueueLimit;
    if (taken) {
        queue.append(sms);
        ++queued_;
    }
    unlock();
    enqueuing_.fetch_sub(1, std::memory_order_seq_cst);
    return taken;
}

void SMSSERV_CENTRE::smsReceived(const uint8_t* payload, uint8_t length) {
    // Unarchived means unacknowledged: the gateway keeps the SMS and offers it
    // again.
    if (archive == nullptr)
        return;
    if (!archive->append(payload, length)) {
        if (!archiveFailing_)
            postEvent(NOTIFY_ARCHIVE_FAILED, archive->lastError());
        archiveFailing_ = true;
        return;
    }
    archiveFailing_ = false;
    sendAcknowledge();
    postEvent(NOTIFY_SMS_ARCHIVED, archive->count());
}

bool SMSSERV_CENTRE::takeUpRequest() {
    lock();
    current = static_cast<SMS*>(queue.removeFirst());
    if (current != nullptr)
        --queued_;
    unlock();
    return current != nullptr;
}

bool SMSSERV_CENTRE::requestPresent() {
    return current != nullptr;
}

bool SMSSERV_CENTRE::requestBody(uint8_t* out, size_t* length) {
    if (current->data == nullptr)
        return false;
    size_t count = current->length <= kMaxBody ? current->length : kMaxBody;
    std::memcpy(out, current->data, count);
    *length = count;
    return true;
}

void SMSSERV_CENTRE::finishCurrent(uint8_t result) {
    if (current == nullptr)
        return;
    lock();
    current->finish(result);
    delete current;
    current = nullptr;
    unlock();
}

void SMSSERV_CENTRE::succeed() {
    finishCurrent(1);
}

void SMSSERV_CENTRE::giveUp() {
    finishCurrent(0);
}
