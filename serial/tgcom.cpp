#include "serial/tgcom.h"

void TGCOM::run() {
    while (openCount.load(std::memory_order_acquire) > 0) {
        receiveFrame(); // services look at inEnded themselves
        dispatch();
    }
}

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
    if (!section.create()) {
        com->close();
        return false;
    }
    sectionReady.store(1, std::memory_order_release);
    com->lock();
    com->append(this);
    com->unlock();
    attached_ = true;
    return true;
}

void TGSERVICE::detach() {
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
