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

// The notification queue: a ring of kRingSize records made once, so a post
// allocates nothing. Posters claim a cell with one atomic step on the ring's
// head and publish it through the cell's sequence number (a bounded
// multi-producer queue); the one reader at a time takes cells in order under
// gLock. Records come out oldest first, each poster's in its order.
//
// Bounded: routine records (postRoutineWith) are queued only while the ring
// is less than half full; the caller summarises the rest. Every other record
// takes any free cell, and only when the ring is full goes into an overflow
// list of its own (allocated); while that list holds anything every record
// goes there, behind it, and the reader takes it only once the ring is empty,
// so that no poster's records overtake each other.
// Those records are never dropped, and they are few: errors, connections and
// received SMS come at the pace of the line and the clients' connects.
//
// One wake-up at a time: a poster posts WM_SOCKNOTIFY only when none is
// pending, and the reader clears the pending flag when it finds the queue
// empty, then looks once more, so a record published after that look has a
// post of its own. All three in sequential consistency.
//
// gPosting counts posts under way, spread over counters on lines of their own
// (each thread uses one) so that posters on many cores do not share one. A
// poster counts itself before it looks at the window; whoever turns
// notifications off or changes the window stores the window first and then
// waits for every counter to fall. So either the poster sees the new window
// or the other side sees it counted: no record is pushed after dropNotifies
// has emptied the queue, and no post to an old window is still under way
// once the change has returned (its owner may destroy it next).
constexpr size_t kRingSize = 4096; // a power of two
constexpr size_t kRoutineRoom = kRingSize / 2;

// A cell's sequence number is kept less its own index: every cell starts at
// 0, free for its first turn.
struct Cell {
    std::atomic<size_t> turn{0};
    MSOCKNOTIFY record;
};

// Written by every post: each fills a cache line of its own, so that posting
// does not slow down the reads of whatever the linker puts beside them.
template <class T> struct alignas(64) OwnLine { T value; };
OwnLine<std::atomic<size_t>> gHeadLine{0}; // next cell to claim
OwnLine<std::atomic<size_t>> gTailLine{0}; // next cell to read (under gLock)
OwnLine<std::atomic<bool>> gWakePendingLine{false};
OwnLine<std::atomic<size_t>> gOverflowCountLine{0};
std::atomic<size_t>& gHead = gHeadLine.value;
std::atomic<size_t>& gTail = gTailLine.value;
constexpr size_t kPostingCounters = 16;
OwnLine<std::atomic<uint32_t>> gPosting[kPostingCounters] = {};
std::atomic<uint32_t> gNextPostingCounter{0};

std::atomic<uint32_t>& postingCounter() {
    thread_local std::atomic<uint32_t>* mine =
        &gPosting[gNextPostingCounter.fetch_add(1, std::memory_order_relaxed) % kPostingCounters]
             .value;
    return *mine;
}
std::atomic<bool>& gWakePending = gWakePendingLine.value;
std::atomic<size_t>& gOverflowCount = gOverflowCountLine.value;
Cell gRing[kRingSize];
std::mutex gOverflowLock;
MQO gOverflow; // under gOverflowLock

void awaitPosts() {
    for (auto& counter : gPosting)
        while (counter.value.load() != 0)
            plat::yieldThread();
}

void copyFields(const MSOCKNOTIFY& from, MSOCKNOTIFY* to) {
    to->prev = nullptr;
    to->next = nullptr;
    to->kind = from.kind;
    to->code = from.code;
    to->localAddress = from.localAddress;
    to->peerAddress = from.peerAddress;
    std::memcpy(to->text, from.text, sizeof to->text);
}

void copyText(char (&to)[NOTIFY_TEXT_SIZE], const uint8_t* from, size_t length) {
    size_t n = 0;
    while (from != nullptr && n < length && from[n] != 0)
        ++n;
    const bool cut = n > NOTIFY_TEXT_SIZE - 1;
    if (cut)
        n = NOTIFY_TEXT_SIZE - 2;
    for (size_t i = 0; i < n; ++i)
        to[i] = from[i] < 0x20 || from[i] == 0x7F ? '?' : static_cast<char>(from[i]);
    if (cut)
        to[n++] = '\x85';
    to[n] = 0;
}

// Claims a cell while fewer than `room` records are queued; false otherwise.
bool ringPush(const MSOCKNOTIFY& record, size_t room) {
    size_t pos = gHead.load(std::memory_order_relaxed);
    Cell* cell;
    for (;;) {
        cell = &gRing[pos & (kRingSize - 1)];
        const size_t seq = cell->turn.load(std::memory_order_acquire) + (pos & (kRingSize - 1));
        const intptr_t ahead = static_cast<intptr_t>(seq - pos);
        if (ahead == 0) {
            // Signed: a stale pos behind the reader goes on to a failing claim.
            if (static_cast<intptr_t>(pos - gTail.load(std::memory_order_acquire)) >=
                static_cast<intptr_t>(room))
                return false;
            if (gHead.compare_exchange_weak(pos, pos + 1, std::memory_order_relaxed))
                break;
        } else if (ahead < 0) {
            return false; // full: the reader has not freed this cell yet
        } else {
            pos = gHead.load(std::memory_order_relaxed);
        }
    }
    copyFields(record, &cell->record);
    cell->turn.store(pos + 1 - (pos & (kRingSize - 1)), std::memory_order_seq_cst);
    return true;
}

// Under gLock: the oldest record, from the ring and then from the overflow.
bool takeOne(MSOCKNOTIFY* out) {
    const size_t pos = gTail.load(std::memory_order_relaxed);
    Cell& cell = gRing[pos & (kRingSize - 1)];
    if (cell.turn.load(std::memory_order_seq_cst) + (pos & (kRingSize - 1)) == pos + 1) {
        copyFields(cell.record, out);
        cell.turn.store(pos + kRingSize - (pos & (kRingSize - 1)), std::memory_order_release);
        gTail.store(pos + 1, std::memory_order_release);
        return true;
    }
    // The overflow only once every claimed cell is read: a cell still being
    // written may hold a record its poster queued before its first one in
    // the overflow.
    if (gOverflowCount.load() == 0 || gHead.load() != pos)
        return false;
    MSOCKNOTIFY* record;
    {
        std::lock_guard<std::mutex> guard(gOverflowLock);
        record = static_cast<MSOCKNOTIFY*>(gOverflow.removeFirst());
        if (record != nullptr)
            gOverflowCount.fetch_sub(1);
    }
    if (record == nullptr)
        return false;
    copyFields(*record, out);
    delete record;
    return true;
}

// Under gLock: takes one record; when there is none, the next post wakes the
// reader again (see above).
bool takeOrRearm(MSOCKNOTIFY* out) {
    if (takeOne(out))
        return true;
    gWakePending.store(false);
    return takeOne(out);
}

bool anyQueued() {
    const size_t pos = gTail.load(std::memory_order_acquire);
    const Cell& cell = gRing[pos & (kRingSize - 1)];
    return cell.turn.load() + (pos & (kRingSize - 1)) == pos + 1 || gOverflowCount.load() != 0;
}

void postWake(plat::WindowHandle window) {
    // Looked at first: while a wake-up is pending, posters only read the flag.
    if (!gWakePending.load() && !gWakePending.exchange(true) &&
        !plat::postMessage(window, WM_SOCKNOTIFY, 0, 0))
        gWakePending.store(false); // no message went out: the next post tries again
}

// Queues a record and wakes the reader, when notifications are on; a routine
// one only while the ring has room to spare. False when a routine record
// was not queued for want of room. Takes no lock of the layer.
bool pushNotify(const MSOCKNOTIFY& record, bool routine) {
    std::atomic<uint32_t>& posting = postingCounter();
    posting.fetch_add(1);
    plat::WindowHandle window = gNotifyWindow.load();
    if (window == nullptr || !started()) {
        posting.fetch_sub(1);
        return true; // nothing is logged: nothing to summarise either
    }
    bool queued =
        gOverflowCount.load() == 0 && ringPush(record, routine ? kRoutineRoom : kRingSize);
    if (!queued && !routine) {
        auto* copy = new (std::nothrow) MSOCKNOTIFY;
        if (copy != nullptr) {
            copyFields(record, copy);
            std::lock_guard<std::mutex> guard(gOverflowLock);
            gOverflow.append(copy);
            gOverflowCount.fetch_add(1);
            queued = true;
        }
    }
    if (queued)
        postWake(window);
    posting.fetch_sub(1);
    return queued || !routine;
}

bool notifying() {
    return gNotifyWindow.load(std::memory_order_acquire) != nullptr && started();
}

} // namespace

void setNotifyWindow(plat::WindowHandle window) {
    {
        std::lock_guard guard(socketLayerLock);
        gNotifyWindow.store(window);
    }
    awaitPosts();
    // A wake-up still pending went to the window before: records queued now
    // are announced to this one.
    std::lock_guard guard(socketLayerLock);
    gWakePending.store(false);
    if (window != nullptr && started() && anyQueued())
        postWake(window);
}

void postNotify(MSOCKET* socket, uint32_t kind) {
    if (!notifying())
        return;
    MSOCKNOTIFY record;
    record.kind = kind;
    if (socket != nullptr) {
        socket->names(&record.localAddress, &record.peerAddress);
        if (kind == NOTIFY_ERROR) {
            std::lock_guard guard(socketLayerLock); // lastError is written under it
            record.code = socket->lastError;
        }
    }
    pushNotify(record, false);
}

void postNotifyWith(uint32_t kind, const plat::SockAddr16& localAddress,
                    const plat::SockAddr16& peerAddress, uint32_t code) {
    postNotifyText(kind, localAddress, peerAddress, code, nullptr, 0);
}

void postNotifyText(uint32_t kind, const plat::SockAddr16& localAddress,
                    const plat::SockAddr16& peerAddress, uint32_t code, const uint8_t* from,
                    size_t length) {
    if (!notifying())
        return;
    MSOCKNOTIFY record;
    record.kind = kind;
    record.code = code;
    record.localAddress = localAddress;
    record.peerAddress = peerAddress;
    copyText(record.text, from, length);
    pushNotify(record, false);
}

bool postRoutineWith(uint32_t kind, const plat::SockAddr16& localAddress,
                     const plat::SockAddr16& peerAddress) {
    if (!notifying())
        return true;
    MSOCKNOTIFY record;
    record.kind = kind;
    record.localAddress = localAddress;
    record.peerAddress = peerAddress;
    return pushNotify(record, true);
}

void postEvent(uint32_t kind, uint32_t code) {
    if (!notifying())
        return;
    MSOCKNOTIFY record;
    record.kind = kind;
    record.code = code;
    pushNotify(record, false);
}

bool fetchNotify(MSOCKNOTIFY* out) {
    std::lock_guard guard(socketLayerLock);
    return takeOrRearm(out);
}

size_t fetchNotifies(MSOCKNOTIFY* out, size_t max) {
    std::lock_guard guard(socketLayerLock);
    size_t count = 0;
    while (count < max && takeOne(&out[count]))
        ++count;
    if (count < max && takeOrRearm(&out[count]))
        ++count;
    return count;
}

void renewNotify() {
    std::lock_guard guard(socketLayerLock);
    gWakePending.store(false);
    plat::WindowHandle window = gNotifyWindow.load();
    if (window != nullptr && started() && anyQueued())
        postWake(window);
}

size_t queuedNotifies() {
    std::lock_guard guard(socketLayerLock);
    std::lock_guard<std::mutex> overflow(gOverflowLock);
    return gHead.load() - gTail.load() + gOverflowCount.load();
}

void dropNotifies() {
    {
        std::lock_guard guard(socketLayerLock);
        gNotifyWindow.store(nullptr);
    }
    awaitPosts();
    std::lock_guard guard(socketLayerLock);
    MSOCKNOTIFY record;
    while (takeOne(&record)) {
    }
    gWakePending.store(false);
}

// ---- MSOCKET ----

MSOCKET::~MSOCKET() {
    close();
}

bool MSOCKET::create(plat::SocketType type, uint16_t family) {
    if (!started())
        return false;
    std::lock_guard guard(socketLayerLock);
    if (handle != plat::kInvalidSocket) {
        // Overwriting would leak the open socket.
        lastError = kWsaEinval;
        postNotify(this, NOTIFY_ERROR);
        return false;
    }
    plat::SocketHandle s = plat::socketCreate(type, family);
    if (s == plat::kInvalidSocket) {
        reportError();
        return false;
    }
    storeHandle(s);
    return true;
}

bool MSOCKET::createStream(uint16_t family) {
    return create(plat::SocketType::Stream, family);
}

bool MSOCKET::createDatagram() {
    return create(plat::SocketType::Datagram, plat::kFamilyIpv4);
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
