// tgcfg: the gateway's configuration from the command line.
//
//   tgcfg new FILE | show FILE | diff A B | set FILE NAME=VALUE...
//   tgcfg write PORT FILE | read PORT FILE | ident PORT | signal PORT [--count N]
//
// Files are the 1914-byte records of the window program. The gateway commands
// run the window program's transfer (TRAN) on its worker thread and follow its
// notifications from a message queue; the main thread also watches for
// SIGINT/SIGTERM, which abandon the exchange, close the port and exit 130.
// Output is UTF-8; the file and the line stay cp1250.
//
// Exit status: 0 done, 1 the work failed (file, port, gateway, output), 2 bad
// usage, 130 interrupted, 141 the reader of stdout went away (no message).
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "config/cfgcheck.h"
#include "config/cfgrec.h"
#include "config/cfgtext.h"
#include "config/texts.h"
#include "config/tran.h"
#include "platform/file.h"
#include "platform/message.h"
#include "platform/serial_port.h"
#include "platform/signals.h"
#include "platform/system.h"
#include "util/digits.h"
#include "util/version.h"

namespace {

// kDone has to stay 0: the commands test each step's result as a condition and go on only when it
// is zero, so a nonzero value becomes the exit status.
enum Exit { kDone = 0, kFailed = 1, kUsage = 2, kInterrupted = 130, kBrokenPipe = 141 };

// --any-size: a file of another size than a record is taken all the same
// (its bytes fill the record's start, the rest stays at the defaults).
bool gAnySize = false;

void usage(FILE* to) {
    std::fputs(
        "usage: tgcfg [OPTIONS] COMMAND [ARGS]\n"
        "  new FILE                  write the default configuration\n"
        "  show FILE                 every field: name, label, value (marks values out of range)\n"
        "  diff A B                  the fields whose values differ: name, label, A, B\n"
        "  set FILE NAME=VALUE...    change fields (maxDigits=12, directions[2]=603,\n"
        "                            alarmText[0]=Alarm\\r\\nvstup 1, simPin[1]=1234)\n"
        "  write PORT FILE           write the configuration into the gateway\n"
        "  read PORT FILE            read the gateway's configuration into FILE\n"
        "  ident PORT                the gateway's device type and software version\n"
        "  signal PORT               the GSM signal strength once a second\n"
        "options:\n"
        "  --retries N               give up a request after N attempts without an answer\n"
        "                            (default 10)\n"
        "  --count N                 signal: stop after N values (default: until Ctrl-C)\n"
        "  --any-size                take a FILE that is not 1914 bytes long (its bytes fill\n"
        "                            the start of the record, the rest stays at the defaults)\n"
        "  -h, --help                this text;  --version  the version\n"
        "PORT: COMn is /dev/ttyS(n-1), a name with '/' is a path, another name is /dev/NAME.\n"
        "Text values take the escapes \\r \\n \\t \\\\ and \\xNN. Exit status: 0 done, 1 failed,\n"
        "2 bad usage, 130 interrupted, 141 the reader of stdout went away.\n",
        to);
}

int badUsage(const std::string& what) {
    std::fprintf(stderr, "tgcfg: %s\n", what.c_str());
    usage(stderr);
    return kUsage;
}

int fileFailed(const char* what, const std::string& path) {
    std::fprintf(stderr, "tgcfg: %s %s: %s\n", what, path.c_str(),
                 recordFileNotRegular() ? "not a regular file"
                                        : plat::errorText(recordFileError()).c_str());
    return kFailed;
}

// Flushes stdout; a write that failed is an error, except a closed pipe
// (`tgcfg show FILE | head`), which ends the program quietly.
int outputDone() {
    // ferror also reports a printf that failed earlier, when the buffer was written out; the
    // commands do not check their printf calls one by one.
    if (std::fflush(stdout) == 0 && !std::ferror(stdout))
        return kDone;
    // Saved before anything else runs, because later library calls may change errno.
    const int error = errno;
    if (error == EPIPE)
        return kBrokenPipe;
    std::fprintf(stderr, "tgcfg: cannot write the output: %s\n",
                 error ? std::strerror(error) : "write error");
    return kFailed;
}

// An existing FILE must be writable by this user: the rename would otherwise
// replace a file the user made read-only. A missing FILE is created.
int checkReplaceable(const std::string& path) {
    std::error_code ec;
    // The error_code form does not throw, and a path that does not exist gives false, so the check
    // goes on to the opens below.
    if (std::filesystem::is_directory(path, ec)) {
        std::fprintf(stderr, "tgcfg: cannot write %s: %s\n", path.c_str(),
                     std::make_error_code(std::errc::is_a_directory).message().c_str());
        return kFailed;
    }
    plat::File file;
    plat::FileOptions options;
    options.shared = true;
    // The first open asks for no write access. When it works and the second one fails, the failure
    // is about writing; when it fails itself, the path passes, which is how a missing FILE gets
    // through.
    if (!file.open(path.c_str(), options))
        return kDone;
    file.close();
    options.write = true;
    if (file.open(path.c_str(), options))
        return kDone;
    std::fprintf(stderr, "tgcfg: cannot write %s: %s\n", path.c_str(),
                 plat::errorText(file.lastError()).c_str());
    return kFailed;
}

// Loads a record the way the window program's Open does, from defaults, but
// without asking for write access.
int loadFile(const std::string& path, CFGREC* rec) {
    resetRecord(rec);
    switch (loadRecordFile(path.c_str(), rec, false)) {
    case CfgFileResult::Ok: {
        // Any file reads as some record: one of another size is most likely
        // not a configuration, and its bytes would reach the gateway (the SIM
        // PIN among them).
        uint64_t size = 0;
        if (gAnySize || (recordFileSize(path.c_str(), &size) && size == CFGREC_SIZE))
            return kDone;
        std::fprintf(stderr,
                     "tgcfg: %s has %llu bytes, not the %zu of a configuration "
                     "(--any-size takes it all the same)\n",
                     path.c_str(), static_cast<unsigned long long>(size), CFGREC_SIZE);
        return kFailed;
    }
    case CfgFileResult::CannotOpen:
        return fileFailed("cannot open", path);
    default:
        return fileFailed("cannot read", path);
    }
}

// Through a temporary file beside FILE (a name no one can foresee, made
// exclusively, flushed) and a rename that is flushed too: after a crash or a
// power cut FILE is either the old or the whole new record.
int saveFileAtomically(const std::string& path, const CFGREC& rec) {
    if (int rc = checkReplaceable(path))
        return rc;
    uint32_t error = 0;
    const char* call = "";
    if (!plat::writeFileReplacing(path.c_str(), rec.bytes(), CFGREC_SIZE, &error, &call)) {
        std::fprintf(stderr, "tgcfg: cannot write %s: %s\n", path.c_str(),
                     plat::errorText(error).c_str());
        return kFailed;
    }
    return kDone;
}

int cmdNew(const std::string& path) {
    CFGREC rec;
    resetRecord(&rec);
    return saveFileAtomically(path, rec);
}

int cmdShow(const std::string& path) {
    CFGREC rec;
    if (int rc = loadFile(path, &rec))
        return rc;
    for (const CfgValue& v : describeRecord(rec))
        std::printf("%s\n", formatValueLine(v).c_str());
    return outputDone();
}

int cmdDiff(const std::string& a, const std::string& b) {
    CFGREC ra, rb;
    if (int rc = loadFile(a, &ra))
        return rc;
    if (int rc = loadFile(b, &rb))
        return rc;
    const std::vector<CfgValue> va = describeRecord(ra), vb = describeRecord(rb);
    // Both descriptions hold every element in record order, so index i is the same element in va
    // and in vb.
    for (size_t i = 0; i < va.size(); ++i) {
        const CfgField& f = *va[i].field;
        const size_t at = cfgElementOffset(f, va[i].index);
        // The stored bytes decide, not the printed text: f.size bytes at the same offset in both
        // records.
        if (std::memcmp(ra.bytes() + at, rb.bytes() + at, f.size) != 0)
            std::printf("%s\t%s\t%s\t%s\n", va[i].name.c_str(), va[i].label.c_str(),
                        va[i].value.c_str(), vb[i].value.c_str());
    }
    return outputDone();
}

int cmdSet(const std::string& path, const std::vector<std::string>& assignments) {
    CFGREC rec;
    if (int rc = loadFile(path, &rec))
        return rc;
    // The assignments change only the copy in memory, and FILE is written after the last one. With
    // three assignments and a bad second one, the first is dropped as well.
    for (const std::string& a : assignments) {
        std::string error;
        if (!applyAssignment(&rec, a, &error)) {
            std::fprintf(stderr, "tgcfg: %s; %s is unchanged\n", error.c_str(), path.c_str());
            return kUsage;
        }
    }
    return saveFileAtomically(path, rec);
}

// --- Gateway commands -----------------------------------------------------

const char* requestName(int32_t command) {
    switch (command) {
    case CMD_READ_BLOCK:
        return "read block (0x20)";
    case CMD_WRITE_BLOCK:
        return "write block (0x21)";
    case CMD_SIGNAL:
        return "signal strength (0x25)";
    case CMD_IDENTIFY:
        return "identification (0x30)";
    }
    return "request";
}

// A bar on stderr that is redrawn in place with a carriage return. It is drawn only when stderr is
// a terminal, so redirected messages are not mixed with it.
class Progress {
public:
    Progress() : shown_(plat::isTerminal(2)) {}
    void show(int32_t bytes) {
        if (!shown_)
            return;
        const int width = 40;
        // Rounds down: after the first block 128 * 40 / 1914 gives 2 marks and 38 blanks, and 1914
        // bytes give all 40. The width must not exceed the number of marks in the literal below,
        // since a precision can shorten a string but not lengthen it.
        const int filled = int(int64_t(bytes) * width / int32_t(CFGREC_SIZE));
        std::fprintf(stderr, "\r[%.*s%*s] %4d/%zu", filled,
                     "########################################", width - filled, "", int(bytes),
                     CFGREC_SIZE);
        std::fflush(stderr);
        dirty_ = true;
    }
    // Ends the bar's line so that a following message starts on its own line. Without a drawn bar
    // it prints nothing, and a second call is harmless.
    void end() {
        if (dirty_)
            std::fputc('\n', stderr);
        dirty_ = false;
    }

private:
    bool shown_;
    bool dirty_ = false;
};

// Ident has no transfer of its own: it runs as a read that is stopped once the identification is
// in.
enum class Job { Write, Read, Ident, Signal };

// The order of the members matters. tran takes pointers to the record, the identification and the
// settings and the handle of the queue, so these come before it; on destruction tran goes first
// and stops its worker while they still exist.
struct Session {
    CFGREC record;
    IDENTREC ident{};
    APPSTATE settings{};
    plat::MessageQueue queue;
    TRAN tran{&record, &ident, &settings, queue.handle()};
    std::string device;
};

// lost: the port went away during the work rather than failing to open.
int portFailed(Session& s, bool lost) {
    // The worker stores the code before it posts the notification, so it is set by now. Zero means
    // that no system reason is known, and a general text is printed instead.
    const uint32_t code = s.tran.portError.load();
    if (lost)
        std::fprintf(stderr, "tgcfg: lost %s: %s\n", s.device.c_str(),
                     code ? plat::errorText(code).c_str() : "the port failed");
    else
        std::fprintf(stderr, "tgcfg: cannot open %s: %s\n", s.device.c_str(),
                     code ? plat::errorText(code).c_str() : "cannot set up the port");
    return kFailed;
}

// Only fills the stdout buffer; the caller has to finish with outputDone() to learn whether the
// text got out.
void printIdent(const IDENTREC& ident) {
    std::printf("%s %s\n", cfgui::UI_IDENT_TYPE, deviceTypeText(ident).c_str());
    std::printf("%s %s\n", cfgui::UI_IDENT_VERSION, versionText(ident).c_str());
}

// Runs one job to its end; the record is in/out.
int runJob(Session& s, Job job, uint32_t count) {
    Progress progress;
    if (job == Job::Signal)
        s.tran.setSignalDisplay(true);
    else
        s.tran.beginTransfer(job == Job::Write);
    // Both calls above clear their flag again when the thread does not start, which leaves the
    // state Idle.
    if (s.tran.state() == TransferState::Idle) {
        std::fprintf(stderr, "tgcfg: cannot start the transfer thread\n");
        return kFailed;
    }
    uint32_t values = 0;
    // The worker reports through the queue and this loop acts on it. The wait is limited, so the
    // shutdown request is looked at again even while the gateway is silent.
    for (;;) {
        if (plat::shutdownRequested()) {
            progress.end();
            // The worker runs while either busy or signalMode is set. Clearing both stops it
            // whichever job was running.
            s.tran.endTransfer(false);
            s.tran.setSignalDisplay(false);
            std::fprintf(stderr, "tgcfg: interrupted\n");
            return kInterrupted;
        }
        plat::QueuedMessage m;
        if (!s.queue.wait(&m, 100) || m.message != WM_TRANSFER)
            continue;
        const int32_t value = int32_t(m.lParam);
        switch (m.wParam) {
        case TN_PROGRESS:
            progress.show(value);
            if (job == Job::Ident) {
                // The identification came before the first block.
                s.tran.endTransfer(false);
                // endTransfer(false) leaves s.ident alone, so the identification is copied here,
                // after the worker has been stopped and can no longer write it.
                s.ident = s.tran.identReceived;
                return kDone;
            }
            break;
        case TN_DONE:
            progress.end();
            // Passing true copies the received image and identification into s.record and s.ident,
            // where cmdGateway picks them up.
            s.tran.endTransfer(true);
            return kDone;
        case TN_PORT_FAILED:
            progress.end();
            s.tran.endTransfer(false);
            s.tran.setSignalDisplay(false);
            return portFailed(s, value == 1);
        case TN_GAVE_UP:
            progress.end();
            s.tran.endTransfer(false);
            s.tran.setSignalDisplay(false);
            // readAll asks for blocks only after the identification has been answered. Giving up
            // on a block therefore still means that this job has what it wanted.
            if (job == Job::Ident && value == CMD_READ_BLOCK) {
                s.ident = s.tran.identReceived;
                return kDone;
            }
            std::fprintf(
                stderr,
                "tgcfg: no answer from the gateway on %s to the %s request after %u attempts\n",
                s.device.c_str(), requestName(value), unsigned(s.tran.maxAttempts));
            return kFailed;
        case TN_SIGNAL:
            std::printf("%d %s\n", int(value), barsText(value).c_str());
            // Flushed after each value, so a reader on a pipe sees it at once, and a reader that
            // went away ends the polling.
            if (int rc = outputDone()) {
                s.tran.setSignalDisplay(false);
                return rc;
            }
            // A count of 0 means no limit. Each printed line counts, also a 0 for a reply that was
            // not valid: with 3 the loop ends after the third line.
            if (count != 0 && ++values >= count) {
                s.tran.setSignalDisplay(false);
                return kDone;
            }
            break;
        // Releases the worker that ended for want of work, or starts a new one if a request has
        // been set since.
        case TN_FINISHED:
            s.tran.syncThread();
            break;
        }
    }
}

int cmdGateway(const std::string& command, const std::vector<std::string>& args, uint32_t retries,
               uint32_t count) {
    Session s;
    s.device = plat::SerialPort::devicePath(args[0].c_str());
    s.tran.portOverride = args[0].c_str();
    s.tran.maxAttempts = retries;
    if (!plat::installControlHandlers()) {
        std::fprintf(stderr, "tgcfg: cannot install the signal handlers\n");
        return kFailed;
    }
    if (command == "write") {
        if (int rc = loadFile(args[1], &s.record))
            return rc;
        // The gateway tries the PIN on the card: a wrong one locks it.
        for (const CfgValue& v : describeRecord(s.record)) {
            if (v.field->kind == CfgKind::Pin && v.outOfRange) {
                std::fprintf(stderr,
                             "tgcfg: %s: %s holds '%s', not a PIN (4 digits, or empty for "
                             "none); nothing was written\n",
                             args[1].c_str(), v.name.c_str(), v.value.c_str());
                return kFailed;
            }
        }
        return runJob(s, Job::Write, 0);
    }
    if (command == "read") {
        // Before the transfer: a FILE that cannot be replaced is known at once.
        if (int rc = checkReplaceable(args[1]))
            return rc;
        resetRecord(&s.record);
        if (int rc = runJob(s, Job::Read, 0))
            return rc;
        if (int rc = saveFileAtomically(args[1], s.record))
            return rc;
        printIdent(s.ident);
        return outputDone();
    }
    if (command == "ident") {
        resetRecord(&s.record);
        if (int rc = runJob(s, Job::Ident, 0))
            return rc;
        printIdent(s.ident);
        return outputDone();
    }
    return runJob(s, Job::Signal, count);
}

struct Command {
    const char* name;
    size_t minArgs, maxArgs; // SIZE_MAX: no limit
};
// The minimum counts are what allow the commands to use args[0] and args[1] unchecked. A maximum
// of 0 sets no upper limit, so set takes two or more arguments.
constexpr Command kCommands[] = {{"new", 1, 1},   {"show", 1, 1},  {"diff", 2, 2},
                                 {"set", 2, 0},   {"write", 2, 2}, {"read", 2, 2},
                                 {"ident", 1, 1}, {"signal", 1, 1}};

} // namespace

int main(int argc, char** argv) {
    plat::ignoreBrokenPipe();
    uint32_t retries = 10;
    uint32_t count = 0;
    bool countGiven = false;
    std::vector<std::string> words;
    bool optionsEnded = false;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (optionsEnded || a.empty() || a[0] != '-' || a == "-") {
            words.push_back(a);
        } else if (a == "--") {
            optionsEnded = true;
        } else if (a == "-h" || a == "--help") {
            usage(stdout);
            return kDone;
        } else if (a == "--version") {
            std::printf("tgcfg %s\n", TG_VERSION);
            return kDone;
        } else if (a == "--any-size") {
            gAnySize = true;
        } else if (a == "--retries" || a == "--count") {
            if (i + 1 >= argc)
                return badUsage(a + " needs a number");
            uint32_t* target = a == "--retries" ? &retries : &count;
            // A million tries or reads is beyond any use; more is a typing slip.
            if (!parseUnsigned(argv[++i], 1000000, target) || *target == 0)
                return badUsage(a + ": '" + argv[i] + "' is not a number from 1");
            countGiven = countGiven || a == "--count";
        } else {
            return badUsage("unknown option " + a);
        }
    }
    if (words.empty())
        return badUsage("no command");
    const std::string command = words[0];
    const std::vector<std::string> args(words.begin() + 1, words.end());
    const Command* c = nullptr;
    for (const Command& k : kCommands)
        if (command == k.name)
            c = &k;
    if (c == nullptr)
        return badUsage("unknown command '" + command + "'");
    if (args.size() < c->minArgs || (c->maxArgs != 0 && args.size() > c->maxArgs))
        return badUsage("wrong number of arguments for " + command);
    if (countGiven && command != "signal")
        return badUsage("--count is for signal only");
    for (const std::string& a : args)
        if (a.empty())
            return badUsage("an empty argument for " + command);

    if (command == "new")
        return cmdNew(args[0]);
    if (command == "show")
        return cmdShow(args[0]);
    if (command == "diff")
        return cmdDiff(args[0], args[1]);
    if (command == "set")
        return cmdSet(args[0], std::vector<std::string>(args.begin() + 1, args.end()));
    return cmdGateway(command, args, retries, count);
}
