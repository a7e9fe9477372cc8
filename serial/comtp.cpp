#include "serial/comtp.h"

#include <cstring>

#include "platform/system.h"

COMTP::~COMTP() {
    // A derived class must close or stop before its own parts go away; this is
    // only the last line of defence for the port and the lock.
    port.close();
    section.destroy();
}

bool COMTP::setUpPort() {
    port.setQueues(kQueueBytes, kQueueBytes); // result deliberately unchecked
    return port.applyLineSettings(baudRate, stopBits, parity) && port.applyTimeouts();
}

void COMTP::waitForThread() {
    if (thread) {
        plat::joinThread(thread);
        thread = plat::ThreadHandle{};
    }
}

void COMTP::sharedEntry(void* self) {
    static_cast<COMTP*>(self)->run();
}

bool COMTP::open() {
    if (openCount.load(std::memory_order_acquire) > 0) {
        openCount.fetch_add(1, std::memory_order_acq_rel);
        return true;
    }
    if (!port.open(portName))
        return false;
    if (!setUpPort()) {
        port.close();
        return false;
    }
    return startReader();
}

bool COMTP::startReader() {
    openCount.store(1, std::memory_order_release);
    if (!section.create() || !plat::startThread(&COMTP::sharedEntry, this, kThreadStack, &thread)) {
        thread = plat::ThreadHandle{};
        openCount.store(0, std::memory_order_release);
        section.destroy();
        port.close();
        return false;
    }
    return true;
}

void COMTP::close() {
    uint32_t count = openCount.load(std::memory_order_acquire);
    if (count == 0)
        return;
    openCount.store(count - 1, std::memory_order_release);
    if (count > 1)
        return;
    // The reader sees the zero count when its current receive ends (at most
    // 1.1 s after the last byte on the line) and returns.
    waitForThread();
    port.close();
    section.destroy();
}

void COMTP::lock() {
    if (openCount.load(std::memory_order_acquire) == 0)
        return;
    section.lock();
    lockOwner_.store(plat::currentThreadId(), std::memory_order_relaxed);
    ++lockDepth_;
}

void COMTP::unlock() {
    // Only the holder reads lockDepth_, and it set lockOwner_ itself.
    if (lockOwner_.load(std::memory_order_relaxed) != plat::currentThreadId() || lockDepth_ == 0)
        return;
    if (--lockDepth_ == 0)
        lockOwner_.store(0, std::memory_order_relaxed);
    section.unlock();
}

void COMTP::ownedEntry(void* self) {
    COMTP* tp = static_cast<COMTP*>(self);
    bool ready = tp->port.open(tp->portName);
    if (ready) {
        tp->section.lock();
        ready = tp->setUpPort();
        tp->section.unlock();
    }
    if (ready)
        tp->run();
    else
        tp->portFailed();
    tp->port.close();
}

bool COMTP::start(const char* name) {
    portName = name != nullptr ? name : "COM1";
    if (!section.create())
        return false;
    port.close();
    running.store(1, std::memory_order_release);
    if (!plat::startThread(&COMTP::ownedEntry, this, kThreadStack, &thread)) {
        thread = plat::ThreadHandle{};
        running.store(0, std::memory_order_release);
        section.destroy();
        return false;
    }
    return true;
}

void COMTP::stop() {
    running.store(0, std::memory_order_release);
    waitForThread();
    section.destroy();
}

bool COMTP::rxOverrun() {
    bool ok = false;
    bool overflow = port.rxOverrun(&ok);
    return ok && overflow;
}

bool COMTP::readByte(uint8_t* out) {
    const uint64_t began = plat::monotonicMs();
    bool queried = false;
    const bool overflow = port.rxOverrun(&queried);
    if (queried && overflow)
        return false;
    // A failed error query means the driver lost the device (Win32 reads on a
    // vanished port just time out, but ClearCommError fails).
    const plat::ReadResult result = queried ? port.readByte(out) : plat::ReadResult::Error;
    if (result == plat::ReadResult::Byte)
        return true;
    if (result == plat::ReadResult::Error) {
        inFailed = 1;
        portError = port.lastError();
        portCall = port.lastCall();
        const uint64_t spent = plat::monotonicMs() - began;
        if (spent < kReadTimeoutMs)
            plat::sleepMs(static_cast<uint32_t>(kReadTimeoutMs - spent));
    }
    return false;
}

bool COMTP::reopenPort() {
    port.close();
    if (port.open(portName) && setUpPort())
        return true;
    port.close();
    return false;
}

bool COMTP::writeBytes(const uint8_t* data, size_t count) {
    for (;;) {
        if (openCount.load(std::memory_order_acquire) == 0 &&
            running.load(std::memory_order_acquire) == 0)
            return false;
        if (rxOverrun())
            return false;
        size_t written = 0;
        if (!port.write(data, count, &written))
            return false;
        if (written >= count)
            return true;
        data += written;
        count -= written;
    }
}

bool COMTP::sendFrame() {
    uint8_t wire[frame::kMaxEncoded];
    size_t length = frame::encode(outFrame, outLength, wire);
    return writeBytes(wire, length);
}

bool COMTP::receiveFrame() {
    inLength = 0;
    inEnded = 0;
    inFailed = 0;
    // Every call hunts afresh: a frame cut by a failed read is lost.
    decoder_.reset();
    for (;;) {
        uint8_t byte = 0;
        if (!readByte(&byte))
            return false;
        if (decoder_.feed(byte) == frame::Decoder::Result::Ended)
            break;
    }
    inStatus = decoder_.status();
    std::memcpy(inFrame, decoder_.payload(), sizeof inFrame);
    inLength = inStatus == frame::FRAME_OK ? decoder_.length() : 0;
    inEnded = 1;
    return true;
}
