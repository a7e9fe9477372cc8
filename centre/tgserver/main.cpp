// tgserver (native): the SMS centre as a console daemon.
//
// The same core as the Windows program (CentreApp), with the log on stdout and
// the messages on stderr, both as "YYYY-MM-DD HH:MM:SS text" in UTF-8. A
// message queue stands in for the notify window; the main thread drains it
// and looks at the requests the signal handlers record:
//   SIGINT, SIGTERM  shut down as the program does when its window closes;
//   SIGHUP           re-read the settings file and apply it as a confirmed
//                    settings dialog does.
// Under systemd (Type=notify) it tells the service manager when it serves
// (READY=1 once the archive is open and the server listens), the gateway
// line's state (STATUS=), a reload and the shutdown, and pings the watchdog
// from the main loop.
//
// Exit status: 0 after a shutdown by SIGTERM, 130 after one by SIGINT, 1 when the centre cannot
// start (archive, socket library, a --settings file that is not there, or a server that cannot
// listen: the port and the system's reason go to stderr) or settings cannot be written, 2 for bad
// usage. After a reload, a server that cannot listen logs that once and tries again every 2 s until
// it listens or the next reload or stop.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "centre/centre_app.h"
#include "centre/log_text.h"
#include "centre/notify_kinds.h"
#include "centre/request_handler.h"
#include "centre/settings.h"
#include "centre/texts.h"
#include "net/ipv4.h"
#include "net/msocket.h"
#include "platform/message.h"
#include "platform/notify.h"
#include "platform/serial_port.h"
#include "platform/signals.h"
#include "platform/socket.h"
#include "platform/system.h"
#include "util/cp1250.h"
#include "util/digits.h"
#include "util/version.h"

namespace {

// syslog priorities of the "<N>" prefix the journal reads.
enum Priority { PRIORITY_ERROR = 3, PRIORITY_WARNING = 4, PRIORITY_INFO = 6 };

// Whether stdout is the journal: decided once at start.
bool gJournal = false;

// Log lines are batched: written unflushed, and the log is flushed when the
// message queue has drained, and at least every kLogFlushMs while it has not,
// so a busy centre writes the log in blocks rather than a system call a line.
// After a batch the main thread pauses kLogBatchMs before it waits again:
// records posted meanwhile wait for the next batch instead of waking it one
// by one, which would cost every client connection a wake-up per request.
constexpr uint64_t kLogFlushMs = 100;
constexpr uint32_t kLogBatchMs = 10;

// What goes in front of a line: on a terminal or in a file the local time
// ("YYYY-MM-DD HH:MM:SS "); the journal stamps lines itself and takes the
// priority ("<N>") instead.
struct Stamp {
    char text[32];
};

Stamp stampNow() {
    Stamp s;
    s.text[0] = 0;
    if (gJournal)
        return s;
    const plat::LocalTime t = plat::localTime();
    std::snprintf(s.text, sizeof(s.text), "%04d-%02d-%02d %02d:%02d:%02d ", t.year, t.month, t.day,
                  t.hour, t.minute, t.second);
    return s;
}

// "<N>" before a journal line; nothing elsewhere.
size_t putPriority(char* out, size_t size, Priority priority) {
    if (!gJournal || size < 4)
        return 0;
    out[0] = '<';
    out[1] = static_cast<char>('0' + static_cast<int>(priority));
    out[2] = '>';
    return 3;
}

// One line, flushed; text is cp1250.
void printLine(FILE* to, Priority priority, const char* text) {
    char prefix[4];
    const size_t n = putPriority(prefix, sizeof prefix, priority);
    std::fwrite(prefix, 1, n, to);
    std::fputs(stampNow().text, to);
    std::fputs(cp1250::toUtf8(text).c_str(), to);
    std::fputc('\n', to);
    std::fflush(to);
}

// A message for the user: on stderr and in the log (once, when both are the
// journal).
void report(Priority priority, const std::string& text) {
    if (!gJournal || !plat::streamIsJournal(2)) {
        printLine(stderr, priority, ("tgserver: " + text).c_str());
    }
    printLine(stdout, priority, text.c_str());
}

// The service manager's status line: the gateway line's state, and a server
// that cannot listen after a reload. Sent when it changes.
struct ServiceStatus {
    std::string line, server, sent;

    std::string text() const { return server.empty() ? line : line + "; " + server; }
    void update() {
        if (text() != sent) {
            sent = text();
            plat::notifyStatus(sent);
        }
    }
};
ServiceStatus gStatus;
// The settings' COM port name (the running settings' buffer, kept across reloads).
const char* gComPort = "";

std::string lineConnected(const char* comPort) {
    return "gateway connected on " + cp1250::toUtf8(plat::SerialPort::systemName(comPort).c_str());
}

class DaemonHooks : public CentreHooks {
public:
    // The message with what failed and why.
    void showMessage(uint32_t textId, const std::string& detail) override {
        if (textId == IDS_ERR_COMPORT) {
            portFailed = true;
            gStatus.line = "gateway port cannot be opened: " + cp1250::toUtf8(detail.c_str());
        }
        const char* text = centreText(textId);
        std::string line = text != nullptr ? text : "?";
        if (!detail.empty()) {
            line += " " + detail;
        }
        report(PRIORITY_ERROR, line);
    }
    void serverStateChanged(bool) override {}
    // At start-up the daemon ends with this error (exit 1, so that a service
    // manager restarts it); later, a server that is retrying says so once in
    // the log, and its listening line follows when it succeeds.
    void serverFailed(uint32_t port, uint32_t code, bool) override {
        const std::string reason = plat::socketErrorText(code);
        if (startingUp) {
            std::fprintf(stderr, "tgserver: cannot listen on TCP port %u: %s\n", unsigned(port),
                         reason.c_str());
            std::fflush(stderr);
            return;
        }
        char line[LOG_LINE_SIZE + 128];
        std::snprintf(line, sizeof(line), centreText(IDS_ERR_LISTEN), unsigned(port),
                      reason.c_str());
        printLine(stdout, PRIORITY_ERROR, line);
        gStatus.server =
            "cannot listen on TCP port " + std::to_string(port) + ": " + reason + "; trying again";
    }

    void note(const std::string& text) override { report(PRIORITY_WARNING, text); }

    bool startingUp = true;
    // The COM port failed to open in this start or reload.
    bool portFailed = false;
};

// The line's state once the SMS service has been opened (or not).
void noteLineOpened(const DaemonHooks& hooks, CentreApp& app) {
    if (!hooks.portFailed) {
        gStatus.line = lineConnected(app.settings().comPort);
    }
    gStatus.update();
}

// Line events among the drained records.
void noteLineEvent(const MSOCKNOTIFY& record) {
    if (record.kind == NOTIFY_LINE_LOST) {
        gStatus.line = "gateway line lost: " + plat::errorText(record.code);
    } else if (record.kind == NOTIFY_LINE_BACK) {
        gStatus.line = lineConnected(gComPort);
    }
}

Priority priorityOf(uint32_t kind) {
    switch (logSeverity(kind)) {
    case LOG_ERROR:
        return PRIORITY_ERROR;
    case LOG_WARNING:
        return PRIORITY_WARNING;
    case LOG_INFO:
        break;
    }
    return PRIORITY_INFO;
}

// Wakes the main loop when a control request (signal) has come.
constexpr uint32_t WM_CONTROL = WM_SOCKNOTIFY + 1;
// Pause between tries of a server that cannot listen after a reload.
constexpr uint32_t kListenRetryMs = 2000;

// One batch's lines for one stream, written with one call.
struct LineBuffer {
    static constexpr size_t kStampSize = 20; // "YYYY-MM-DD HH:MM:SS "
    static constexpr size_t kNameSize = 10;  // "tgserver: "
    static constexpr size_t kLineRoom =
        3 + kStampSize + kNameSize + LOG_LINE_SIZE * cp1250::kMaxUtf8PerByte + 1;

    FILE* to;
    char* buffer;
    size_t size;
    size_t used = 0;

    void add(Priority priority, const Stamp& stamp, size_t stampLength, const char* name,
             const char* line) {
        if (used + kLineRoom > size) {
            flush();
        }
        used += putPriority(buffer + used, size - used, priority);
        std::memcpy(buffer + used, stamp.text, stampLength);
        used += stampLength;
        const size_t nameLength = std::strlen(name);
        std::memcpy(buffer + used, name, nameLength);
        used += nameLength;
        used += cp1250::toUtf8(line, buffer + used, size - used);
        buffer[used++] = '\n';
    }
    void flush() {
        if (used > 0) {
            std::fwrite(buffer, 1, used, to);
        }
        used = 0;
    }
};

// Draining the log: one line per record, taken a batch at a time; a kind with
// no text ends the draining after its batch. False when it ended so, with
// records possibly left for the next message. A batch is formatted into one
// buffer, converted to UTF-8 straight into it, and written with one call.
// Errors and warnings go to stderr as well ("tgserver: " before the text, as
// the daemon's other messages there), except when stderr is the journal too:
// the log's line with its priority is already there.
bool drainLog() {
    constexpr size_t kBatch = 64;
    static char outBuffer[kBatch * LineBuffer::kLineRoom];
    static char errBuffer[kBatch * LineBuffer::kLineRoom];
    static const bool errIsLog = gJournal && plat::streamIsJournal(2);
    MSOCKNOTIFY batch[kBatch];
    char line[LOG_LINE_SIZE];
    for (;;) {
        const size_t n = fetchNotifies(batch, kBatch);
        bool end = n == 0;
        // One batch is taken at one moment: one time stamp for all of it.
        const Stamp stamp = n > 0 ? stampNow() : Stamp{};
        const size_t stampLength = std::strlen(stamp.text);
        LineBuffer out{stdout, outBuffer, sizeof outBuffer};
        LineBuffer err{stderr, errBuffer, sizeof errBuffer};
        for (size_t i = 0; i < n; ++i) {
            noteLineEvent(batch[i]);
            if (!formatLogLine(batch[i], line, sizeof(line))) {
                end = true;
                continue;
            }
            const Priority priority = priorityOf(batch[i].kind);
            out.add(priority, stamp, stampLength, "", line);
            if (priority != PRIORITY_INFO && !errIsLog) {
                err.add(priority, stamp, stampLength, "tgserver: ", line);
            }
        }
        out.flush();
        err.flush();
        gStatus.update();
        if (end) {
            return n == 0;
        }
    }
}

// Waits at most timeoutMs for a message, then serves messages until the queue
// is empty or kLogFlushMs have passed, and flushes the log. True when it
// served any.
bool waitAndDrain(plat::MessageQueue& queue, uint32_t timeoutMs) {
    plat::QueuedMessage m;
    bool got = queue.wait(&m, timeoutMs);
    const bool served = got;
    const uint64_t since = plat::monotonicMs();
    while (got) {
        if (m.message == WM_SOCKNOTIFY) {
            // Any further message says no more than this one; a record queued
            // after the drain found the queue empty posts one of its own.
            // Records left behind by a kind with no text get one too.
            queue.discard(WM_SOCKNOTIFY);
            if (!drainLog()) {
                renewNotify();
            }
        } else if (m.message == WM_CONTROL) {
            break; // a reload or stop is taken at once
        }
        if (plat::monotonicMs() - since >= kLogFlushMs) {
            break;
        }
        got = queue.wait(&m, 0);
    }
    std::fflush(stdout);
    return served;
}

// SIGHUP: the settings file again. One that has gone is not re-created
// empty (which would move the centre to the defaults): the running settings stay.
// True when the settings were applied (the SMS service opened again).
bool reload(CentreApp& app) {
    uint32_t error = 0;
    if (!app.settingsPath().empty() && !settingsFileReadable(app.settingsPath(), &error)) {
        report(PRIORITY_WARNING, "cannot read settings file " + app.settingsPath() + ": " +
                                     plat::errorText(error) + "; the settings stay as they are");
        return false;
    }
    CENTRE_SETTINGS next;
    defaultSettings(&next);
    loadSettings(app.settingsPath(), &next);
    // Only what changed restarts: clients stay connected otherwise.
    const uint32_t applied = app.applySettings(next);
    std::string what;
    if (applied & CentreApp::APPLIED_SERVER)
        what += ", server restarted";
    if (applied & CentreApp::APPLIED_LINE)
        what += ", COM port opened again";
    if (applied & CentreApp::APPLIED_READER)
        what += ", new reader";
    const std::string line = "settings reloaded" + (what.empty() ? ": nothing changed" : what);
    printLine(stdout, PRIORITY_INFO, line.c_str());
    return true;
}

// Serves until a stop request: each reload request re-reads the settings and
// applies them; requests that come during a reload are taken after it. The
// service manager hears of the start once the server listens, and of a reload
// once it is done, whether or not its server listens (the status says which).
void serveUntilStopped(CentreApp& app, plat::MessageQueue& queue, DaemonHooks& hooks) {
    app.server().listenRetryMs = kListenRetryMs;
    bool ready = false;
    // Every pass pings the watchdog: a wait no longer than its interval.
    const uint32_t interval = plat::watchdogIntervalMs();
    const uint32_t waitMs = interval != 0 && interval < 1000 ? interval : 1000;
    while (!plat::shutdownRequested()) {
        plat::pingWatchdog();
        if (!gStatus.server.empty() && app.serverListening()) {
            gStatus.server.clear();
            gStatus.update();
        }
        if (!ready && app.serverListening()) {
            ready = true;
            gStatus.sent = gStatus.text();
            plat::notifyReady(gStatus.sent);
        }
        if (plat::takeReloadRequest()) {
            plat::notifyReloading();
            hooks.portFailed = false;
            if (reload(app)) {
                noteLineOpened(hooks, app);
            }
            if (ready) {
                plat::notifyReady(gStatus.sent);
            }
            continue; // look at the flags again before waiting
        }
        if (waitAndDrain(queue, waitMs)) {
            plat::sleepMs(kLogBatchMs);
        }
    }
}

void usage(FILE* to) {
    std::fputs(
        "usage: tgserver [--settings FILE]\n"
        "       tgserver [--settings FILE] --write-settings [--tcp-port N] [--com-port NAME]\n"
        "                [--reader ADDRESS] [--bind-address ADDRESS]\n"
        "       tgserver [--settings FILE] --show-settings\n"
        "       tgserver -h | --help | --version\n"
        "Runs the SMS centre: the gateway on the settings' COM port, the archive TGCENTR.SMS\n"
        "in the working directory, the server on the settings' TCP port. The settings file is\n"
        "the program's path with .cfg (tgserver.cfg beside the program) unless --settings\n"
        "names one, which must exist. SIGINT/SIGTERM shut down; SIGHUP re-reads the settings\n"
        "and applies them.\n"
        "Exit status: 0 after SIGTERM, 130 after SIGINT, 1 when the centre cannot start or the\n"
        "settings cannot be written, 2 bad usage.\n"
        "--write-settings stores the given values in the settings file (creating it) and exits;\n"
        "--show-settings prints them. Addresses are dotted IPv4: --reader is the one client\n"
        "that may read SMS (0.0.0.0: any; an IPv6 client may read only then),\n"
        "--bind-address the local address to listen on (empty: all, the default, IPv6\n"
        "and IPv4 where the system has IPv6; an address: IPv4 only).\n"
        "COM port names: COMn is /dev/ttyS(n-1), a name with '/' is a path, another name\n"
        "is /dev/NAME (at most 31 characters).\n"
        "Under systemd (Type=notify) it reports when it serves (the archive open, the server\n"
        "listening), the gateway line's state, reloads and the stop, and pings the watchdog\n"
        "from its main loop when the unit asks for one (WatchdogSec=).\n",
        to);
}

bool dottedIpv4(const std::string& text) {
    uint32_t address = 0;
    return parseIpv4(text.c_str(), text.size(), &address);
}

struct Arguments {
    std::string settingsPath;
    bool settingsGiven = false;
    bool write = false, show = false;
    bool havePort = false, haveCom = false, haveReader = false, haveBind = false;
    uint32_t tcpPort = 0;
    std::string comPort, reader, bind;
};

int badUsage(const std::string& what) {
    std::fprintf(stderr, "tgserver: %s (try --help)\n", what.c_str());
    return 2;
}

// Returns -1 to go on, else the exit status.
int parseArguments(int argc, char** argv, Arguments* a) {
    for (int i = 1; i < argc; ++i) {
        const std::string opt = argv[i];
        const char* value = i + 1 < argc ? argv[i + 1] : nullptr;
        if (opt == "--help" || opt == "-h") {
            usage(stdout);
            return 0;
        }
        if (opt == "--version") {
            std::printf("tgserver %s\n", TG_VERSION);
            return 0;
        }
        if (opt == "--write-settings") {
            a->write = true;
            continue;
        }
        if (opt == "--show-settings") {
            a->show = true;
            continue;
        }
        const bool takesValue = opt == "--settings" || opt == "--tcp-port" || opt == "--com-port" ||
                                opt == "--reader" || opt == "--bind-address";
        if (!takesValue) {
            return badUsage("unknown option '" + opt + "'");
        }
        if (value == nullptr) {
            return badUsage(opt + " needs a value");
        }
        ++i;
        if (opt == "--settings") {
            a->settingsPath = value, a->settingsGiven = true;
        } else if (opt == "--tcp-port") {
            // 0 would have the system pick a port no client knows.
            if (!parseUnsigned(value, 65535, &a->tcpPort) || a->tcpPort == 0) {
                return badUsage(std::string("--tcp-port ") + value +
                                ": not a TCP port (1 to 65535)");
            }
            a->havePort = true;
        } else if (opt == "--com-port" && std::strlen(value) < sizeof(CENTRE_SETTINGS::comPort)) {
            a->comPort = cp1250::fromUtf8(value), a->haveCom = true;
        } else if (opt == "--reader" && dottedIpv4(value)) {
            a->reader = value, a->haveReader = true;
        } else if (opt == "--bind-address" && (*value == 0 || dottedIpv4(value))) {
            a->bind = value, a->haveBind = true;
        } else if (opt == "--reader" || opt == "--bind-address") {
            return badUsage(opt + " " + value + ": not a dotted IPv4 address");
        } else {
            return badUsage(std::string("bad value for ") + opt + ": " + value);
        }
    }
    if ((a->havePort || a->haveCom || a->haveReader || a->haveBind) && !a->write) {
        return badUsage(
            "--tcp-port, --com-port, --reader and --bind-address need --write-settings");
    }
    if (a->write && a->show) {
        return badUsage("--write-settings and --show-settings exclude each other");
    }
    if (!a->settingsGiven) {
        a->settingsPath = centreSettingsPath();
    }
    return -1;
}

void printSettings(const std::string& path, const CENTRE_SETTINGS& s, const std::string& bind) {
    std::printf("settings file: %s\ntcp port: %u\ncom port: %s\nreader: %s\nbind address: %s\n",
                path.c_str(), unsigned(s.tcpPort), cp1250::toUtf8(s.comPort).c_str(),
                cp1250::toUtf8(s.readClient).c_str(), bind.empty() ? "all" : bind.c_str());
}

// Stores the given values as a confirmed settings dialog would, and saves.
int writeSettings(const Arguments& a) {
    if (a.settingsPath.empty()) {
        return badUsage("this program has no settings file; name one with --settings");
    }
    CENTRE_SETTINGS s;
    defaultSettings(&s);
    loadSettings(a.settingsPath, &s);
    std::string bind = loadBindAddress(a.settingsPath);
    if (a.havePort) {
        s.tcpPort = a.tcpPort;
    }
    if (a.haveCom) {
        std::snprintf(s.comPort, sizeof(s.comPort), "%s", a.comPort.c_str());
    }
    if (a.haveReader) {
        std::snprintf(s.readClient, sizeof(s.readClient), "%s", a.reader.c_str());
    }
    if (a.haveBind) {
        bind = a.bind;
    }
    s.changed = 1;
    // The file stays the 101 bytes of the record unless a bind address is kept.
    const bool keepBind = a.haveBind || !bind.empty();
    if (!saveSettings(a.settingsPath, s) || (keepBind && !saveBindAddress(a.settingsPath, bind))) {
        std::fprintf(stderr, "tgserver: cannot write %s\n", a.settingsPath.c_str());
        return 1;
    }
    printSettings(a.settingsPath, s, bind);
    return 0;
}

// --settings names a file that must be there: running on defaults in a new
// empty file would hide a mistyped name.
bool settingsFileUsable(const Arguments& a) {
    uint32_t error = 0;
    if (!a.settingsGiven || settingsFileReadable(a.settingsPath, &error)) {
        return true;
    }
    std::fprintf(stderr,
                 "tgserver: cannot read settings file %s: %s (create it with --write-settings)\n",
                 a.settingsPath.c_str(), plat::errorText(error).c_str());
    return false;
}

int showSettings(const Arguments& a) {
    if (a.settingsPath.empty()) {
        return badUsage("this program has no settings file; name one with --settings");
    }
    uint32_t error = 0;
    if (!settingsFileReadable(a.settingsPath, &error)) {
        std::fprintf(stderr, "tgserver: cannot read settings file %s: %s\n", a.settingsPath.c_str(),
                     plat::errorText(error).c_str());
        return 1;
    }
    CENTRE_SETTINGS s;
    defaultSettings(&s);
    loadSettings(a.settingsPath, &s);
    printSettings(a.settingsPath, s, loadBindAddress(a.settingsPath));
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    Arguments args;
    const int early = parseArguments(argc, argv, &args);
    if (early >= 0) {
        return early;
    }
    if (args.write) {
        return writeSettings(args);
    }
    if (args.show) {
        return showSettings(args);
    }
    if (!settingsFileUsable(args)) {
        return 1;
    }
    gJournal = plat::streamIsJournal(1);
    // Before any thread exists, so that every thread inherits the signal mask.
    plat::installControlHandlers();

    plat::MessageQueue queue;
    plat::setControlWakeup(queue.handle(), WM_CONTROL);
    DaemonHooks hooks;
    CentreApp app(hooks);
    app.loadSettings(args.settingsPath);
    app.listenDualStack(true);
    // The queue is the notify window. It stays so through the shutdown, so that
    // the log also shows the server stopping and the clients leaving.
    setNotifyWindow(queue.handle());
    gComPort = app.settings().comPort;
    const bool started = app.start();
    hooks.startingUp = false;
    // A centre that cannot listen at start-up does not run on looking healthy.
    const bool serving = started && app.serverRunning();
    if (serving) {
        noteLineOpened(hooks, app);
        serveUntilStopped(app, queue, hooks);
        plat::notifyStopping();
    }
    app.stopThreads();
    while (!drainLog()) {
    }
    std::fflush(stdout);
    setNotifyWindow(nullptr);
    plat::setControlWakeup(nullptr, 0);
    app.shutdown();
    if (!serving)
        return 1;
    return plat::interruptRequested() ? 130 : 0;
}
