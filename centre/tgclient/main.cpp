// tgclient: one operation on the SMS centre per run, for people and scripts.
//
//   tgclient [--host ADDRESS] [--port PORT] send NUMBER TEXT
//   tgclient [--host ADDRESS] [--port PORT] count | read [INDEX] | delete [INDEX] | unmark [INDEX]
//
// Sending goes through the administrator's own network client (TGNET), so it
// makes the same up to three attempts; the archive operations are single
// requests of the centre's wire protocol. Arguments are UTF-8 on the command
// line and cp1250 on the wire; what is printed is UTF-8.
//
// Exit status: 0 done, 1 the centre refused or failed the operation, 2 bad
// usage, 3 the centre could not be reached.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "net/centre_wire.h"
#include "net/ipv4.h"
#include "net/msocket.h"
#include "net/tgnet.h"
#include "platform/socket.h"
#include "platform/sync.h"
#include "platform/system.h"
#include "util/cp1250.h"

namespace {

enum Exit { kDone = 0, kFailed = 1, kUsage = 2, kUnreachable = 3 };

constexpr size_t kMaxNumber = 15; // recipient characters the administrator allows
constexpr size_t kMaxText = 161;  // characters of one SMS part

struct Options {
    std::string host = "127.0.0.1";
    uint32_t port = TGNET_DEFAULT_PORT;
};

void usage(FILE* to) {
    std::fputs(
        "usage: tgclient [--host ADDRESS] [--port PORT] COMMAND\n"
        "  send NUMBER TEXT   have the centre send an SMS through the gateway\n"
        "  count              number of SMS in the centre's archive\n"
        "  read [INDEX]       print one archived SMS: date time, sender, text (tab-separated)\n"
        "  delete [INDEX]     delete one archived SMS\n"
        "  unmark [INDEX]     clear the mark of one archived SMS\n"
        "INDEX: 0 the newest, n the one n places older, 'oldest' (the default) the oldest.\n"
        "Defaults: --host 127.0.0.1 --port 5010. Exit status: 0 done, 1 refused or\n"
        "failed, 2 bad usage, 3 centre not reachable.\n",
        to);
}

bool parseNumber(const char* text, uint32_t max, uint32_t* out) {
    if (text == nullptr || *text == 0) {
        return false;
    }
    uint64_t v = 0;
    for (const char* p = text; *p; ++p) {
        if (*p < '0' || *p > '9') {
            return false;
        }
        v = v * 10 + uint64_t(*p - '0');
        if (v > max) {
            return false;
        }
    }
    *out = static_cast<uint32_t>(v);
    return true;
}

bool parseIndex(const char* text, uint32_t* index) {
    if (text == nullptr || std::strcmp(text, "oldest") == 0) {
        *index = wire::INDEX_OLDEST;
        return true;
    }
    return parseNumber(text, 0xFFFFFFFEu, index);
}

// The time stamp as the gateway stores it: two digits per byte, tens in the
// low four bits. Printed day-month-year as the administrator shows it.
std::string stampText(const uint8_t* t) {
    char out[18];
    auto digits = [&](int at, uint8_t b) {
        out[at] = char('0' + (b & 0x0F));
        out[at + 1] = char('0' + (b >> 4));
    };
    digits(0, t[2]);
    out[2] = '-';
    digits(3, t[1]);
    out[5] = '-';
    digits(6, t[0]);
    out[8] = ' ';
    digits(9, t[3]);
    out[11] = ':';
    digits(12, t[4]);
    out[14] = ':';
    digits(15, t[5]);
    return std::string(out, 17);
}

// A zero-terminated text inside [*at, end): never read beyond end. Control
// characters become spaces so one SMS stays one line.
std::string takeText(const uint8_t* record, size_t* at, size_t end) {
    std::string text;
    while (*at < end && record[*at] != 0) {
        const uint8_t c = record[(*at)++];
        text += c < 0x20 ? ' ' : char(c);
    }
    if (*at < end) {
        ++*at; // the terminating zero
    }
    return cp1250::toUtf8(text);
}

class Connection {
public:
    ~Connection() { socket_.close(); }

    bool connect(const Options& o) {
        uint32_t addr = 0;
        parseIpv4(o.host.c_str(), o.host.size(), &addr); // checked by main
        if (!socket_.createStream() ||
            !plat::socketConnect(socket_.currentHandle(), addr, uint16_t(o.port))) {
            std::fprintf(stderr, "tgclient: cannot connect to %s:%u (error %u)\n", o.host.c_str(),
                         unsigned(o.port), unsigned(plat::socketLastError()));
            return false;
        }
        return true;
    }

    // One request, then its whole reply. The protocol reads a reply with one
    // receive; here the rest of a read reply split by the network is collected
    // too, so the client works beyond loopback.
    bool exchange(const uint8_t* request, size_t length, uint8_t* reply, size_t* got) {
        *got = 0;
        if (!socket_.send(request, length)) {
            return false;
        }
        size_t want = wire::HEADER_SIZE;
        while (*got < want) {
            size_t n = 0;
            if (!socket_.receive(reply + *got, wire::MAX_REPLY - *got, &n) || n == 0) {
                return false;
            }
            *got += n;
            if (*got >= wire::HEADER_SIZE && reply[2] == wire::STATUS_DONE) {
                if (reply[1] == wire::OP_READ_SMS) {
                    want = wire::READ_REPLY_SIZE;
                } else if (reply[1] == wire::OP_READ_COUNT) {
                    want = wire::COUNT_REPLY_SIZE;
                }
            }
        }
        return true;
    }

private:
    MSOCKET socket_;
};

int lostConnection() {
    std::fprintf(stderr, "tgclient: the connection to the centre failed\n");
    return kUnreachable;
}

int refused(const uint8_t* reply, size_t got) {
    if (got >= 3 && reply[1] == wire::STATUS_BAD_REQUEST) {
        std::fprintf(stderr, "tgclient: request refused (not the permitted reader?)\n");
    } else {
        std::fprintf(stderr, "tgclient: the centre could not do it\n");
    }
    return kFailed;
}

int sendSms(const Options& o, const char* number, const char* text) {
    const std::string to = cp1250::fromUtf8(number);
    const std::string body = cp1250::fromUtf8(text);
    if (to.empty() || to.size() > kMaxNumber) {
        std::fprintf(stderr, "tgclient: the number must have 1 to %zu characters\n", kMaxNumber);
        return kUsage;
    }
    if (body.size() > kMaxText) {
        std::fprintf(stderr, "tgclient: the text must have at most %zu characters\n", kMaxText);
        return kUsage;
    }
    TGNET net;
    plat::Event done;
    if (!done.create()) {
        return kUnreachable;
    }
    std::snprintf(net.hostAddress, sizeof(net.hostAddress), "%s", o.host.c_str());
    net.port = o.port;
    // Recipient, 0, text, 0; the limits checked above keep it well inside 255.
    std::string sms = to;
    sms.push_back('\0');
    sms += body;
    sms.push_back('\0');
    net.handOver(reinterpret_cast<const uint8_t*>(sms.data()), sms.size());
    net.ownerEvent.store(&done, std::memory_order_release);
    net.running.store(1, std::memory_order_release);
    if (!net.start()) {
        std::fprintf(stderr, "tgclient: cannot start the network client\n");
        return kUnreachable;
    }
    // The worker either finishes the send or ends early because it could not
    // connect; the owner event shortens each wait.
    while (net.txDone.load(std::memory_order_acquire) == 0 && net.workerActive()) {
        done.wait(200);
    }
    const bool finished = net.txDone.load(std::memory_order_acquire) != 0;
    const bool ok = finished && net.txOk.load(std::memory_order_acquire) != 0;
    net.stop();
    net.wake();
    while (net.workerActive()) {
        done.wait(50);
    }
    net.ownerEvent.store(nullptr, std::memory_order_release);
    if (!finished) {
        std::fprintf(stderr, "tgclient: cannot connect to %s:%u\n", o.host.c_str(),
                     unsigned(o.port));
        return kUnreachable;
    }
    if (!ok) {
        std::fprintf(stderr, "tgclient: the SMS was not sent\n");
        return kFailed;
    }
    return kDone;
}

int archiveOperation(const Options& o, const std::string& command, const char* indexArg) {
    uint8_t request[wire::MAX_REQUEST];
    size_t length;
    uint32_t index = wire::INDEX_OLDEST;
    uint8_t opcode;
    if (command == "count") {
        opcode = wire::OP_READ_COUNT;
    } else if (command == "read") {
        opcode = wire::OP_READ_SMS;
    } else if (command == "delete") {
        opcode = wire::OP_DELETE_SMS;
    } else if (command == "unmark") {
        opcode = wire::OP_UNMARK_SMS;
    } else {
        usage(stderr);
        return kUsage;
    }
    if (opcode == wire::OP_READ_COUNT) {
        if (indexArg != nullptr) {
            usage(stderr);
            return kUsage;
        }
        length = wire::buildCountRequest(request);
    } else {
        if (!parseIndex(indexArg, &index)) {
            std::fprintf(stderr, "tgclient: bad index: %s\n", indexArg);
            return kUsage;
        }
        length = wire::buildIndexRequest(opcode, index, request);
    }

    Connection c;
    if (!c.connect(o)) {
        return kUnreachable;
    }
    uint8_t reply[wire::MAX_REPLY];
    size_t got = 0;
    if (!c.exchange(request, length, reply, &got)) {
        return lostConnection();
    }
    switch (opcode) {
    case wire::OP_READ_COUNT: {
        uint32_t count;
        if (!wire::countReplyOk(reply, got, &count)) {
            return refused(reply, got);
        }
        std::printf("%u\n", unsigned(count));
        return kDone;
    }
    case wire::OP_READ_SMS: {
        if (!wire::readReplyOk(reply, got) || got < wire::READ_REPLY_SIZE) {
            return refused(reply, got);
        }
        // Reply: header, mark, then the payload: time stamp, sender, 0, text, 0.
        const uint8_t* payload = reply + 4;
        const size_t payloadSize = wire::READ_REPLY_SIZE - 4;
        size_t at = 6;
        const std::string sender = takeText(payload, &at, payloadSize);
        const std::string text = takeText(payload, &at, payloadSize);
        std::printf("%s\t%s\t%s\n", stampText(payload).c_str(), sender.c_str(), text.c_str());
        return kDone;
    }
    case wire::OP_DELETE_SMS:
        return wire::deleteReplyOk(reply, got) ? kDone : refused(reply, got);
    default:
        return wire::unmarkReplyOk(reply, got) ? kDone : refused(reply, got);
    }
}

} // namespace

int main(int argc, char** argv) {
    Options o;
    int i = 1;
    for (; i < argc && std::strncmp(argv[i], "--", 2) == 0; ++i) {
        const std::string opt = argv[i];
        if (opt == "--help") {
            usage(stdout);
            return kDone;
        }
        if (i + 1 >= argc) {
            usage(stderr);
            return kUsage;
        }
        if (opt == "--host") {
            o.host = argv[++i];
        } else if (opt == "--port") {
            if (!parseNumber(argv[++i], 65535, &o.port)) {
                std::fprintf(stderr, "tgclient: bad port: %s\n", argv[i]);
                return kUsage;
            }
        } else {
            usage(stderr);
            return kUsage;
        }
    }
    if (i >= argc) {
        usage(stderr);
        return kUsage;
    }
    const std::string command = argv[i++];
    const int rest = argc - i;
    if ((command == "send" && rest != 2) || (command != "send" && rest > 1)) {
        usage(stderr);
        return kUsage;
    }
    uint32_t addr;
    if (!parseIpv4(o.host.c_str(), o.host.size(), &addr)) {
        std::fprintf(stderr, "tgclient: not an IPv4 address: %s\n", o.host.c_str());
        return kUsage;
    }
    if (!socketsStartup()) {
        std::fprintf(stderr, "tgclient: cannot start the socket library\n");
        return kUnreachable;
    }
    const int status = command == "send" ? sendSms(o, argv[i], argv[i + 1])
                                         : archiveOperation(o, command, rest ? argv[i] : nullptr);
    socketsCleanup();
    return status;
}
