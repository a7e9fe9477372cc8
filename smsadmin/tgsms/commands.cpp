#include "smsadmin/tgsms/commands.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>

#include "net/msocket.h"
#include "net/tgnet.h"
#include "platform/message.h"
#include "platform/signals.h"
#include "platform/system.h"
#include "serial/sms_service_admin.h"
#include "serial/tgcom.h"
#include "smsadmin/adm_settings.h"
#include "smsadmin/http/services.h"
#include "smsadmin/smsadm.h"
#include "smsadmin/textfiles.h"
#include "util/cp1250.h"

namespace {

const char* statusName(uint8_t s) {
    static const char* const names[] = {"TX_QUEUED", "TX_SENDING", "TX_SENT",
                                        "TX_FAILED", "RX_NEW",     "RX_READ"};
    return s < 6 ? names[s] : "?";
}

std::string flat(const char* s) {
    std::string out;
    for (; *s; ++s)
        out += static_cast<unsigned char>(*s) < 0x20 ? ' ' : *s;
    return cp1250::toUtf8(out);
}

void printLine(const std::string& utf8) {
    const plat::LocalTime t = plat::localTime();
    std::printf("%04d-%02d-%02d %02d:%02d:%02d %s\n", t.year, t.month, t.day, t.hour, t.minute,
                t.second, utf8.c_str());
    std::fflush(stdout);
}

int fail(const std::string& what) {
    std::fprintf(stderr, "tgsms: %s\n", what.c_str());
    return 1;
}

std::string inUseReason(const std::string& folder) {
    return "the store folder " + folder + " is in use by another program";
}

// Why the store did not open, after a failed openStore.
std::string openFailure(SMSADM& adm) {
    std::string path;
    uint32_t code = 0;
    if (adm.storeInUse(&path))
        return inUseReason(path);
    adm.storeError(&path, &code);
    return path + ": " + std::strerror(static_cast<int>(code));
}

// The store, opened for one command and closed when it goes. A store another
// program holds opens read-only: reads work, changes fail.
class Store {
public:
    bool open() {
        if (adm.openStore())
            return true;
        fail("cannot open the store: " + openFailure(adm));
        return false;
    }
    // False (after the error line) when that store cannot be changed.
    bool writable(bool sent, const char* what) {
        std::string path;
        uint32_t code = 0;
        if (adm.storeInUse(&path)) {
            fail(std::string(what) + ": " + inUseReason(path));
            return false;
        }
        if (!adm.storeReadOnly(sent, &path, &code))
            return true;
        fail(std::string(what) + ": " + path + ": " + std::strerror(static_cast<int>(code)));
        return false;
    }
    ~Store() { adm.closeStore(); }
    SMSADM adm;
};

bool readRecord(SMSADM& adm, bool sent, uint32_t i, uint8_t* status, uint8_t time[6], char* number,
                char* text) {
    return sent ? adm.readSent(i, status, time, number, text)
                : adm.readReceived(i, status, time, number, text);
}

void toBuffer(const std::string& utf8, char out[SMS_STRING_SIZE]) {
    std::string bytes = cp1250::fromUtf8(utf8);
    // Longer input is cut by the store to 511 characters, as the dialog does.
    std::memset(out, 0, SMS_STRING_SIZE);
    std::memcpy(out, bytes.data(), std::min(bytes.size(), SMS_STRING_SIZE - 1));
}

int queueBuffers(char number[SMS_STRING_SIZE], char text[SMS_STRING_SIZE]) {
    Store s;
    if (!s.open() || !s.writable(true, "cannot add to the sent store"))
        return 1;
    if (!s.adm.addSent(number, text))
        return fail("cannot add to the sent store: " + std::string(std::strerror(errno)));
    std::printf("%u\n", unsigned(s.adm.countSent() - 1));
    return 0;
}

const char* storeName(bool sent) {
    return sent ? "sent" : "received";
}

} // namespace

int cmdQueue(const std::string& numbers, const std::string& text) {
    // What code page 1250 cannot hold (or malformed UTF-8) would go out as
    // '?': refused, as a bad argument, rather than sent wrong.
    for (const auto& [arg, what] : {std::pair{&numbers, "NUMBERS"}, std::pair{&text, "TEXT"}}) {
        if (cp1250::toUtf8(cp1250::fromUtf8(*arg)) != *arg) {
            std::fprintf(stderr, "tgsms: %s holds characters that code page 1250 cannot store\n",
                         what);
            return 2;
        }
    }
    char n[SMS_STRING_SIZE], t[SMS_STRING_SIZE];
    toBuffer(numbers, n);
    toBuffer(text, t);
    return queueBuffers(n, t);
}

int cmdLoad(const std::string& file) {
    char n[SMS_STRING_SIZE], t[SMS_STRING_SIZE];
    if (!loadMessageFile(file.c_str(), n, t))
        return fail("cannot open " + file + ": " + std::strerror(errno));
    return queueBuffers(n, t);
}

int cmdList(bool sent) {
    Store s;
    if (!s.open())
        return 1;
    uint32_t count = sent ? s.adm.countSent() : s.adm.countReceived();
    for (uint32_t i = 0; i < count; ++i) {
        uint8_t status, time[6];
        char n[SMS_STRING_SIZE], t[SMS_STRING_SIZE];
        if (!readRecord(s.adm, sent, i, &status, time, n, t))
            return fail("cannot read record " + std::to_string(i));
        std::printf("%u\t%s\t%s\t%s\t%s\n", unsigned(i), statusName(status),
                    stampText(time).c_str(), flat(n).c_str(), flat(t).c_str());
    }
    return 0;
}

int cmdDelete(bool sent, const std::string& which) {
    uint32_t index = 0;
    bool all = which == "all";
    if (!all) {
        if (which.empty() || which.size() > 10 ||
            which.find_first_not_of("0123456789") != std::string::npos) {
            std::fprintf(stderr, "tgsms: bad index %s\n", which.c_str());
            return 2;
        }
        unsigned long long v = std::stoull(which);
        if (v > UINT32_MAX) {
            std::fprintf(stderr, "tgsms: bad index %s\n", which.c_str());
            return 2;
        }
        index = static_cast<uint32_t>(v);
    }
    Store s;
    if (!s.open() || !s.writable(sent, sent ? "cannot delete from the sent store"
                                            : "cannot delete from the received store"))
        return 1;
    if (all) {
        sent ? s.adm.deleteAllSent() : s.adm.deleteAllReceived();
        return (sent ? s.adm.countSent() : s.adm.countReceived()) == 0
                   ? 0
                   : fail("cannot empty the store");
    }
    uint32_t count = sent ? s.adm.countSent() : s.adm.countReceived();
    if (index >= count)
        return fail("no record " + which + " in the " + storeName(sent) + " store (" +
                    std::to_string(count) + " records)");
    bool ok = sent ? s.adm.deleteSent(index) : s.adm.deleteReceived(index);
    return ok ? 0 : fail("cannot delete record " + which + ": " + std::strerror(errno));
}

int cmdSave(bool sent, const std::string& file, const ConsoleOptions& o, bool exportLines) {
    Store s;
    if (!s.open())
        return 1;
    uint32_t count = sent ? s.adm.countSent() : s.adm.countReceived();
    std::vector<uint32_t> rows = o.indexes;
    if (!o.haveIndexes)
        for (uint32_t i = 0; i < count; ++i)
            rows.push_back(i);
    // Selected rows go out in ascending order, each once.
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    if (!rows.empty() && rows.back() >= count)
        return fail("no record " + std::to_string(rows.back()) + " in the " + storeName(sent) +
                    " store (" + std::to_string(count) + " records)");
    std::string bytes;
    for (uint32_t i : rows) {
        uint8_t status, time[6];
        char n[SMS_STRING_SIZE], t[SMS_STRING_SIZE];
        if (!readRecord(s.adm, sent, i, &status, time, n, t))
            return fail("cannot read record " + std::to_string(i));
        bytes += exportLines ? exportLine(time, n, t, o.quote, o.splitTime) : saveBlock(n, t);
    }
    // Through a temporary file: a half-written file never stands under the name.
    std::string temp = file + ".tmp";
    if (s.adm.isStoreFile(file) || s.adm.isStoreFile(temp))
        return fail(file + " is a file of the message store; choose another name");
    FILE* f = std::fopen(temp.c_str(), "wb");
    if (f == nullptr)
        return fail("cannot create " + temp + ": " + std::strerror(errno));
    bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    ok = std::fclose(f) == 0 && ok;
    if (!ok || std::rename(temp.c_str(), file.c_str()) != 0) {
        int e = errno;
        std::remove(temp.c_str());
        return fail("cannot write " + file + ": " + std::strerror(e));
    }
    return 0;
}

namespace {

// The direct link's port with the reason of a lost line kept for the report
// (lineLost runs on the port reader; the report on the main thread).
class ConsoleCom : public TGCOM {
public:
    std::atomic<uint32_t> lostError{0};

protected:
    void lineLost(uint32_t error, const char*) override {
        lostError.store(error, std::memory_order_release);
    }
};

class Runner {
public:
    explicit Runner(const ConsoleOptions& o) : o_(o) {}
    int run();

private:
    void report(const plat::QueuedMessage& m);

    const ConsoleOptions& o_;
    SMS_SETTINGS settings_;
    std::string path_;
    plat::MessageQueue queue_;
    ConsoleCom com_;
    SMSSERV_ADMIN service_;
    TGNET net_;
    SMSADM adm_;
    smshttp::AdminServices services_;
    std::string portName_;
    bool storeOpened_ = false;
    bool linkWasUp_ = false;
    bool linkFailed_ = false;
    // The direct link was up and lost its line; since when.
    bool linkLost_ = false;
    uint64_t lostAt_ = 0;
    bool stopping_ = false;
    uint64_t lastReceived_ = 0;
};

void Runner::report(const plat::QueuedMessage& m) {
    if (m.message != SMS_NOTIFY_MESSAGE)
        return;
    uint8_t status, time[6];
    char n[SMS_STRING_SIZE], t[SMS_STRING_SIZE];
    uint32_t index = static_cast<uint32_t>(m.lParam);
    switch (m.wParam) {
    case SN_STORE:
        if (m.lParam == 1) {
            storeOpened_ = true;
            printLine("store open: " + std::to_string(adm_.countSent()) + " sent, " +
                      std::to_string(adm_.countReceived()) + " received");
        } else {
            printLine("store closing");
        }
        break;
    case SN_LINK:
        if (m.lParam == 1) {
            linkWasUp_ = true;
            if (linkLost_) {
                linkLost_ = false;
                std::fprintf(stderr, "tgsms: the link on %s is back\n",
                             cp1250::toUtf8(portName_).c_str());
            }
            const char* to =
                adm_.connectionMode == LINK_DIRECT ? portName_.c_str() : net_.hostAddress;
            printLine("Připojeno na " + cp1250::toUtf8(to));
        } else {
            if (adm_.connectionMode == LINK_DIRECT && !linkWasUp_ && !linkLost_)
                linkFailed_ = true;
            // Only a lost line ends a direct link that was up before the
            // program itself stops it.
            if (adm_.connectionMode == LINK_DIRECT && linkWasUp_ && !stopping_) {
                linkLost_ = true;
                lostAt_ = plat::monotonicMs();
                const uint32_t code = com_.lostError.load(std::memory_order_acquire);
                std::fprintf(stderr, "tgsms: lost the link on %s: %s; trying to reopen it\n",
                             cp1250::toUtf8(portName_).c_str(),
                             code != 0 ? plat::errorText(code).c_str() : "the port failed");
            }
            linkWasUp_ = false;
            printLine("Rozpojeno");
        }
        break;
    case SN_RECEIVED: {
        lastReceived_ = plat::monotonicMs();
        uint32_t last = adm_.countReceived();
        if (last > 0 && adm_.readReceived(last - 1, &status, time, n, t))
            printLine("received " + std::to_string(last - 1) + " from " + flat(n) + " at " +
                      stampText(time) + ": " + flat(t));
        else
            printLine("received");
        break;
    }
    case SN_SENDING:
        if (adm_.readSent(index, &status, time, n, t))
            printLine("sending " + std::to_string(index) + " to " + flat(n));
        break;
    case SN_FINISHED:
        if (adm_.readSent(index, &status, time, n, t))
            printLine("finished " + std::to_string(index) + " " + statusName(status));
        break;
    default:
        break;
    }
    services_.notify(m);
}

int Runner::run() {
    path_ = o_.settingsGiven ? o_.settingsPath : smsSettingsPath();
    loadSettings(path_, &settings_);
    uint8_t mode = o_.mode >= 0 ? static_cast<uint8_t>(o_.mode) : settings_.connectionMode;
    portName_ = o_.mode == LINK_DIRECT ? cp1250::fromUtf8(o_.port) : settings_.comPortName;
    com_.portName = portName_.c_str();
    service_.com = &com_;
    std::snprintf(net_.hostAddress, sizeof net_.hostAddress, "%s",
                  o_.mode == LINK_NETWORK ? o_.host.c_str() : settings_.hostAddress);
    net_.port = o_.mode == LINK_NETWORK && o_.haveTcpPort ? o_.tcpPort : settings_.port;
    if (mode == LINK_NETWORK && !socketsStartup())
        return fail("cannot start the socket layer");
    plat::installControlHandlers();
    adm_.smsService = &service_;
    adm_.netClient = &net_;
    adm_.notifyWindow = queue_.handle();
    adm_.connectionMode = mode;
    lastReceived_ = plat::monotonicMs();
    std::string why;
    const std::string target = mode == LINK_DIRECT ? cp1250::toUtf8(portName_)
                               : mode == LINK_NETWORK
                                   ? std::string(net_.hostAddress) + ":" + std::to_string(net_.port)
                                   : std::string();
    if (!services_.start(o_.services, adm_,
                         mode == LINK_DIRECT    ? "direct"
                         : mode == LINK_NETWORK ? "network"
                                                : "none",
                         target, &why))
        return fail(why);
    if (!services_.url().empty())
        printLine("web administrator on " + services_.url());
    int status = 0;
    if (!adm_.startTransfer()) {
        status = fail("cannot start the transfer thread");
    } else {
        for (;;) {
            plat::QueuedMessage m;
            while (queue_.wait(&m, 200))
                report(m);
            if (!storeOpened_ && !adm_.transferRunning()) {
                status = fail("cannot open the store: " + openFailure(adm_));
                break;
            }
            if (linkFailed_) {
                status = fail("cannot open " + cp1250::toUtf8(portName_) + ": " +
                              std::strerror(static_cast<int>(com_.port.lastError())));
                break;
            }
            if (plat::shutdownRequested())
                break;
            if (o_.untilIdle && linkLost_ && plat::monotonicMs() - lostAt_ >= o_.linkTimeoutMs) {
                std::fprintf(stderr, "tgsms: the link on %s did not come back within %u s\n",
                             cp1250::toUtf8(portName_).c_str(),
                             static_cast<unsigned>(o_.linkTimeoutMs / 1000));
                status = 3;
                break;
            }
            // Idle means nothing left to do on a working link.
            if (o_.untilIdle && storeOpened_ && !linkLost_ &&
                plat::monotonicMs() - lastReceived_ >= o_.idleMs && adm_.countUnsent() == 0) {
                // The record seen finished here was posted before its status
                // could be read: its line goes out while the store is open.
                while (queue_.wait(&m, 0))
                    report(m);
                break;
            }
        }
    }
    // In order: the link and the thread, then the store (closed by the
    // thread), then the settings.
    stopping_ = true;
    adm_.stopTransfer();
    if (!adm_.waitTransferEnd(30000))
        status = fail("the transfer thread did not end");
    plat::QueuedMessage m;
    while (queue_.wait(&m, 0))
        report(m);
    services_.stop();
    adm_.notifyWindow = nullptr;
    if (!path_.empty() && !saveSettings(path_, &settings_) && status == 0)
        status = fail("cannot write the settings file " + path_);
    if (mode == LINK_NETWORK)
        socketsCleanup();
    // Ended by the user's interrupt rather than a request to terminate.
    if (status == 0 && plat::interruptRequested())
        status = 130;
    return status;
}

} // namespace

int cmdRun(const ConsoleOptions& o) {
    Runner r(o);
    return r.run();
}
