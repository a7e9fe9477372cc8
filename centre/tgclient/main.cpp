// tgclient: one operation on the SMS centre per run, for people and scripts.
//
//   tgclient [OPTIONS] send NUMBER TEXT
//   tgclient [OPTIONS] count | read [INDEX] | delete [INDEX] | unmark [INDEX]
//
// Every command is one request of the centre's wire protocol. A send is sent
// again (at most three tries) only when no reply came because the connection
// could not be made or broke before the answer; never after the centre's
// answer, which already covers three sends to the gateway. Arguments are
// UTF-8 on the command line and cp1250 on the wire; what is printed is UTF-8.
//
// Exit status: 0 done, 1 the centre refused or failed the operation, 2 bad
// usage, 3 the centre could not be reached or did not answer in time, 130
// after SIGINT.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "net/centre_wire.h"
#include "net/host_address.h"
#include "net/msocket.h"
#include "platform/resolve.h"
#include "platform/signals.h"
#include "platform/socket.h"
#include "platform/system.h"
#include "util/cp1250.h"
#include "util/digits.h"
#include "util/phone_number.h"
#include "util/stamp.h"
#include "util/version.h"

namespace {

enum Exit { kDone = 0, kFailed = 1, kUsage = 2, kUnreachable = 3, kInterrupted = 130 };

constexpr size_t kMaxNumber = 15; // recipient characters the administrator allows
constexpr size_t kMaxText = 161;  // characters of one SMS part
constexpr uint32_t kDefaultTimeoutS = 60;
constexpr int kSendTries = 3;
constexpr uint32_t kRetryPauseMs = 1000;
constexpr uint32_t kWaitSliceMs = 100; // how often a wait looks at SIGINT

struct Options {
    std::string host = "127.0.0.1";
    std::vector<plat::SockAddr16> addresses; // host resolved by main, tried in turn
    uint32_t port = 5010;
    uint32_t timeoutS = kDefaultTimeoutS;
};

void usage(FILE* to) {
    std::fputs("usage: tgclient [OPTIONS] COMMAND\n"
               "  send NUMBER TEXT   have the centre send an SMS through the gateway\n"
               "  count              number of SMS in the centre's archive\n"
               "  read [INDEX]       print one archived SMS: date time, sender, text, and\n"
               "                     'unread' or 'read' (its mark), tab-separated\n"
               "  delete [INDEX]     delete one archived SMS\n"
               "  unmark [INDEX]     clear the unread mark of one archived SMS\n"
               "INDEX: 0 the newest, n the one n places older, 'oldest' (the default) the oldest.\n"
               "Options (before or after the command; -- ends them):\n"
               "  --host HOST        the centre's host: a name, an IPv4 or IPv6 address\n"
               "                     (default 127.0.0.1; ::1 or [::1] for IPv6)\n"
               "  --port PORT        its TCP port (default 5010)\n"
               "  --timeout SECONDS  longest wait for the connection and for each answer\n"
               "                     (default 60)\n"
               "  -h, --help         this text\n"
               "  --version          the program's name and version\n"
               "Exit status: 0 done, 1 refused or failed, 2 bad usage, 3 centre not reachable\n"
               "or no answer in time, 130 interrupted.\n",
               to);
}

int badUsage(const std::string& what) {
    std::fprintf(stderr, "tgclient: %s (try --help)\n", what.c_str());
    return kUsage;
}

bool parseIndex(const char* text, uint32_t* index) {
    if (text == nullptr || std::strcmp(text, "oldest") == 0) {
        *index = wire::INDEX_OLDEST;
        return true;
    }
    return parseUnsigned(text, 0xFFFFFFFEu, index);
}

std::string indexText(uint32_t index) {
    return index == wire::INDEX_OLDEST ? std::string("the oldest SMS")
                                       : "the SMS at index " + std::to_string(index);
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

// UTF-8 text in code page 1250, or false when a character has no place there
// (it would go out as "?").
bool toCp1250(const char* utf8, std::string* out) {
    *out = cp1250::fromUtf8(utf8);
    return cp1250::toUtf8(*out) == utf8;
}

// How an exchange ended.
enum class Outcome { Answered, NotConnected, NoAnswer, TimedOut, Interrupted };

class Connection {
public:
    explicit Connection(const Options& o) : o_(o) {}
    ~Connection() { socket_.close(); }

    // Each address of the host in turn, each with the whole time-out, until one
    // takes the connection; the last failure is the one told.
    bool connect() {
        for (plat::SockAddr16 address : o_.addresses) {
            socket_.close();
            address.portNet = plat::hostToNet16(uint16_t(o_.port));
            if (socket_.createStream(address.family) &&
                plat::socketConnectWithin(socket_.currentHandle(), address, o_.timeoutS * 1000))
                return true;
            error_ = plat::socketLastError();
            if (plat::shutdownRequested())
                break;
        }
        return false;
    }
    uint32_t error() const { return error_; }

    // One request, then its whole reply. The protocol reads a reply with one
    // receive; here the rest of a read reply split by the network is collected
    // too, so the client works beyond loopback. Each reply has timeoutS.
    Outcome exchange(const uint8_t* request, size_t length, uint8_t* reply, size_t* got) {
        *got = 0;
        if (!socket_.send(request, length)) {
            error_ = socket_.lastError;
            return Outcome::NoAnswer;
        }
        size_t want = wire::HEADER_SIZE;
        const uint64_t deadline = plat::monotonicMs() + uint64_t{o_.timeoutS} * 1000;
        while (*got < want) {
            const Outcome waited = waitForData(deadline);
            if (waited != Outcome::Answered) {
                return waited;
            }
            size_t n = 0;
            if (!socket_.receive(reply + *got, wire::MAX_REPLY - *got, &n) || n == 0) {
                error_ = n == 0 ? 0 : socket_.lastError;
                return Outcome::NoAnswer;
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
        return Outcome::Answered;
    }

private:
    Outcome waitForData(uint64_t deadline) {
        for (;;) {
            if (plat::shutdownRequested()) {
                return Outcome::Interrupted;
            }
            const uint64_t now = plat::monotonicMs();
            if (now >= deadline) {
                return Outcome::TimedOut;
            }
            const uint64_t left = deadline - now;
            const int ready = plat::socketWaitReadable(
                socket_.currentHandle(), left < kWaitSliceMs ? uint32_t(left) : kWaitSliceMs);
            if (ready > 0) {
                return Outcome::Answered;
            }
            if (ready < 0) {
                error_ = plat::socketLastError();
                return Outcome::NoAnswer;
            }
        }
    }

    const Options& o_;
    MSOCKET socket_;
    uint32_t error_ = 0;
};

void cannotConnect(const Options& o, uint32_t error) {
    std::fprintf(stderr, "tgclient: cannot connect to %s: %s\n",
                 hostWithPort(o.host, o.port).c_str(), plat::socketErrorText(error).c_str());
}

int noAnswer(const Options& o, Outcome outcome, uint32_t error, const char* what) {
    if (outcome == Outcome::Interrupted) {
        std::fprintf(stderr, "tgclient: interrupted while waiting for the centre%s\n", what);
        return kInterrupted;
    }
    if (outcome == Outcome::TimedOut) {
        std::fprintf(stderr, "tgclient: no answer from the centre within %u s%s\n",
                     unsigned(o.timeoutS), what);
    } else {
        std::fprintf(
            stderr, "tgclient: the connection to the centre broke before its answer%s%s%s\n",
            error != 0 ? ": " : "", error != 0 ? plat::socketErrorText(error).c_str() : "", what);
    }
    return kUnreachable;
}

int sendSms(const Options& o, const char* number, const char* text) {
    std::string to, body;
    if (!toCp1250(number, &to) || !toCp1250(text, &body)) {
        std::fprintf(stderr,
                     "tgclient: the SMS has a character that code page 1250 cannot carry\n");
        return kUsage;
    }
    // Checked here: the centre would only report that the gateway failed.
    if (!validPhoneNumber(to.data(), to.size())) {
        std::fprintf(stderr, "tgclient: '%s' is not a telephone number (1 to %zu of 0-9 + * #)\n",
                     number, kMaxNumber);
        return kUsage;
    }
    if (body.size() > kMaxText) {
        std::fprintf(stderr, "tgclient: the text must have at most %zu characters\n", kMaxText);
        return kUsage;
    }
    // Recipient, 0, text, 0; the limits checked above keep it inside one request.
    std::string sms = to;
    sms.push_back('\0');
    sms += body;
    sms.push_back('\0');
    uint8_t request[wire::MAX_REQUEST];
    const size_t length =
        wire::buildSendRequest(reinterpret_cast<const uint8_t*>(sms.data()), sms.size(), request);

    const char* const mayStillSend = "; the centre may still send the SMS";
    bool broke = false; // an earlier try's connection broke after the request went out
    uint32_t brokeError = 0;
    for (int attempt = 1;; ++attempt) {
        Connection c(o);
        if (!c.connect()) {
            if (attempt >= kSendTries) {
                if (broke) {
                    noAnswer(o, Outcome::NoAnswer, brokeError, mayStillSend);
                }
                cannotConnect(o, c.error());
                return kUnreachable;
            }
        } else {
            uint8_t reply[wire::MAX_REPLY];
            size_t got = 0;
            const Outcome outcome = c.exchange(request, length, reply, &got);
            if (outcome == Outcome::Answered) {
                if (!wire::sendReplyOk(reply, got)) {
                    std::fprintf(stderr, "tgclient: the centre could not send the SMS to %s\n",
                                 number);
                    return kFailed;
                }
                std::printf("sent to %s\n", number);
                return kDone;
            }
            // Only a connection that broke with no answer is tried again.
            if (outcome != Outcome::NoAnswer || attempt >= kSendTries) {
                return noAnswer(o, outcome, c.error(), mayStillSend);
            }
            broke = true;
            brokeError = c.error();
        }
        plat::sleepMs(kRetryPauseMs);
        if (plat::shutdownRequested()) {
            std::fprintf(stderr, "tgclient: interrupted%s\n", mayStillSend);
            return kInterrupted;
        }
    }
}

// One request on a new connection; the exit status when it did not get an answer.
int exchangeOnce(const Options& o, const uint8_t* request, size_t length, uint8_t* reply,
                 size_t* got) {
    Connection c(o);
    if (!c.connect()) {
        cannotConnect(o, c.error());
        return kUnreachable;
    }
    const Outcome outcome = c.exchange(request, length, reply, got);
    return outcome == Outcome::Answered ? kDone : noAnswer(o, outcome, c.error(), "");
}

// Why the centre failed an index operation: the archive is empty, or has no
// record at that index (or could not do it).
int indexFailed(const Options& o, uint32_t index, const char* action) {
    uint8_t request[wire::MAX_REQUEST];
    uint8_t reply[wire::MAX_REPLY];
    size_t got = 0;
    uint32_t count = 0;
    const size_t length = wire::buildCountRequest(request);
    if (exchangeOnce(o, request, length, reply, &got) == kDone &&
        wire::countReplyOk(reply, got, &count)) {
        if (count == 0) {
            std::fprintf(stderr, "tgclient: cannot %s: the archive is empty\n", action);
            return kFailed;
        }
        if (index != wire::INDEX_OLDEST && index >= count) {
            std::fprintf(stderr, "tgclient: cannot %s: no SMS at index %u (the archive holds %u)\n",
                         action, unsigned(index), unsigned(count));
            return kFailed;
        }
    }
    std::fprintf(stderr, "tgclient: the centre could not %s %s\n", action,
                 indexText(index).c_str());
    return kFailed;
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
    } else {
        opcode = wire::OP_UNMARK_SMS;
    }
    if (opcode == wire::OP_READ_COUNT) {
        length = wire::buildCountRequest(request);
    } else {
        if (!parseIndex(indexArg, &index)) {
            return badUsage(std::string("bad index '") + indexArg + "'");
        }
        length = wire::buildIndexRequest(opcode, index, request);
    }

    uint8_t reply[wire::MAX_REPLY];
    size_t got = 0;
    const int exchanged = exchangeOnce(o, request, length, reply, &got);
    if (exchanged != kDone) {
        return exchanged;
    }
    // A well-formed request is refused only to a client that may not read.
    if (got >= wire::HEADER_SIZE && reply[1] == wire::STATUS_BAD_REQUEST) {
        std::fprintf(stderr, "tgclient: refused: this client is not the permitted reader\n");
        return kFailed;
    }
    switch (opcode) {
    case wire::OP_READ_COUNT: {
        uint32_t count;
        if (!wire::countReplyOk(reply, got, &count)) {
            std::fprintf(stderr, "tgclient: the centre could not count the archive\n");
            return kFailed;
        }
        std::printf("%u\n", unsigned(count));
        return kDone;
    }
    case wire::OP_READ_SMS: {
        if (!wire::readReplyOk(reply, got) || got < wire::READ_REPLY_SIZE) {
            return indexFailed(o, index, "read");
        }
        // Reply: header, mark, then the payload: time stamp, sender, 0, text, 0.
        const uint8_t mark = reply[3];
        const uint8_t* payload = reply + 4;
        const size_t payloadSize = wire::READ_REPLY_SIZE - 4;
        size_t at = 6;
        const std::string sender = takeText(payload, &at, payloadSize);
        const std::string text = takeText(payload, &at, payloadSize);
        std::printf("%s\t%s\t%s\t%s\n", stampText(payload).c_str(), sender.c_str(), text.c_str(),
                    mark == 1 ? "read" : "unread");
        return kDone;
    }
    case wire::OP_DELETE_SMS:
        if (!wire::deleteReplyOk(reply, got)) {
            return indexFailed(o, index, "delete");
        }
        std::printf("deleted %s\n", indexText(index).c_str());
        return kDone;
    default:
        if (!wire::unmarkReplyOk(reply, got)) {
            return indexFailed(o, index, "unmark");
        }
        std::printf("unmarked %s\n", indexText(index).c_str());
        return kDone;
    }
}

} // namespace

int main(int argc, char** argv) {
    Options o;
    std::vector<const char*> operands;
    bool optionsEnded = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (optionsEnded || arg.empty() || arg[0] != '-' || arg == "-") {
            operands.push_back(argv[i]);
            continue;
        }
        if (arg == "--") {
            optionsEnded = true;
        } else if (arg == "-h" || arg == "--help") {
            usage(stdout);
            return kDone;
        } else if (arg == "--version") {
            std::printf("tgclient %s\n", TG_VERSION);
            return kDone;
        } else if (arg == "--host" || arg == "--port" || arg == "--timeout") {
            if (i + 1 >= argc) {
                return badUsage(arg + " needs a value");
            }
            const char* value = argv[++i];
            if (arg == "--host") {
                if (const std::string wrong = parseHostOnly(value, &o.host); !wrong.empty()) {
                    return badUsage("--host " + wrong);
                }
            } else if (arg == "--port" && !parseUnsigned(value, 65535, &o.port)) {
                return badUsage(std::string("bad port '") + value + "'");
            } else if (arg == "--timeout" &&
                       (!parseUnsigned(value, 86400, &o.timeoutS) || o.timeoutS == 0)) {
                return badUsage(std::string("bad time-out '") + value + "' (seconds, 1 to 86400)");
            }
        } else if (arg.size() > 1 && arg[1] >= '0' && arg[1] <= '9') {
            operands.push_back(argv[i]); // a negative number: an operand (a bad index)
        } else {
            return badUsage("unknown option '" + arg + "'");
        }
    }
    if (operands.empty()) {
        return badUsage("no command given");
    }
    const std::string command = operands[0];
    const size_t rest = operands.size() - 1;
    if (command == "send") {
        if (rest != 2) {
            return badUsage("send needs NUMBER and TEXT");
        }
    } else if (command == "count") {
        if (rest != 0) {
            return badUsage("count takes no argument");
        }
    } else if (command == "read" || command == "delete" || command == "unmark") {
        if (rest > 1) {
            return badUsage(command + " takes at most one INDEX");
        }
    } else {
        return badUsage("unknown command '" + command + "'");
    }
    plat::installControlHandlers();
    if (!socketsStartup()) {
        std::fprintf(stderr, "tgclient: cannot start the socket library\n");
        return kUnreachable;
    }
    // An address as it is; a name ("localhost", a DNS name) through the
    // system's resolver, which may give IPv6 and IPv4 addresses.
    int resolveError = 0;
    if (!resolveCentreHost(o.host.c_str(), &o.addresses, &resolveError)) {
        std::fprintf(stderr, "tgclient: cannot find the centre's host %s: %s\n", o.host.c_str(),
                     plat::resolveErrorText(resolveError).c_str());
        socketsCleanup();
        return kUnreachable;
    }
    const int status = command == "send"
                           ? sendSms(o, operands[1], operands[2])
                           : archiveOperation(o, command, rest ? operands[1] : nullptr);
    socketsCleanup();
    return status;
}
