// Socket layer: blocking IPv4 and IPv6 sockets, sockets with their own worker thread
// (processors), a listening server that hands each accepted connection to a new
// processor, and socket notifications queued for one window.
//
// Threads and the global lock
// - One re-entrant lock (lockSockets/unlockSockets) guards every write and
//   close of any MSOCKET::handle, every server's processor list, the taking
//   of notification records and every change of the notify window. It exists
//   only between socketsStartup and socketsCleanup; outside that, locking is
//   a no-op and every socket operation fails or does nothing.
// - The per-request path stays off it: handles are read with one atomic load
//   (currentHandle), a connection's addresses for its notifications are
//   fetched once, and postNotify queues its record lock-free, without
//   allocating, and posts outside the lock only when no wake-up is pending
//   (msocket.cpp tells how turning notifications off still leaves no record
//   or post behind).
// - The queue is bounded: routine records (postRoutineWith) are refused once
//   it is half full, so a flood of requests costs no more memory than the
//   queue's fixed size; every other record is kept.
// - accept/recv/send run outside the lock on a copy of the handle, so any
//   thread may close a socket while another is blocked on it: the blocked call
//   fails at once. That is the only way to stop a processor or a server.
// - The lock is also lent to users of the layer for their own data shared with
//   a processor thread (the network client's hand-over buffers).
// - Processor threads are detached; a processor reports its end through its own
//   state. MSOCKSRV::loopActive tells when a server's accept loop has ended.
#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>

#include "platform/message.h"
#include "platform/socket.h"
#include "util/mqo.h"

// Window message announcing queued notifications (WM_USER + 32); both
// parameters 0. One is posted when a record is queued and none is pending
// since the reader last found the queue empty: a reader takes everything
// queued on each (fetchNotifies, or fetchNotify until it returns false).
constexpr uint32_t WM_SOCKNOTIFY = 0x420;

// The layer's notification kinds. Kinds from NOTIFY_PROGRAM_FIRST up are the
// program's own (the centre's are in centre/notify_kinds.h).
enum : uint32_t {
    NOTIFY_ERROR = 1,
    NOTIFY_LISTENING = 2,
    NOTIFY_STOPPED = 3,
    NOTIFY_PROGRAM_FIRST = 32,
};

// Stack requested for every processor and server thread.
constexpr size_t SOCKET_THREAD_STACK = 8192;

// One queued socket event. Addresses are all zero when the socket had none.
// text is a short text of the event (a phone number), always zero-terminated;
// fixed in the record so that posting one allocates nothing.
constexpr size_t NOTIFY_TEXT_SIZE = 24;
struct MSOCKNOTIFY : MQNODE {
    uint32_t kind = 0;
    uint32_t code = 0; // lastError for NOTIFY_ERROR, else 0
    plat::SockAddr16 localAddress = {};
    plat::SockAddr16 peerAddress = {};
    char text[NOTIFY_TEXT_SIZE] = {};
};

class MSOCKET;

bool socketsStartup();
void socketsCleanup();
bool socketsStarted();
void lockSockets();
void unlockSockets();
// The same lock for a scope: std::lock_guard guard(socketLayerLock);
struct SocketLayerLock {
    void lock() { lockSockets(); }
    void unlock() { unlockSockets(); }
};
inline SocketLayerLock socketLayerLock;
// Null turns notifications off (records already queued stay queued). When it
// returns, no post to the previous window is still under way.
void setNotifyWindow(plat::WindowHandle window);
// Queues a record for socket (may be null: no addresses, code 0) and posts
// WM_SOCKNOTIFY, when a notify window is set.
void postNotify(MSOCKET* socket, uint32_t kind);
// The same with the addresses given (code 0): for events of a connection told
// after its socket may have gone, with the addresses it had at its start.
void postNotifyWith(uint32_t kind, const plat::SockAddr16& localAddress,
                    const plat::SockAddr16& peerAddress, uint32_t code = 0);
// The same with a text: bytes of from up to its first 0 or length. A text
// longer than NOTIFY_TEXT_SIZE - 1 is cut to one byte less and ends in "…"
// (0x85 in code page 1250), so a cut one is never taken for whole; control
// bytes become '?', so a text cannot break or forge a log line.
void postNotifyText(uint32_t kind, const plat::SockAddr16& localAddress,
                    const plat::SockAddr16& peerAddress, uint32_t code, const uint8_t* from,
                    size_t length);
// A routine record (a request served): queued only while the queue is less
// than half full. False when it was not queued; the caller then counts it
// into a summary of its own (posted with postNotifyWith). True, queuing
// nothing, while notifications are off.
bool postRoutineWith(uint32_t kind, const plat::SockAddr16& localAddress,
                     const plat::SockAddr16& peerAddress);
// Queues a record with no addresses and the given code (events that are not
// about a socket), when a notify window is set.
void postEvent(uint32_t kind, uint32_t code);
// Takes the oldest record into *out (its links cleared); false when none,
// and the next record queued posts WM_SOCKNOTIFY again.
bool fetchNotify(MSOCKNOTIFY* out);
// Takes up to max of the oldest records into out[0..] in one hold of the
// lock, for a reader that drains many at a time; returns how many (fewer
// than max: the queue was found empty, as by fetchNotify).
size_t fetchNotifies(MSOCKNOTIFY* out, size_t max);
// For a reader that stops before the queue is empty: what is left is
// announced with a WM_SOCKNOTIFY of its own.
void renewNotify();
// Records queued now (for tests and measurements).
size_t queuedNotifies();
// Turns notifications off and frees every queued record.
void dropNotifies();

// One blocking socket and the error code of its last failed call.
class MSOCKET {
public:
    MSOCKET() = default;
    ~MSOCKET();
    MSOCKET(const MSOCKET&) = delete;
    MSOCKET& operator=(const MSOCKET&) = delete;

    // The handle must be invalid beforehand: with a valid one the call fails
    // (lastError WSAEINVAL, NOTIFY_ERROR) and the open socket is kept.
    // family: plat::kFamilyIpv4 or plat::kFamilyIpv6.
    bool createStream(uint16_t family = plat::kFamilyIpv4);
    bool createDatagram();
    // Closes the current socket and takes over s.
    void attach(plat::SocketHandle s);
    bool isOpen();
    void close();
    // One recv of at most size bytes. *received is 0 unless it succeeded;
    // true with 0 bytes means the peer closed its side.
    bool receive(void* buffer, size_t size, size_t* received);
    // One send; a short count is not retried.
    bool send(const void* buffer, size_t length);
    // Records the library's last error and posts NOTIFY_ERROR, except for a
    // call cancelled by the socket's own close (10004).
    void reportError();

    // Copy of the handle, read atomically without the lock.
    plat::SocketHandle currentHandle();
    // The socket's local and peer addresses for a notification (zeros where
    // there is none); kept after the first success for the same handle.
    void names(plat::SockAddr16* local, plat::SockAddr16* peer);

    // Written under the global lock, with release stores through storeHandle
    // once other threads may see the socket; read with currentHandle.
    plat::SocketHandle handle = plat::kInvalidSocket;
    uint32_t lastError = 0; // written under the global lock

private:
    bool create(plat::SocketType type, uint16_t family);
    // reportError for a call made with used, unless the socket was closed
    // meanwhile (then only lastError is kept).
    void reportFailure(plat::SocketHandle used);
    // Keeps error as lastError and posts it (not a cancelled call's).
    void recordError(uint32_t error);
    void storeHandle(plat::SocketHandle s);

    std::mutex namesLock_; // guards the three below; held across no other lock
    plat::SocketHandle namesOf_ = plat::kInvalidSocket;
    plat::SockAddr16 local_ = {};
    plat::SockAddr16 peer_ = {};
};

// A socket with a worker thread running run(). The processor's thread is
// detached at creation; no handle is kept (writing one back after the thread
// started could race a processor that ends and destroys itself at once).
class MSOCKPROC : public MSOCKET, public MQNODE {
public:
    MSOCKPROC() = default;
    // Virtual so the accept loop can destroy a processor it could not start.
    virtual ~MSOCKPROC() = default;

    virtual void run() = 0;
    // Starts run() on a new detached thread; false if none could be made.
    bool start();

private:
    static void threadMain(void* self);
};

// Accept failures that say nothing about the listening socket itself: out of
// descriptors or buffers, a connection that went away before it was taken
// (EMFILE, ENFILE, ENOBUFS, ENOMEM, ECONNABORTED, EPROTO, network errors of the
// pending connection, and their Windows Sockets forms). The loop waits them out.
bool transientAcceptError(uint32_t code);

// A listening TCP server. run() is the accept loop; each accepted connection
// goes to a processor made by createProcessor and started on its own thread.
//
// Stopping: close() (the blocked accept fails, the loop posts NOTIFY_STOPPED
// and ends), closeAll(), then waitStopped() before the server object may be
// changed, restarted or destroyed. The accept cancelled by close() is the
// orderly stop, not an error: it posts no NOTIFY_ERROR.
//
// The listening socket may take its port again while connections closed by
// an earlier listener linger in TIME_WAIT, but never while another socket
// listens on it. A transient accept failure is posted once per run of
// failures and waited out (kAcceptPauseMs) instead of ending the loop.
class MSOCKSRV : public MSOCKPROC {
public:
    enum ListenState : uint8_t {
        LISTEN_IDLE = 0,     // no loop, or the loop ended after listening
        LISTEN_STARTING = 1, // started, not yet bound and listening
        LISTEN_UP = 2,       // listening
        LISTEN_FAILED = 3,   // creating, binding or listening failed (listenError)
    };
    static constexpr uint32_t kAcceptPauseMs = 100;

    MSOCKSRV() = default;

    void run() override;
    // Null when no processor can be made; the accepted socket is then closed.
    virtual MSOCKPROC* createProcessor(MSOCKSRV* server) = 0;

    // Starts the accept loop thread; false if the thread could not be made or
    // the loop of this server is still running.
    bool start();
    // Takes every processor off the list and closes its socket.
    void closeAll();
    // Unlinks processor (it may already be off the list) and closes its socket.
    void removeProcessor(MSOCKPROC* processor);
    // 1 from start until the accept loop has returned (whatever its reason).
    bool loopActive() const { return active.load(std::memory_order_acquire) != 0; }
    // Waits until the accept loop has returned; false when timeoutMs passed first.
    bool waitStopped(uint32_t timeoutMs);
    ListenState listenState() const {
        return ListenState(listenState_.load(std::memory_order_acquire));
    }
    // Error code of the last failure to create, bind or listen.
    uint32_t listenError() const { return listenError_.load(std::memory_order_acquire); }
    // Waits until a started loop listens or has failed to (or has ended);
    // gives the state then (LISTEN_STARTING when timeoutMs passed first).
    ListenState waitListenOutcome(uint32_t timeoutMs);

    // Set before start; read by the loop.
    uint32_t port = 0;           // low 16 bits used
    uint32_t bindAddressNet = 0; // network order, 0 for every local address
    // With bindAddressNet 0: listen on every IPv6 and IPv4 address with one
    // dual-stack socket (IPv4 clients are named by their IPv4 addresses),
    // falling back to IPv4 alone where the system has no IPv6.
    bool dualStack = false;
    // After a failed bind or listen: 0 ends the loop with its socket still
    // open; otherwise the loop tries again after this pause for as long as its
    // socket is open, posting a failure only when its code is new.
    uint32_t listenRetryMs = 0;
    // Applied to every accepted connection (0: off): TCP keep-alive, and the
    // longest a receive may wait before the connection counts as idle and its
    // receive fails with 10060.
    uint32_t keepAliveIdleMs = 0;
    uint32_t keepAliveIntervalMs = 0;
    uint32_t keepAliveCount = 0;
    uint32_t idleLimitMs = 0;

    MQO processors; // under the global lock

private:
    void acceptLoop();
    bool createListener();
    bool listenOnPort();
    void serveAccepts();
    void prepareConnection(plat::SocketHandle accepted);
    // Records code as lastError; posts NOTIFY_ERROR when post is true.
    void noteError(uint32_t code, bool post);
    // Sleeps up to ms while the socket stays open; false once it was closed.
    bool pauseWhileOpen(uint32_t ms);

    std::atomic<uint8_t> active{0};
    uint16_t family_ = plat::kFamilyIpv4; // the listening socket's; the loop's own
    std::atomic<uint8_t> listenState_{LISTEN_IDLE};
    std::atomic<uint32_t> listenError_{0};
};
