#include "net/msocket.h"

#include <cstring>
#include <new>

#include "platform/sync.h"
#include "platform/thread.h"

namespace {

constexpr uint32_t kWsaEintr = 10004; // a blocking call cancelled by its socket's close
constexpr uint32_t kWsaEinval = 10022;

// Module state. `started` is read by every thread; the rest is under gLock.
std::atomic<bool> gStarted{false};
plat::CriticalSection gLock;
plat::WindowHandle gNotifyWindow = nullptr;
MQO gNotifies;

struct LockGuard {
    LockGuard() { lockSockets(); }
    ~LockGuard() { unlockSockets(); }
    LockGuard(const LockGuard&) = delete;
    LockGuard& operator=(const LockGuard&) = delete;
};

bool started() {
    return gStarted.load(std::memory_order_acquire);
}

} // namespace

bool socketsStartup() {
    gStarted.store(false, std::memory_order_release);
    if (!plat::socketsStartupRaw())
        return false;
    if (!gLock.create()) {
        plat::socketsCleanupRaw();
        return false;
    }
    gStarted.store(true, std::memory_order_release);
    return true;
}

void socketsCleanup() {
    dropNotifies();
    if (!started())
        return;
    plat::socketsCleanupRaw();
    gStarted.store(false, std::memory_order_release);
    gLock.destroy();
}

bool socketsStarted() {
    return started();
}

void lockSockets() {
    if (started())
        gLock.lock();
}

void unlockSockets() {
    if (started())
        gLock.unlock();
}

void setNotifyWindow(plat::WindowHandle window) {
    LockGuard guard;
    gNotifyWindow = window;
}

void postNotify(MSOCKET* socket, uint32_t kind) {
    LockGuard guard;
    if (gNotifyWindow == nullptr || !started())
        return;
    auto* record = new (std::nothrow) MSOCKNOTIFY;
    if (record == nullptr)
        return;
    record->kind = kind;
    if (socket != nullptr) {
        if (kind == NOTIFY_ERROR)
            record->code = socket->lastError;
        plat::SocketHandle h = socket->handle;
        if (h != plat::kInvalidSocket) {
            // A failed query leaves the field zero.
            if (!plat::socketPeerName(h, &record->peerAddress))
                record->peerAddress = {};
            if (!plat::socketLocalName(h, &record->localAddress))
                record->localAddress = {};
        }
    }
    gNotifies.append(record);
    plat::postMessage(gNotifyWindow, WM_SOCKNOTIFY, 0, 0);
}

void postNotifyWith(uint32_t kind, const plat::SockAddr16& localAddress,
                    const plat::SockAddr16& peerAddress) {
    LockGuard guard;
    if (gNotifyWindow == nullptr || !started())
        return;
    auto* record = new (std::nothrow) MSOCKNOTIFY;
    if (record == nullptr)
        return;
    record->kind = kind;
    record->localAddress = localAddress;
    record->peerAddress = peerAddress;
    gNotifies.append(record);
    plat::postMessage(gNotifyWindow, WM_SOCKNOTIFY, 0, 0);
}

void postEvent(uint32_t kind, uint32_t code) {
    LockGuard guard;
    if (gNotifyWindow == nullptr || !started())
        return;
    auto* record = new (std::nothrow) MSOCKNOTIFY;
    if (record == nullptr)
        return;
    record->kind = kind;
    record->code = code;
    gNotifies.append(record);
    plat::postMessage(gNotifyWindow, WM_SOCKNOTIFY, 0, 0);
}

bool fetchNotify(MSOCKNOTIFY* out) {
    MSOCKNOTIFY* record;
    {
        LockGuard guard;
        record = static_cast<MSOCKNOTIFY*>(gNotifies.removeFirst());
    }
    if (record == nullptr)
        return false;
    out->prev = nullptr;
    out->next = nullptr;
    out->kind = record->kind;
    out->code = record->code;
    out->localAddress = record->localAddress;
    out->peerAddress = record->peerAddress;
    delete record;
    return true;
}

void dropNotifies() {
    MQO doomed;
    {
        LockGuard guard;
        gNotifyWindow = nullptr;
        while (MQNODE* node = gNotifies.removeFirst())
            doomed.append(node);
    }
    while (MQNODE* node = doomed.removeFirst())
        delete static_cast<MSOCKNOTIFY*>(node);
}

// ---- MSOCKET ----

MSOCKET::~MSOCKET() {
    close();
}

bool MSOCKET::create(plat::SocketType type) {
    if (!started())
        return false;
    LockGuard guard;
    if (handle != plat::kInvalidSocket) {
        // Overwriting would leak the open socket.
        lastError = kWsaEinval;
        postNotify(this, NOTIFY_ERROR);
        return false;
    }
    plat::SocketHandle s = plat::socketCreate(type);
    if (s == plat::kInvalidSocket) {
        reportError();
        return false;
    }
    handle = s;
    return true;
}

bool MSOCKET::createStream() {
    return create(plat::SocketType::Stream);
}

bool MSOCKET::createDatagram() {
    return create(plat::SocketType::Datagram);
}

void MSOCKET::attach(plat::SocketHandle s) {
    if (!started())
        return;
    LockGuard guard;
    close();
    handle = s;
}

plat::SocketHandle MSOCKET::currentHandle() {
    if (!started())
        return plat::kInvalidSocket;
    LockGuard guard;
    return handle;
}

bool MSOCKET::isOpen() {
    return currentHandle() != plat::kInvalidSocket;
}

void MSOCKET::close() {
    if (!started())
        return;
    LockGuard guard;
    if (handle != plat::kInvalidSocket) {
        plat::socketClose(handle);
        handle = plat::kInvalidSocket;
    }
}

bool MSOCKET::receive(void* buffer, size_t size, size_t* received) {
    *received = 0;
    plat::SocketHandle s = currentHandle();
    if (s == plat::kInvalidSocket)
        return false;
    size_t got = 0;
    if (!plat::socketRecv(s, buffer, size, &got)) {
        reportFailure(s);
        return false;
    }
    *received = got;
    return true;
}

bool MSOCKET::send(const void* buffer, size_t length) {
    plat::SocketHandle s = currentHandle();
    if (s == plat::kInvalidSocket)
        return false;
    size_t sent = 0;
    if (!plat::socketSend(s, buffer, length, &sent)) {
        reportFailure(s);
        return false;
    }
    return true;
}

void MSOCKET::reportError() {
    if (!started())
        return;
    // Read first: nothing below may overwrite the thread's last error.
    uint32_t error = plat::socketLastError();
    LockGuard guard;
    lastError = error;
    // A call cancelled because its socket was closed under it is how servers
    // and connections are stopped, not a failure worth a log line.
    if (error != kWsaEintr)
        postNotify(this, NOTIFY_ERROR);
}

void MSOCKET::reportFailure(plat::SocketHandle used) {
    if (!started())
        return;
    uint32_t error = plat::socketLastError();
    LockGuard guard;
    if (handle != used) {
        // Closed under the call (the call may have failed before it could
        // notice, with another code): the stop, not an error.
        lastError = error;
        return;
    }
    reportError();
}

// ---- MSOCKPROC ----

void MSOCKPROC::threadMain(void* self) {
    static_cast<MSOCKPROC*>(self)->run();
}

bool MSOCKPROC::start() {
    // The processor may finish and destroy itself before startThread returns,
    // so nothing of *this is touched after the thread exists.
    return plat::startThread(&MSOCKPROC::threadMain, this, SOCKET_THREAD_STACK, nullptr);
}
