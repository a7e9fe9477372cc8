#include "net/msocket.h"

#include <cstring>
#include <mutex>
#include <new>

#include "platform/sync.h"
#include "platform/system.h"
#include "platform/thread.h"

namespace {

constexpr uint32_t kWsaEintr = 10004; // a blocking call cancelled by its socket's close
constexpr uint32_t kWsaEinval = 10022;

// Module state. `started` is read by every thread; gNotifyWindow is written
// under gLock and read without it (see the notification queue below).
std::atomic<bool> gStarted{false};
plat::CriticalSection gLock;
std::atomic<plat::WindowHandle> gNotifyWindow{nullptr};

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

namespace {

// The notification queue. Connection threads push records onto an atomic
// stack without any lock; readers take the whole stack at once under the
// global lock, reverse it and append it to `gTaken`, which holds the oldest
// records in order. So a post costs no lock of the layer, and records still
// come out oldest first.
//
// gPosting counts posts under way. A poster counts itself before it looks at
// the window; whoever turns notifications off or changes the window stores
// the window first and then waits for the count to fall. Both in sequential
// consistency, so either the poster sees the new window or the other side
// sees it counted: no record is pushed after dropNotifies has emptied the
// queue, and no post to an old window is still under way once the change
// has returned (its owner may destroy it next).
// Written by every post: each fills a cache line of its own, so that posting
// does not slow down the reads of whatever the linker puts beside them.
template <class T> struct alignas(64) OwnLine { T value; };
OwnLine<std::atomic<MSOCKNOTIFY*>> gPushedLine{nullptr};
OwnLine<std::atomic<uint32_t>> gPostingLine{0};
std::atomic<MSOCKNOTIFY*>& gPushed = gPushedLine.value;
std::atomic<uint32_t>& gPosting = gPostingLine.value;
MQO gTaken; // under gLock

void awaitPosts() {
    while (gPosting.load() != 0)
        plat::yieldThread();
}

// Under gLock: moves what was pushed so far behind the records already taken.
void takePushed() {
    MSOCKNOTIFY* stack = gPushed.exchange(nullptr, std::memory_order_acquire);
    MQO reversed;
    while (stack != nullptr) {
        MSOCKNOTIFY* next = static_cast<MSOCKNOTIFY*>(stack->next);
        stack->next = reversed.first;
        stack->prev = nullptr;
        if (reversed.first != nullptr)
            reversed.first->prev = stack;
        else
            reversed.last = stack;
        reversed.first = stack;
        stack = next;
    }
    while (MQNODE* node = reversed.removeFirst())
        gTaken.append(node);
}

void copyOut(MSOCKNOTIFY* record, MSOCKNOTIFY* out) {
    out->prev = nullptr;
    out->next = nullptr;
    out->kind = record->kind;
    out->code = record->code;
    out->localAddress = record->localAddress;
    out->peerAddress = record->peerAddress;
    delete record;
}

} // namespace

void setNotifyWindow(plat::WindowHandle window) {
    {
        std::lock_guard guard(socketLayerLock);
        gNotifyWindow.store(window);
    }
    awaitPosts();
}

namespace {

// Pushes a filled record onto the queue and posts it, or frees it when
// notifications are off. Takes no lock of the layer.
void pushNotify(MSOCKNOTIFY* record) {
    gPosting.fetch_add(1);
    plat::WindowHandle window = gNotifyWindow.load();
    if (window == nullptr || !started()) {
        gPosting.fetch_sub(1);
        delete record;
        return;
    }
    MSOCKNOTIFY* head = gPushed.load(std::memory_order_relaxed);
    do {
        record->next = head;
    } while (!gPushed.compare_exchange_weak(head, record, std::memory_order_release,
                                            std::memory_order_relaxed));
    plat::postMessage(window, WM_SOCKNOTIFY, 0, 0);
    gPosting.fetch_sub(1);
}

// A record of kind, or null while notifications are off or memory is short.
// It is made and filled outside the global lock (the name queries are
// system calls, and the allocation may wait), pushed without it and posted.
// A post that lands after its record was already fetched finds the queue
// empty, which a window's handler takes in its stride.
MSOCKNOTIFY* newRecord(uint32_t kind) {
    if (gNotifyWindow.load(std::memory_order_acquire) == nullptr || !started())
        return nullptr;
    auto* record = new (std::nothrow) MSOCKNOTIFY;
    if (record != nullptr)
        record->kind = kind;
    return record;
}

} // namespace

void postNotify(MSOCKET* socket, uint32_t kind) {
    MSOCKNOTIFY* record = newRecord(kind);
    if (record == nullptr)
        return;
    if (socket != nullptr) {
        socket->names(&record->localAddress, &record->peerAddress);
        if (kind == NOTIFY_ERROR) {
            std::lock_guard guard(socketLayerLock); // lastError is written under it
            record->code = socket->lastError;
        }
    }
    pushNotify(record);
}

void postNotifyWith(uint32_t kind, const plat::SockAddr16& localAddress,
                    const plat::SockAddr16& peerAddress) {
    MSOCKNOTIFY* record = newRecord(kind);
    if (record == nullptr)
        return;
    record->localAddress = localAddress;
    record->peerAddress = peerAddress;
    pushNotify(record);
}

void postEvent(uint32_t kind, uint32_t code) {
    MSOCKNOTIFY* record = newRecord(kind);
    if (record == nullptr)
        return;
    record->code = code;
    pushNotify(record);
}

bool fetchNotify(MSOCKNOTIFY* out) {
    MSOCKNOTIFY* record;
    {
        std::lock_guard guard(socketLayerLock);
        if (gTaken.first == nullptr)
            takePushed();
        record = static_cast<MSOCKNOTIFY*>(gTaken.removeFirst());
    }
    if (record == nullptr)
        return false;
    copyOut(record, out);
    return true;
}

size_t fetchNotifies(MSOCKNOTIFY* out, size_t max) {
    MQO taken;
    size_t count = 0;
    {
        std::lock_guard guard(socketLayerLock);
        takePushed();
        while (count < max) {
            MQNODE* node = gTaken.removeFirst();
            if (node == nullptr)
                break;
            taken.append(node);
            ++count;
        }
    }
    for (size_t i = 0; i < count; ++i)
        copyOut(static_cast<MSOCKNOTIFY*>(taken.removeFirst()), &out[i]);
    return count;
}

void dropNotifies() {
    MQO doomed;
    {
        std::lock_guard guard(socketLayerLock);
        gNotifyWindow.store(nullptr);
    }
    awaitPosts();
    {
        std::lock_guard guard(socketLayerLock);
        takePushed();
        while (MQNODE* node = gTaken.removeFirst())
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
    std::lock_guard guard(socketLayerLock);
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
    storeHandle(s);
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
    std::lock_guard guard(socketLayerLock);
    close();
    storeHandle(s);
}

// Written only under the global lock, read without it: one atomic load.
plat::SocketHandle MSOCKET::currentHandle() {
    if (!started())
        return plat::kInvalidSocket;
    return std::atomic_ref<plat::SocketHandle>(handle).load(std::memory_order_acquire);
}

void MSOCKET::storeHandle(plat::SocketHandle s) {
    std::atomic_ref<plat::SocketHandle>(handle).store(s, std::memory_order_release);
    // The system may hand a closed handle's number to the next socket.
    std::lock_guard<std::mutex> guard(namesLock_);
    namesOf_ = plat::kInvalidSocket;
}

// A connected socket's names do not change, so they are fetched once per
// handle and kept; until both can be had (not yet connected, or listening)
// every call asks again and a failed query gives zeros.
void MSOCKET::names(plat::SockAddr16* local, plat::SockAddr16* peer) {
    *local = {};
    *peer = {};
    plat::SocketHandle h = currentHandle();
    if (h == plat::kInvalidSocket)
        return;
    std::lock_guard<std::mutex> guard(namesLock_);
    if (namesOf_ == h) {
        *local = local_;
        *peer = peer_;
        return;
    }
    bool havePeer = plat::socketPeerName(h, peer);
    bool haveLocal = plat::socketLocalName(h, local);
    if (!havePeer)
        *peer = {};
    if (!haveLocal)
        *local = {};
    if (havePeer && haveLocal) {
        namesOf_ = h;
        local_ = *local;
        peer_ = *peer;
    }
}

bool MSOCKET::isOpen() {
    return currentHandle() != plat::kInvalidSocket;
}

void MSOCKET::close() {
    if (!started())
        return;
    std::lock_guard guard(socketLayerLock);
    if (handle != plat::kInvalidSocket) {
        // Marked closed before the close wakes a blocked call: its thread
        // reads the handle without the lock and must see the stop, not an
        // error.
        const plat::SocketHandle h = handle;
        storeHandle(plat::kInvalidSocket);
        plat::socketClose(h);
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
    std::lock_guard guard(socketLayerLock);
    recordError(error);
}

void MSOCKET::reportFailure(plat::SocketHandle used) {
    if (!started())
        return;
    uint32_t error = plat::socketLastError();
    std::lock_guard guard(socketLayerLock);
    if (handle != used) {
        // Closed under the call (the call may have failed before it could
        // notice, with another code): the stop, not an error.
        lastError = error;
        return;
    }
    recordError(error);
}

// Under the global lock.
void MSOCKET::recordError(uint32_t error) {
    lastError = error;
    // A call cancelled because its socket was closed under it is how servers
    // and connections are stopped, not a failure worth a log line.
    if (error != kWsaEintr)
        postNotify(this, NOTIFY_ERROR);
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
