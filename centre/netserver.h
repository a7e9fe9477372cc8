// The centre's TCP side: TGNETSRV listens (the accept loop of MSOCKSRV) and
// makes one TGNETCONN per accepted client; each connection runs the request
// loop on its own thread, hands SMS to the SMS service and waits for their
// outcome, and serves the archive to the permitted reader.
//
// Threads
// - The main thread starts and stops the server (start, close, closeAll),
//   writes port only while the server is stopped, changes the reader rule
//   (setReaderAddress) at any time, and reads clientCount.
// - The accept thread calls createProcessor.
// - Each connection thread runs TGNETCONN::run and destroys its connection at
//   the end.
// - The SMS service's reader thread (or whoever destroys an SMS) calls
//   TGNETCONN::complete: it writes result, busy and pending, sets doneEvent,
//   and last raises a private flag. The connection waits for the event, then
//   for the flag (a waiter can wake while set() is still returning), so it
//   never ends and frees its event while complete is still running.
//
// Stopping: close() and closeAll() end every connection that is receiving. A
// connection waiting for a send outcome goes on waiting until the SMS service
// reports it (closing the service reports 0 to all); its reply then fails and
// it ends. Before the archive, the SMS service or the socket layer go away,
// wait for waitStopped (accept loop) and waitConnectionsEnded: clientCount
// alone does not cover a connection that was just accepted and has not started
// its handler yet, nor one that has lowered the count and is still being
// destroyed.
#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>

#include "centre/request_handler.h"
#include "net/msocket.h"
#include "platform/sync.h"
#include "serial/sms.h"

class SMS_ARCHIVE;
class SMSSERV_CENTRE;

// Reaping connections. A peer that vanished without FIN or RST is found by TCP
// keep-alive: the first probe after 30 s of silence, then one every 5 s, and
// after 4 unanswered probes (about 50 s) the connection ends. A client that
// sends no request for 5 minutes is closed as idle: the administrator asks
// about once a second, so only a stuck or hostile client stays that quiet.
// A connection waiting for its SMS outcome is not idle (it is not receiving).
constexpr uint32_t CONNECTION_KEEPALIVE_IDLE_MS = 30000;
constexpr uint32_t CONNECTION_KEEPALIVE_INTERVAL_MS = 5000;
constexpr uint32_t CONNECTION_KEEPALIVE_PROBES = 4;
constexpr uint32_t CONNECTION_IDLE_LIMIT_MS = 300000;

// Routine requests (read count, read SMS) are logged one by one up to
// LOG_ROUTINE_LINES a connection in each interval of LOG_SUMMARY_INTERVAL_MS
// and while the log keeps up (its queue takes routine records); beyond that
// they are counted, and the count is logged as one summary line when the
// interval is over (at the connection's next request) and at its end. A
// client asking about once a second, as the administrator does, has every
// request logged; a flood costs one line a second.
constexpr uint32_t LOG_SUMMARY_INTERVAL_MS = 1000;
constexpr uint32_t LOG_ROUTINE_LINES = 10;

constexpr size_t READER_ADDRESS_SIZE = 64;
constexpr const char* DEFAULT_READER_ADDRESS = "127.0.0.1";

class TGNETSRV : public MSOCKSRV {
public:
    TGNETSRV(SMSSERV_CENTRE& smsService, SMS_ARCHIVE& archive);

    // A new connection for an accepted client; null when it cannot be allocated.
    MSOCKPROC* createProcessor(MSOCKSRV* server) override;

    // Hands a send request to the SMS service; false when the service refuses
    // it (not open), and the caller then destroys it. Virtual so that tests can
    // stand in for the service.
    virtual bool enqueue(SMS* sms);

    // Copies at most 63 characters of text (null gives ""). Any time: each
    // connection checks the rule again at its next request.
    void setReaderAddress(const char* text);
    // Whether a client at clientAddrNet may read now, and the rule's
    // generation the answer belongs to.
    bool readerPermitted(uint32_t clientAddrNet, uint32_t* generation);
    // The same for a client's socket address: an IPv6 client only while every
    // client is permitted; one of no known family never.
    bool readerPermitted(const plat::SockAddr16& client, uint32_t* generation);
    uint32_t readerGeneration() const { return readerGeneration_.load(std::memory_order_acquire); }

    uint32_t clients() const { return clientCount.load(std::memory_order_acquire); }

    // Connections beyond connectionLimit are closed as soon as they are
    // accepted, so that descriptors stay free for the program itself (the
    // archive, the COM port opened again after a lost line, the settings
    // file) and for its runtime (the sanitizers' memory probes take a pipe):
    // with none left, all of those fail. 0: no limit. Set from the process's
    // descriptor limit, less kDescriptorReserve; read by the accept thread.
    static constexpr uint64_t kDescriptorReserve = 32;
    static uint32_t connectionLimitFor(uint64_t descriptorLimit);
    uint32_t connectionLimit = 0;
    // Connections made by createProcessor and not yet completely gone.
    uint32_t connections() const { return live_.load(std::memory_order_acquire); }
    // Waits until connections() is 0; false when timeoutMs passed first.
    bool waitConnectionsEnded(uint32_t timeoutMs);

    SMSSERV_CENTRE& smsService;
    SMS_ARCHIVE& archive;
    // Connections whose handler is running (shown to the user).
    std::atomic<uint32_t> clientCount{0};
    // The permitted reader, dotted IPv4; 0.0.0.0 permits every client (IPv6
    // ones too), text that is not an address permits none. Written under readerLock_ (read it so
    // too while connections run).
    char readerAddress[READER_ADDRESS_SIZE] = "127.0.0.1";

private:
    friend class TGNETCONN;
    std::atomic<uint32_t> live_{0};
    std::mutex readerLock_; // held across no other lock
    bool refusing_ = false; // the accept thread's: a run of refusals is told once
    std::atomic<uint32_t> readerGeneration_{0};
};

// One client connection. Created by the accept thread, runs on its own thread
// from start, and destroys itself when its handler ends.
class TGNETCONN : public MSOCKPROC, public SOURCE, private SendHook {
public:
    explicit TGNETCONN(TGNETSRV& owner);
    ~TGNETCONN() override;

    void run() override;
    // The outcome of the SMS this connection waits for (any thread).
    void complete(uint8_t outcome) override;

    std::atomic<uint8_t> busy{0};   // 1 while a send request waits for its outcome
    std::atomic<uint8_t> result{0}; // outcome given to complete
    plat::Event doneEvent;          // set by complete; exists while the handler runs
    std::atomic<SMS*> pending{nullptr};
    TGNETSRV& server;
    SMSSERV_CENTRE& smsService;
    SMS_ARCHIVE& archive;

private:
    uint8_t sendSms(const uint8_t* body, uint32_t length) override;
    void logSend(uint32_t kind, uint32_t reason, const uint8_t* body, size_t length) override;
    bool permittedReader(uint32_t* generation);
    void serve();
    // The log line of a served request, or its count in the summary.
    void logServed(uint32_t kind);
    void postSummary();

    bool ran_ = false;
    // The addresses at the start of the connection: log lines told after the
    // socket has gone (a long send, a stop) still name the client.
    plat::SockAddr16 local_ = {};
    plat::SockAddr16 peer_ = {};
    std::atomic<uint8_t> told_{0}; // complete has returned from its last touch
    uint32_t summarised_ = 0;      // routine requests of this interval not logged one by one
    uint32_t routineLogged_ = 0;   // routine requests of this interval logged
    uint64_t intervalStartMs_ = 0;
};
