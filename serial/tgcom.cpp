#include "serial/tgcom.h"

#include "platform/system.h"

bool TGCOM::open() {
    // No reader runs while openCount is 0 (the last close waited for it).
    const bool first = openCount.load(std::memory_order_acquire) == 0;
    if (first) {
        lineDown.store(0, std::memory_order_release);
        startsDown_ = false;
    }
    if (COMTP::open())
        return true;
    openError = port.lastError();
    if (!first || !retryMissingPort)
        return false;
    startsDown_ = true;
    lineDown.store(1, std::memory_order_release);
    if (startReader())
        return true;
    lineDown.store(0, std::memory_order_release);
    return false;
}

void TGCOM::run() {
    // Set before the thread started: a port missing at the start is tried
    // again after the same pause as a lost one.
    lineDown.store(startsDown_ ? 1 : 0, std::memory_order_release);
    uint64_t retryAt = startsDown_ ? plat::monotonicMs() + kReopenPauseMs : 0;
    while (openCount.load(std::memory_order_acquire) > 0) {
        if (lineDown.load(std::memory_order_relaxed) != 0 && plat::monotonicMs() >= retryAt) {
            if (reopenPort()) {
                lineDown.store(0, std::memory_order_release);
                lineBack();
            } else {
                retryAt = plat::monotonicMs() + kReopenPauseMs;
            }
        }
        receiveFrame(); // services look at inEnded themselves
        if (inFailed != 0 && lineDown.load(std::memory_order_relaxed) == 0) {
            // Keeping a dead descriptor open would keep the device node busy
            // for the adapter that comes back.
            port.close();
            lineDown.store(1, std::memory_order_release);
            retryAt = plat::monotonicMs() + kReopenPauseMs;
            lineLost(portError, portCall);
        }
        dispatch();
    }
}

void TGCOM::lineLost(uint32_t, const char*) {}

void TGCOM::lineBack() {}

void TGCOM::dispatch() {
    lock();
    MQNODE* node = first;
    unlock();
    while (node != nullptr) {
        if (static_cast<TGSERVICE*>(node)->poll())
            return;
        lock();
        node = node->next;
        unlock();
    }
}

TGSERVICE::~TGSERVICE() {
    section.destroy();
}

bool TGSERVICE::open() {
    if (com == nullptr || !com->open())
        return false;
    // A failure here must give back the connection opened just above, or its open count would
    // never return to 0.
    if (!section.create()) {
        com->close();
        return false;
    }
    // The section must work before the service is appended, because the reader may poll it as soon
    // as the connection's lock is released.
    sectionReady.store(1, std::memory_order_release);
    com->lock();
    com->append(this);
    com->unlock();
    attached_ = true;
    return true;
}

void TGSERVICE::detach() {
    // attached_ makes a repeated detach harmless, so each successful open is matched by exactly
    // one com->close.
    if (com == nullptr || !attached_)
        return;
    com->lock();
    com->remove(this);
    com->unlock();
    attached_ = false;
    com->close();
}

void TGSERVICE::deleteSection() {
    if (sectionReady.load(std::memory_order_acquire) != 0) {
        sectionReady.store(0, std::memory_order_release);
        section.destroy();
    }
}

void TGSERVICE::close() {
    detach();
    deleteSection();
}

void TGSERVICE::lock() {
    if (sectionReady.load(std::memory_order_acquire) != 0)
        section.lock();
}

void TGSERVICE::unlock() {
    if (sectionReady.load(std::memory_order_acquire) != 0)
        section.unlock();
}
