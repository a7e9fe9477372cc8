#include "centre/sms_service_centre.h"

#include <cstring>

#include "centre/notify_kinds.h"
#include "centre/sms_archive.h"
#include "centre/texts.h"
#include "net/msocket.h"
#include "platform/system.h"

namespace {

// The outcome line of a send: the recipient is the body up to its first 0.
void logOutcome(uint32_t kind, uint32_t reason, const SMS& sms) {
    postNotifyText(kind, {}, {}, reason, sms.data, sms.length);
}

uint32_t reasonOf(SMSSERV::Failure failure) {
    switch (failure) {
    case SMSSERV::FAIL_NOT_TAKEN:
        return IDS_SEND_NOT_TAKEN;
    case SMSSERV::FAIL_NOT_SENT:
        return IDS_SEND_NOT_SENT;
    case SMSSERV::FAIL_NO_STATUS:
        return IDS_SEND_NO_STATUS;
    case SMSSERV::FAIL_LINE_DOWN:
        return IDS_SEND_LINE_DOWN;
    case SMSSERV::FAIL_NO_BODY:
        break;
    }
    return IDS_SEND_NO_MEMORY; // a request without its copy of the body
}

} // namespace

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
    while (MQNODE* node = queue.removeFirst()) {
        logOutcome(NOTIFY_SMS_FAILED, IDS_SEND_STOPPED, *static_cast<SMS*>(node));
        delete static_cast<SMS*>(node);
    }
    queued_ = 0;
    if (current != nullptr)
        logOutcome(NOTIFY_SMS_FAILED, IDS_SEND_STOPPED, *current);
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
        logOutcome(NOTIFY_SMS_REFUSED, IDS_SEND_NOT_CONNECTED, *sms);
        return false;
    }
    lock();
    const bool open = accepting.load(std::memory_order_acquire) != 0;
    const bool taken = open && queued_ < kQueueLimit;
    if (taken) {
        queue.append(sms);
        ++queued_;
    }
    unlock();
    enqueuing_.fetch_sub(1, std::memory_order_seq_cst);
    // A refused request is still the caller's.
    if (!taken)
        logOutcome(NOTIFY_SMS_REFUSED, open ? IDS_SEND_QUEUE_FULL : IDS_SEND_NOT_CONNECTED, *sms);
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
    // The sender follows the 6 bytes of the time stamp, up to its 0.
    postNotifyText(NOTIFY_SMS_ARCHIVED, {}, {}, archive->count(), payload + 6,
                   length > 6 ? length - 6u : 0u);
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
    if (result != 0)
        logOutcome(NOTIFY_SMS_SENT, 0, *current);
    else
        logOutcome(NOTIFY_SMS_FAILED, reasonOf(failure), *current);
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
