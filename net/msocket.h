// Socket layer: blocking IPv4 sockets, sockets with their own worker thread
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
//   fetched once, and postNotify queues its record lock-free and posts
//   outside the lock (msocket.cpp tells how turning notifications off still
//   leaves no record or post behind).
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
// parameters 0, posted once per queued record.
constexpr uint32_t WM_SOCKNOTIFY = 0x420;

// Notification kinds. 1..3 come from the layer, 32 and up from the program.
enum : uint32_t {
    NOTIFY_ERROR = 1,
    NOTIFY_LISTENING = 2,
    NOTIFY_STOPPED = 3,
    NOTIFY_CLIENT_CONNECTED = 32,
    NOTIFY_READ_SMS = 33,
    NOTIFY_SEND_SMS = 34,
    NOTIFY_CLIENT_DISCONNECTED = 35,
    NOTIFY_DELETE_SMS = 36,
    NOTIFY_READ_COUNT = 37,
    NOTIFY_UNMARK_SMS = 38,
};

// Stack requested for every processor and server thread.
constexpr size_t SOCKET_THREAD_STACK = 8192;

// One queued socket event. Addresses are all zero when the socket had none.
struct MSOCKNOTIFY : MQNODE {
    uint32_t kind = 0;
    uint32_t code = 0; // lastError for NOTIFY_ERROR, else 0
    plat::SockAddr16 localAddress = {};
    plat::SockAddr16 peerAddress = {};
};

class MSOCKET;

bool socketsStartup();
void socketsCleanup();
bool socketsStarted();
void lockSockets();
void unlockSockets();
// Null turns notifications off (records already queued stay queued). When it
// returns, no post to the previous window is still under way.
void setNotifyWindow(plat::WindowHandle window);
// Queues a record for socket (may be null: no addresses, code 0) and posts
// WM_SOCKNOTIFY, when a notify window is set.
void postNotify(MSOCKET* socket, uint32_t kind);
// Takes the oldest record into *out (its links cleared); false when none.
bool fetchNotify(MSOCKNOTIFY* out);
// Takes up to max of the oldest records into out[0..] in one hold of the
// lock, for a reader that drains many at a time; returns how many.
size_t fetchNotifies(MSOCKNOTIFY* out, size_t max);
// Turns notifications off and frees every queued record.
void dropNotifies();

// Strict dotted-quad parser ("a.b.c.d", each 0..255 in decimal), reading at
// most maxLength bytes of text. Gives the address in network byte order.
bool parseIpv4(const char* text, size_t maxLength, uint32_t* addrNet);

// One blocking socket and the error code of its last failed call.
class MSOCKET {
public:
    MSOCKET() = default;
    ~MSOCKET();
    MSOCKET(const MSOCKET&) = delete;
    MSOCKET& operator=(const MSOCKET&) = delete;

    // The handle must be invalid beforehand: with a valid one the call fails
    // (lastError WSAEINVAL, NOTIFY_ERROR) and the open socket is kept.
    bool createStream();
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
    // Records the library's last error and posts NOTIFY_ERROR.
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
    bool create(plat::SocketType type);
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

// A listening TCP server. run() is the accept loop; each accepted connection
// goes to a processor made by createProcessor and started on its own thread.
//
// Stopping: close() (the blocked accept fails, the loop posts NOTIFY_ERROR
// then NOTIFY_STOPPED and ends), closeAll(), then waitStopped() before the
// server object may be changed, restarted or destroyed.
class MSOCKSRV : public MSOCKPROC {
public:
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

    uint32_t port = 0; // low 16 bits used; set before start
    MQO processors;    // under the global lock

private:
    void acceptLoop();
    std::atomic<uint8_t> active{0};
};
