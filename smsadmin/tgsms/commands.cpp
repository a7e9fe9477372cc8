#include "smsadmin/tgsms/commands.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "net/host_address.h"
#include "net/msocket.h"
#include "net/tgnet.h"
#include "platform/file.h"
#include "platform/message.h"
#include "platform/notify.h"
#include "platform/resolve.h"
#include "platform/signals.h"
#include "platform/system.h"
#include "serial/sms_service_admin.h"
#include "serial/tgcom.h"
#include "smsadmin/adm_settings.h"
#include "smsadmin/http/services.h"
#include "smsadmin/recipients.h"
#include "smsadmin/saved_messages.h"
#include "smsadmin/smsadm.h"
#include "smsadmin/textfiles.h"
#include "util/cp1250.h"
#include "util/digits.h"
#include "util/stamp.h"

namespace {

// Each status's name in a field of fixed size, so that a line is made with
// one copy of the whole field.
struct StatusName {
    char text[12];
    uint8_t length;
};

const StatusName& statusField(uint8_t s) {
    static const StatusName names[] = {{"TX_QUEUED", 9}, {"TX_SENDING", 10}, {"TX_SENT", 7},
                                       {"TX_FAILED", 9}, {"RX_NEW", 6},      {"RX_READ", 7},
                                       {"?", 1}};
    return names[s < 6 ? s : 6];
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
    std::string reason;
    adm.storeError(&path, &code, &reason);
    return path + ": " + (reason.empty() ? std::strerror(static_cast<int>(code)) : reason);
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
        std::string reason;
        if (!adm.storeReadOnly(sent, &path, &code, &reason))
            return true;
        fail(std::string(what) + ": " + path + ": " +
             (reason.empty() ? std::strerror(static_cast<int>(code)) : reason));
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

// Why the recipient list (cp1250) cannot be queued, or "" when it can: a
// number the gateway cannot dial fails only later, at the gateway.
std::string recipientsRefusal(const char* numbers) {
    std::string wrong;
    switch (checkRecipients(numbers, std::strlen(numbers), &wrong)) {
    case RecipientCheck::Ok:
        return "";
    case RecipientCheck::Empty:
        return "no recipient number given";
    case RecipientCheck::Bad:
        break;
    }
    // Appended piece by piece: g++ 12 at -O3 warns falsely (restrict) on
    // a literal + a temporary string here.
    std::string out = "'";
    out += cp1250::toUtf8(wrong);
    out += "' is not a telephone number (1 to 15 of 0-9 + * #, several separated by ; or ,)";
    return out;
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
    const std::string refusal = recipientsRefusal(n);
    if (!refusal.empty()) {
        std::fprintf(stderr, "tgsms: %s\n", refusal.c_str());
        return 2;
    }
    return queueBuffers(n, t);
}

namespace {

// The bytes of a file that may be a saved list of records; empty when it
// cannot be read or is larger than any such list the store could hold
// being useful to load at once.
std::string savedListBytes(const std::string& file) {
    constexpr size_t kMaxBytes = 4u << 20;
    std::string bytes;
    plat::File f;
    plat::FileOptions options;
    options.disposition = plat::Disposition::OpenExisting;
    options.shared = true;
    options.regularOnly = true; // a FIFO or a device is refused by the load itself
    if (!f.open(file.c_str(), options))
        return bytes;
    uint8_t block[4096];
    size_t got = 0;
    while (bytes.size() <= kMaxBytes && f.read(block, sizeof block, &got) && got > 0)
        bytes.append(reinterpret_cast<const char*>(block), got);
    if (bytes.size() > kMaxBytes)
        bytes.clear();
    return bytes;
}

// A file that save wrote of several records: each is queued again, after all
// were checked, and its index printed.
int queueSavedList(const std::string& file, const std::vector<SavedMessage>& list) {
    for (size_t i = 0; i < list.size(); ++i) {
        const std::string refusal = recipientsRefusal(list[i].number.c_str());
        if (!refusal.empty())
            return fail(file + ": record " + std::to_string(i + 1) + ": " + refusal);
    }
    Store s;
    if (!s.open() || !s.writable(true, "cannot add to the sent store"))
        return 1;
    for (const SavedMessage& m : list) {
        char n[SMS_STRING_SIZE] = {}, t[SMS_STRING_SIZE] = {};
        std::memcpy(n, m.number.data(), std::min(m.number.size(), SMS_STRING_SIZE - 1));
        std::memcpy(t, m.text.data(), std::min(m.text.size(), SMS_STRING_SIZE - 1));
        if (!s.adm.addSent(n, t))
            return fail("cannot add to the sent store: " + std::string(std::strerror(errno)));
        std::printf("%u\n", unsigned(s.adm.countSent() - 1));
    }
    return 0;
}

} // namespace

int cmdLoad(const std::string& file) {
    const std::vector<SavedMessage> list = splitSavedMessages(savedListBytes(file));
    if (!list.empty())
        return queueSavedList(file, list);
    char n[SMS_STRING_SIZE], t[SMS_STRING_SIZE];
    MessageLoadFailure why;
    if (!loadMessageFile(file.c_str(), n, t, &why)) {
        if (why.kind == MessageLoadFailure::NOT_REGULAR)
            return fail("cannot open " + file + ": not a regular file");
        if (why.kind == MessageLoadFailure::NOT_TEXT)
            return fail(file + " is not a message text file: " + refusalText(why));
        return fail(
            std::string(why.kind == MessageLoadFailure::OPEN ? "cannot open " : "cannot read ") +
            file + ": " + plat::errorText(why.code));
    }
    const std::string refusal = recipientsRefusal(n);
    if (!refusal.empty())
        return fail(file + ": " + refusal);
    return queueBuffers(n, t);
}

namespace {

// The lines of `tgsms list`, made straight into one buffer and written in
// large blocks: a list of a big store is bound by the reads, not by a
// formatting call or a string per field.
class ListWriter {
public:
    ~ListWriter() { flush(); }
    void record(uint32_t index, const SMSVIEW& r) {
        if (used_ + kLineRoom > sizeof buffer_)
            flush();
        char* p = buffer_ + used_;
        p = putNumber(p, index);
        *p++ = '\t';
        const StatusName& status = statusField(r.status);
        std::memcpy(p, status.text, sizeof status.text);
        p += status.length;
        *p++ = '\t';
        p = putStamp(p, r.time);
        *p++ = '\t';
        p = putFlat(p, r.number, r.numberLength);
        *p++ = '\t';
        p = putFlat(p, r.text, r.textLength);
        *p++ = '\n';
        used_ = static_cast<size_t>(p - buffer_);
    }
    void flush() {
        if (used_ > 0)
            std::fwrite(buffer_, 1, used_, stdout);
        used_ = 0;
    }

private:
    // The longest line: index, status, stamp, two strings of 511 characters
    // of up to three UTF-8 bytes each, tabs and the line end.
    static constexpr size_t kLineRoom = 10 + 12 + 17 + 2 * 511 * cp1250::kMaxUtf8PerByte + 8;

    static char* putNumber(char* p, uint32_t v) {
        char digits[10];
        size_t n = 0;
        do {
            digits[n++] = static_cast<char>('0' + v % 10);
            v /= 10;
        } while (v != 0);
        while (n > 0)
            *p++ = digits[--n];
        return p;
    }
    // As stampText: "dd-mm-yy hh:mm:ss", each byte's low nibble first.
    static char* putStamp(char* p, const uint8_t time[6]) {
        auto two = [](char* at, uint8_t b) {
            at[0] = static_cast<char>((b & 0x0F) + 0x30);
            at[1] = static_cast<char>((b >> 4) + 0x30);
        };
        two(p, time[2]);
        p[2] = '-';
        two(p + 3, time[1]);
        p[5] = '-';
        two(p + 6, time[0]);
        p[8] = ' ';
        two(p + 9, time[3]);
        p[11] = ':';
        two(p + 12, time[4]);
        p[14] = ':';
        two(p + 15, time[5]);
        return p + 17;
    }
    // Eight bytes, all printable ASCII (none below 0x20 nor from 0x80 up).
    static bool plain8(const char* s) {
        constexpr uint64_t kOnes = 0x0101010101010101ull;
        constexpr uint64_t kHigh = 0x8080808080808080ull;
        uint64_t w;
        std::memcpy(&w, s, 8);
        return ((w | ((w - 0x20 * kOnes) & ~w)) & kHigh) == 0;
    }
    // As flat(): bytes below 0x20 become spaces, the rest cp1250 to UTF-8.
    // Eight bytes at a time while they are all printable ASCII; a short tail
    // is checked through the last whole word of the string.
    // Sixteen bytes, all printable ASCII: one compare of a vector (SSE2 on
    // x86-64) where most texts are plain.
    static bool plain16(const char* s) {
        typedef signed char Bytes16 __attribute__((vector_size(16)));
        Bytes16 v;
        std::memcpy(&v, s, 16);
        // Signed: bytes from 0x80 up are negative, so one compare finds them
        // and those below 0x20.
        const Bytes16 low = v < 0x20;
        uint64_t halves[2];
        std::memcpy(halves, &low, 16);
        return (halves[0] | halves[1]) == 0;
    }
    static char* putFlat(char* p, const char* s, size_t n) {
        size_t i = 0;
        while (n - i >= 16 && plain16(s + i)) {
            std::memcpy(p, s + i, 16);
            p += 16;
            i += 16;
        }
        while (i < n) {
            if (n - i >= 8) {
                if (plain8(s + i)) {
                    std::memcpy(p, s + i, 8);
                    p += 8;
                    i += 8;
                    continue;
                }
            } else if (n >= 8 && plain8(s + n - 8)) {
                std::memcpy(p, s + i, n - i);
                return p + (n - i);
            }
            const uint8_t c = static_cast<uint8_t>(s[i++]);
            if (c < 0x20) {
                *p++ = ' ';
            } else if (c < 0x80) {
                *p++ = static_cast<char>(c);
            } else {
                const uint32_t u = cp1250::toUnicode(c);
                if (u < 0x800) {
                    *p++ = static_cast<char>(0xC0 | (u >> 6));
                } else {
                    *p++ = static_cast<char>(0xE0 | (u >> 12));
                    *p++ = static_cast<char>(0x80 | ((u >> 6) & 0x3F));
                }
                *p++ = static_cast<char>(0x80 | (u & 0x3F));
            }
        }
        return p;
    }

    char buffer_[256 * 1024];
    size_t used_ = 0;
};

} // namespace

int cmdList(bool sent) {
    Store s;
    if (!s.open())
        return 1;
    const uint32_t count = sent ? s.adm.countSent() : s.adm.countReceived();
    static ListWriter out;
    uint32_t next = 0;
    const bool ok = s.adm.readEach(sent, 0, count, [&](uint32_t index, const SMSVIEW& r) {
        out.record(index, r);
        next = index + 1;
        return true;
    });
    out.flush();
    if (!ok)
        return fail("cannot read record " + std::to_string(next));
    return 0;
}

int cmdDelete(bool sent, const std::string& which) {
    uint32_t index = 0;
    bool all = which == "all";
    if (!all) {
        if (!parseUnsigned(which, UINT32_MAX, &index)) {
            std::fprintf(stderr, "tgsms: bad index %s\n", which.c_str());
            return 2;
        }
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
    const int before = errno;
    if (sent ? s.adm.deleteSent(index) : s.adm.deleteReceived(index))
        return 0;
    std::string path;
    uint32_t code = 0;
    s.adm.deleteError(sent, &path, &code);
    if (path.empty())
        return fail("cannot delete record " + which + ": " + std::strerror(before));
    std::string why = "cannot delete record " + which + ": " + path + ": " + plat::errorText(code);
    // What still works on a full disk: the newest record and the whole store
    // go by cutting files, which needs no space.
    if (plat::isDiskFull(code))
        why += "; deleting the newest record (" + std::to_string(count - 1) +
               ") or the whole store (all) still works";
    return fail(why);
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
        // A time column of its own keeps its seconds (a spreadsheet sorts by them).
        bytes += exportLines ? exportLine(time, n, t, o.quote, o.splitTime, o.splitTime)
                             : saveBlock(n, t);
    }
    if (o.utf8)
        bytes = cp1250::toUtf8(bytes);
    // Through a temporary file beside it (a name no one can foresee, made
    // exclusively, flushed) and a flushed rename: a half-written file never
    // stands under the name, not even after a power cut.
    if (s.adm.isStoreFile(file))
        return fail(file + " is a file of the message store; choose another name");
    uint32_t error = 0;
    if (!plat::writeFileReplacing(file.c_str(), bytes.data(), bytes.size(), &error))
        return fail("cannot write " + file + ": " + plat::errorText(error));
    return 0;
}

// The transfer: built into tgsms-run only (the everyday tgsms hands `run` to
// it, see run_elsewhere.cpp).
#ifndef TGSMS_RUN_ELSEWHERE
namespace {

const char* statusName(uint8_t s) {
    return statusField(s).text;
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
    void linkStatus(bool up, uint32_t lostCode);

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
    bool portOpened_ = false; // the direct link's port is open (gateway silent)
    bool linkFailed_ = false;
    // The direct link was up and lost its line; since when.
    bool linkLost_ = false;
    uint64_t lostAt_ = 0;
    bool stopping_ = false;
    uint64_t lastReceived_ = 0;
    // The service manager has been told the run serves; the status it shows.
    bool ready_ = false;
    std::string status_ = "not connected";
    uint32_t failedRecords_ = 0; // handled by this run and ended TX_FAILED
    // The network link is not connected; since when, and the reason last said.
    bool netDown_ = false;
    uint64_t netDownSince_ = 0;
    uint32_t shownReason_ = 0;
    std::string centreName() const;
    std::string connectReason() const;
    void reportConnectFailure();
};

// The link's state for the service manager's status line.
void Runner::linkStatus(bool up, uint32_t lostCode) {
    if (adm_.connectionMode == LINK_DIRECT) {
        status_ = up ? "gateway connected on " + cp1250::toUtf8(portName_)
                     : "gateway line lost: " +
                           (lostCode != 0 ? plat::errorText(lostCode) : "the port failed");
    } else {
        const std::string centre = centreName();
        status_ =
            up ? "connected to the centre at " + centre : "no link to the centre at " + centre;
    }
    if (ready_)
        plat::notifyStatus(status_);
}

// "HOST:PORT" of the centre ("[v6]:PORT"), UTF-8, as every message names it.
std::string Runner::centreName() const {
    return hostWithPort(cp1250::toUtf8(net_.hostAddress), net_.port & 0xFFFF);
}

// Why the last connection to the centre failed, or "" while none did.
std::string Runner::connectReason() const {
    const uint32_t code = net_.failedConnect.load(std::memory_order_acquire);
    if (code == 0)
        return "";
    if (code == TGNET::kResolveFailed)
        return "cannot find the host: " +
               plat::resolveErrorText(net_.failedResolve.load(std::memory_order_relaxed));
    return plat::socketErrorText(code);
}

// Each failed connection's reason, once for each change (refused, timed
// out, no route), not once per retry.
void Runner::reportConnectFailure() {
    const uint32_t code = net_.failedConnect.load(std::memory_order_acquire);
    if (!netDown_ || code == 0 || code == shownReason_)
        return;
    shownReason_ = code;
    std::fprintf(stderr, "tgsms: cannot connect to the centre at %s: %s\n", centreName().c_str(),
                 connectReason().c_str());
}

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
        if (m.lParam == SN_LINK_SILENT) {
            // The port is open; the gateway has not answered yet, or has
            // stopped answering.
            portOpened_ = true;
            if (linkWasUp_) {
                linkWasUp_ = false;
                std::fprintf(stderr, "tgsms: the gateway on %s stopped answering; still trying\n",
                             cp1250::toUtf8(portName_).c_str());
                printLine("Rozpojeno");
            }
        } else if (m.lParam == SN_LINK_UP) {
            netDown_ = false;
            shownReason_ = 0;
            linkWasUp_ = true;
            if (linkLost_) {
                linkLost_ = false;
                std::fprintf(stderr, "tgsms: the link on %s is back\n",
                             cp1250::toUtf8(portName_).c_str());
            }
            const char* to =
                adm_.connectionMode == LINK_DIRECT ? portName_.c_str() : net_.hostAddress;
            printLine("Připojeno na " + cp1250::toUtf8(to));
            linkStatus(true, 0);
        } else {
            const bool wasOpen = linkWasUp_ || portOpened_;
            portOpened_ = false;
            if (adm_.connectionMode == LINK_DIRECT && !wasOpen && !linkLost_)
                linkFailed_ = true;
            // Only a lost line ends a direct link that was up before the
            // program itself stops it.
            if (adm_.connectionMode == LINK_DIRECT && wasOpen && !stopping_) {
                linkLost_ = true;
                lostAt_ = plat::monotonicMs();
                const uint32_t code = com_.lostError.load(std::memory_order_acquire);
                std::fprintf(stderr, "tgsms: lost the link on %s: %s; trying to reopen it\n",
                             cp1250::toUtf8(portName_).c_str(),
                             code != 0 ? plat::errorText(code).c_str() : "the port failed");
            }
            if (!stopping_ && adm_.connectionMode != LINK_NONE)
                linkStatus(false, com_.lostError.load(std::memory_order_acquire));
            if (adm_.connectionMode == LINK_NETWORK && !netDown_) {
                netDown_ = true;
                netDownSince_ = plat::monotonicMs();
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
        if (adm_.readSent(index, &status, time, n, t)) {
            printLine("finished " + std::to_string(index) + " " + statusName(status));
            failedRecords_ += status == TX_FAILED ? 1 : 0;
        }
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
    netDown_ = mode == LINK_NETWORK;
    netDownSince_ = lastReceived_;
    std::string why;
    const std::string target = mode == LINK_DIRECT    ? cp1250::toUtf8(portName_)
                               : mode == LINK_NETWORK ? centreName()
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
        status = fail(adm_.syncFailed()
                          ? "cannot start the transfer thread: its lock or events cannot be made"
                          : "cannot start the transfer thread");
    } else {
        for (;;) {
            plat::QueuedMessage m;
            while (queue_.wait(&m, 200)) {
                report(m);
                plat::pingWatchdog();
            }
            plat::pingWatchdog();
            // Serving once the store is open; the link may come later.
            if (storeOpened_ && !ready_) {
                ready_ = true;
                plat::notifyReady(status_);
            }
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
            reportConnectFailure();
            // --link-timeout bounds the wait for the centre as for a port.
            if (o_.untilIdle && netDown_ &&
                plat::monotonicMs() - netDownSince_ >= o_.linkTimeoutMs) {
                const std::string why = connectReason();
                std::fprintf(stderr, "tgsms: no connection to the centre at %s within %u s%s%s\n",
                             centreName().c_str(), static_cast<unsigned>(o_.linkTimeoutMs / 1000),
                             why.empty() ? "" : ": ", why.c_str());
                status = 3;
                break;
            }
            if (o_.untilIdle && linkLost_ && plat::monotonicMs() - lostAt_ >= o_.linkTimeoutMs) {
                std::fprintf(stderr, "tgsms: the link on %s did not come back within %u s\n",
                             cp1250::toUtf8(portName_).c_str(),
                             static_cast<unsigned>(o_.linkTimeoutMs / 1000));
                status = 3;
                break;
            }
            // Idle means nothing left to do on a working link.
            if (o_.untilIdle && storeOpened_ && !linkLost_ && !netDown_ &&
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
    if (ready_)
        plat::notifyStopping();
    const bool released = adm_.endTransfer();
    if (!released)
        status = fail(adm_.transferRunning() ? "the transfer thread did not end"
                                             : "the centre client did not end");
    plat::QueuedMessage m;
    while (queue_.wait(&m, 0))
        report(m);
    services_.stop();
    adm_.notifyWindow = nullptr;
    std::string settingsWhy;
    if (!path_.empty() && !saveSettings(path_, &settings_, &settingsWhy) && status == 0)
        status = fail("cannot write the settings file " + path_ +
                      (settingsWhy.empty() ? "" : ": " + settingsWhy));
    if (!released) {
        // A thread still uses the link objects and the socket lock: end here,
        // before they are destroyed (every store write has reached the disk).
        std::fflush(stdout);
        std::_Exit(status);
    }
    if (mode == LINK_NETWORK)
        socketsCleanup();
    // Ended by the user's interrupt rather than a request to terminate.
    if (status == 0 && plat::interruptRequested())
        status = 130;
    // A run that was to do the work and end: its messages that failed make
    // it a failed run, for scripts.
    if (status == 0 && o_.untilIdle && failedRecords_ > 0) {
        std::fprintf(stderr, "tgsms: %u message%s failed\n", unsigned(failedRecords_),
                     failedRecords_ == 1 ? "" : "s");
        status = 1;
    }
    return status;
}

} // namespace

int cmdRun(const ConsoleOptions& o) {
    Runner r(o);
    return r.run();
}
#endif
