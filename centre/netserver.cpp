#include "centre/netserver.h"

#include <cstring>
#include <new>

#include "centre/archive_file_access.h"
#include "centre/notify_kinds.h"
#include "centre/sms_archive.h"
#include "centre/sms_service_centre.h"
#include "centre/texts.h"
#include "platform/socket.h"
#include "platform/system.h"

namespace {

constexpr uint32_t kWsaTooManyOpenFiles = 10024; // WSAEMFILE

} // namespace

// ---- TGNETSRV ----

TGNETSRV::TGNETSRV(SMSSERV_CENTRE& smsService, SMS_ARCHIVE& archive)
    : smsService(smsService), archive(archive) {
    keepAliveIdleMs = CONNECTION_KEEPALIVE_IDLE_MS;
    keepAliveIntervalMs = CONNECTION_KEEPALIVE_INTERVAL_MS;
    keepAliveCount = CONNECTION_KEEPALIVE_PROBES;
    idleLimitMs = CONNECTION_IDLE_LIMIT_MS;
    connectionLimit = connectionLimitFor(plat::descriptorLimit());
}

uint32_t TGNETSRV::connectionLimitFor(uint64_t descriptorLimit) {
    if (descriptorLimit == 0)
        return 0;
    // A small limit keeps half for the program.
    uint64_t limit = descriptorLimit > 2 * kDescriptorReserve ? descriptorLimit - kDescriptorReserve
                                                              : descriptorLimit / 2;
    if (limit == 0)
        limit = 1;
    return limit > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(limit);
}

MSOCKPROC* TGNETSRV::createProcessor(MSOCKSRV*) {
    if (connectionLimit != 0 && connections() >= connectionLimit) {
        // Told once per run of refusals, as the out-of-descriptors error of
        // accept would be.
        if (!refusing_) {
            lockSockets();
            lastError = kWsaTooManyOpenFiles;
            unlockSockets();
            postNotify(this, NOTIFY_ERROR);
        }
        refusing_ = true;
        return nullptr;
    }
    refusing_ = false;
    return new (std::nothrow) TGNETCONN(*this);
}

bool TGNETSRV::enqueue(SMS* sms) {
    return smsService.enqueue(sms);
}

void TGNETSRV::setReaderAddress(const char* text) {
    std::lock_guard<std::mutex> guard(readerLock_);
    std::memset(readerAddress, 0, sizeof readerAddress);
    if (text != nullptr) {
        size_t length = strnlen(text, sizeof readerAddress - 1);
        std::memcpy(readerAddress, text, length);
    }
    readerGeneration_.fetch_add(1, std::memory_order_acq_rel);
}

bool TGNETSRV::readerPermitted(uint32_t clientAddrNet, uint32_t* generation) {
    std::lock_guard<std::mutex> guard(readerLock_);
    *generation = readerGeneration_.load(std::memory_order_acquire);
    return clientPermitted(readerAddress, sizeof readerAddress, clientAddrNet);
}

bool TGNETSRV::readerPermitted(const plat::SockAddr16& client, uint32_t* generation) {
    if (client.family == plat::kFamilyIpv4)
        return readerPermitted(client.addrNet, generation);
    // The reader is an IPv4 address: an IPv6 client matches none of them, ::1
    // not even 127.0.0.1. Only the rule that permits every client (0.0.0.0,
    // which permits client 0 too) lets it read; a socket that could not say
    // who it is never may.
    const bool any = readerPermitted(0, generation);
    return any && client.family == plat::kFamilyIpv6;
}

bool TGNETSRV::waitConnectionsEnded(uint32_t timeoutMs) {
    uint64_t startMs = plat::monotonicMs();
    while (connections() != 0) {
        if (plat::monotonicMs() - startMs >= timeoutMs)
            return false;
        plat::sleepMs(1);
    }
    return true;
}

// ---- TGNETCONN ----

TGNETCONN::TGNETCONN(TGNETSRV& owner)
    : server(owner), smsService(owner.smsService), archive(owner.archive) {
    owner.live_.fetch_add(1, std::memory_order_acq_rel);
}

TGNETCONN::~TGNETCONN() {
    // A connection whose thread never started is destroyed by the accept loop,
    // which the owner waits for anyway; one that ran is counted off by run.
    if (!ran_)
        server.live_.fetch_sub(1, std::memory_order_acq_rel);
}

void TGNETCONN::run() {
    ran_ = true;
    TGNETSRV& owner = server;
    // Kept for the connection's whole life: its later log lines name the
    // peer even once the socket is closed.
    names(&local_, &peer_);
    postNotifyWith(NOTIFY_CLIENT_CONNECTED, local_, peer_);
    bool counted = false;
    if (doneEvent.create(false)) {
        owner.clientCount.fetch_add(1, std::memory_order_acq_rel);
        counted = true;
        serve();
        doneEvent.destroy();
    }
    owner.removeProcessor(this);
    postSummary();
    // The socket is closed now, so the record carries no address.
    postNotify(this, NOTIFY_CLIENT_DISCONNECTED);
    if (counted)
        owner.clientCount.fetch_sub(1, std::memory_order_acq_rel);
    delete this;
    // Last touch of the server: its owner may tear everything down once it
    // sees no connection left.
    owner.live_.fetch_sub(1, std::memory_order_acq_rel);
}

bool TGNETCONN::permittedReader(uint32_t* generation) {
    return server.readerPermitted(peer_, generation);
}

void TGNETCONN::serve() {
    uint8_t buffer[REQUEST_BUFFER_SIZE];
    uint32_t rule = 0;
    bool permitted = permittedReader(&rule);
    ArchiveFileAccess access(archive);
    while (isOpen()) {
        size_t received = 0;
        if (!receive(buffer, wire::MAX_REQUEST, &received) || received == 0)
            break;
        // The reader setting changed (a reload): the new rule holds from the
        // next request on, for connections made before it too.
        if (server.readerGeneration() != rule)
            permitted = permittedReader(&rule);
        RequestResult reply = handleRequest(buffer, received, permitted, access, *this);
        // Logged once served, before the reply goes out, with the addresses
        // of the connection's start (its socket may be closed by now).
        if (reply.notifyKind != 0)
            logServed(reply.notifyKind);
        if (!send(buffer, reply.replyLength))
            break;
    }
}

void TGNETCONN::logServed(uint32_t kind) {
    if (kind == NOTIFY_SEND_SMS)
        return; // logged as it came (logSend), its outcome by whoever knew it
    if (kind != NOTIFY_READ_COUNT && kind != NOTIFY_READ_SMS) {
        postNotifyWith(kind, local_, peer_);
        return;
    }
    const uint64_t now = plat::monotonicMs();
    if (now - intervalStartMs_ >= LOG_SUMMARY_INTERVAL_MS) {
        postSummary();
        intervalStartMs_ = now;
        routineLogged_ = 0;
    }
    // Once counting, the rest of the interval is counted too: its lines keep
    // their order.
    if (summarised_ == 0 && routineLogged_ < LOG_ROUTINE_LINES &&
        postRoutineWith(kind, local_, peer_)) {
        ++routineLogged_;
        return;
    }
    ++summarised_;
}

void TGNETCONN::postSummary() {
    if (summarised_ != 0)
        postNotifyWith(NOTIFY_REQUESTS_SUMMARY, local_, peer_, summarised_);
    summarised_ = 0;
}

void TGNETCONN::logSend(uint32_t kind, uint32_t reason, const uint8_t* body, size_t length) {
    postNotifyText(kind, local_, peer_, reason, body, length);
}

uint8_t TGNETCONN::sendSms(const uint8_t* body, uint32_t length) {
    SMS* sms = new (std::nothrow) SMS(body, length, this);
    if (sms == nullptr || sms->data == nullptr) {
        logSend(NOTIFY_SMS_REFUSED, IDS_SEND_NO_MEMORY, body, length);
        if (sms != nullptr) {
            // No copy of the body: nothing to send, and no report wanted.
            sms->source = nullptr;
            delete sms;
        }
        return 0;
    }
    pending.store(sms, std::memory_order_release);
    result.store(0, std::memory_order_release);
    told_.store(0, std::memory_order_release);
    busy.store(1, std::memory_order_release);
    doneEvent.reset();
    // A refused request is ours again; destroying it reports 0 through
    // complete. The service logs why it refused.
    if (!server.enqueue(sms))
        delete sms;
    for (;;) {
        if (!doneEvent.wait(plat::Event::kInfinite)) {
            plat::sleepMs(1);
            continue;
        }
        if (busy.load(std::memory_order_acquire) == 0)
            break;
    }
    // A waiter may wake while set() is still finishing on the other thread;
    // the connection (and its event) must outlive that call.
    while (told_.load(std::memory_order_acquire) == 0)
        plat::yieldThread();
    pending.store(nullptr, std::memory_order_release);
    return result.load(std::memory_order_acquire) != 0 ? 1 : 0;
}

void TGNETCONN::complete(uint8_t outcome) {
    result.store(outcome, std::memory_order_release);
    pending.store(nullptr, std::memory_order_release);
    busy.store(0, std::memory_order_release);
    doneEvent.set();
    // Last touch of this connection on the completing thread.
    told_.store(1, std::memory_order_release);
}
