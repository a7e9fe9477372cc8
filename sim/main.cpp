// tg500sim: a simulated TG 500 gateway on a pseudo-terminal or a serial line.
#include "platform/system.h"
#include "sim/control.h"
#include "sim/gateway.h"
#include "sim/server.h"
#include "util/version.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Printed by --help, with the control commands' own help text straight after it. Nothing ties this
// text to the option loop in main, so an option added or changed there has to be changed here by
// hand.
const char* kUsage = R"(usage: tg500sim [options]
A simulated TG 500 GSM gateway. It answers the PC's frames on a new pseudo-terminal
(or on --device) and takes control commands on a TCP port of 127.0.0.1 and, when
stdin is a terminal or with --stdin, on stdin.

On start it prints machine-readable lines on stdout, then "ready":
  pty /dev/pts/N        the slave side the PC opens (absent with --device)
  link PATH             the symlink made with --link
  control-port N        the TCP control port (absent with --no-control)

Options:
  --device PATH         use a real serial line (raw 9600 8N1) instead of a pty
  --link PATH           symlink PATH to the pty slave (e.g. a Wine dosdevices/comN);
                        an existing symlink is replaced, and removed again on exit
  --control-port N      control port (default 0: the system picks a free one)
  --no-control          no control port
  --stdin               read control commands from stdin even when it is no terminal
  --no-stdin            never read stdin
  --log FILE            frame log to FILE instead of stderr
  --quiet               no frame log
  --no-pace             send at full speed (default: paced at 960 bytes/s)
  --pace-rx             answer a frame no earlier than its own wire time at 960 bytes/s
                        after its first byte (a pty delivers the PC's bytes at once)
  --seed S              seed of the fault generator (default 1)
  --command LINE        run a control command at start (repeatable), e.g.
                        --command "status 1 1 3"
  --help                this text
  --version             the program's name and version

The frame log has one line per frame: seconds since start, rx/tx, status
(ok, bad-sum, bad-end; reply, report), [payload length], hex bytes, and a note.
Stop with the control command "quit", Ctrl-C, SIGTERM or SIGHUP.

)";

// Callers join this to the option's name with &&, so a false result lets the argument drop through
// the remaining branches to the final else, which exits with 2. The message is already printed by
// then. With argc 2 and "--log" at i = 1, 2 < 2 fails and the value counts as absent.
bool needArg(int i, int argc, const char* opt) {
    if (i + 1 < argc)
        return true;
    std::fprintf(stderr, "tg500sim: %s needs a value\n", opt);
    return false;
}

} // namespace

// Exit status: 2 for a bad option or a failing --command, 1 when the log, line or control port
// cannot be opened, 0 after --help, --version or an early quit, otherwise what the server's run
// returns.
int main(int argc, char** argv) {
    std::string device, link, logPath;
    long port = 0;
    bool control = true, quiet = false, pace = true, paceRx = false;
    int stdinMode = -1; // -1: when a terminal
    unsigned long seed = 1;
    std::vector<std::string> commands;

    // Options that take a value step i past it themselves. A repeated option overwrites its
    // earlier value, except --command, which accumulates.
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--help" || a == "-h") {
            std::fputs(kUsage, stdout);
            std::fputs(sim::Control::helpText(), stdout);
            return 0;
        } else if (a == "--version") {
            std::printf("tg500sim %s\n", TG_VERSION);
            return 0;
        } else if (a == "--device" && needArg(i, argc, argv[i])) {
            device = argv[++i];
        } else if (a == "--link" && needArg(i, argc, argv[i])) {
            link = argv[++i];
        } else if (a == "--control-port" && needArg(i, argc, argv[i])) {
            char* end = nullptr;
            port = std::strtol(argv[++i], &end, 10);
            // A character left after the digits, as in "80x", refuses the value. The range check
            // is what makes the later cast to uint16_t lossless.
            if (*end || port < 0 || port > 65535) {
                std::fprintf(stderr, "tg500sim: bad port %s\n", argv[i]);
                return 2;
            }
        } else if (a == "--no-control") {
            control = false;
        } else if (a == "--stdin") {
            stdinMode = 1;
        } else if (a == "--no-stdin") {
            stdinMode = 0;
        } else if (a == "--log" && needArg(i, argc, argv[i])) {
            logPath = argv[++i];
        } else if (a == "--quiet") {
            quiet = true;
        } else if (a == "--no-pace") {
            pace = false;
        } else if (a == "--pace-rx") {
            paceRx = true;
        } else if (a == "--seed" && needArg(i, argc, argv[i])) {
            char* end = nullptr;
            seed = std::strtoul(argv[++i], &end, 10);
            // The generator takes a 32-bit seed. Where unsigned long is wider, 4294967296 would
            // turn into 0 in the cast below, so it is refused here.
            if (*end || seed > 0xFFFFFFFFul) {
                std::fprintf(stderr, "tg500sim: bad seed %s\n", argv[i]);
                return 2;
            }
        } else if (a == "--command" && needArg(i, argc, argv[i])) {
            commands.push_back(argv[++i]);
        } else {
            // A known option gets here only when its value is absent, which needArg has reported;
            // the test avoids a second, misleading message.
            if (a != "--device" && a != "--link" && a != "--control-port" && a != "--log" &&
                a != "--seed" && a != "--command")
                std::fprintf(stderr, "tg500sim: unknown option %s (try --help)\n", a.c_str());
            return 2;
        }
    }

    FILE* logFile = stderr;
    if (!logPath.empty()) {
        // Append mode keeps the lines of earlier runs.
        logFile = std::fopen(logPath.c_str(), "a");
        if (!logFile) {
            std::fprintf(stderr, "tg500sim: cannot open log %s: %s\n", logPath.c_str(),
                         std::strerror(errno));
            return 1;
        }
    }
    // The gateway keeps a pointer to this log and the control object a reference to the gateway,
    // so the declaration order matters: locals are destroyed in reverse.
    sim::FrameLog log(quiet ? nullptr : logFile);
    sim::Gateway gateway(&log);
    gateway.tx().setPacing(pace);
    gateway.setRxPacing(paceRx);
    gateway.faults().seed(static_cast<uint32_t>(seed));
    sim::Control ctl(gateway);
    sim::Server server(gateway, ctl);

    std::string error;
    // --link is used only on this branch; with --device it has no effect.
    if (device.empty()) {
        std::string slave;
        if (!server.openPty(link, &slave, &error)) {
            std::fprintf(stderr, "tg500sim: %s\n", error.c_str());
            return 1;
        }
        std::printf("pty %s\n", slave.c_str());
        if (!link.empty())
            std::printf("link %s\n", link.c_str());
    } else if (!server.openDevice(device, &error)) {
        std::fprintf(stderr, "tg500sim: %s: %s\n", device.c_str(), error.c_str());
        return 1;
    }
    if (control) {
        uint16_t actual = 0;
        if (!server.listenControl(static_cast<uint16_t>(port), &actual, &error)) {
            std::fprintf(stderr, "tg500sim: control port %ld: %s\n", port, error.c_str());
            return 1;
        }
        // Prints the port really bound, which the caller cannot know when it asked for 0.
        std::printf("control-port %u\n", actual);
    }
    bool quit = false;
    // Run before "ready" is printed, so a client that waits for that line finds these settings in
    // force.
    for (const std::string& c : commands) {
        const std::string reply = ctl.execute(c, server.nowMs(), &quit);
        // An answer may carry data lines before its final one, so "error" is looked for at the
        // very start and after each line break, not in mid-line.
        if (reply.rfind("error", 0) == 0 || reply.find("\nerror") != std::string::npos) {
            std::fprintf(stderr, "tg500sim: --command %s: %s", c.c_str(), reply.c_str());
            return 2;
        }
    }
    if (stdinMode == 1 || (stdinMode < 0 && plat::isTerminal(0)))
        server.useStdin();
    std::printf("ready\n");
    // Standard output into a pipe is normally block-buffered; without the flush a parent process
    // could wait for "ready" indefinitely.
    std::fflush(stdout);
    // A quit among the start commands does not cut the list short; it takes effect here, before
    // the server loop is entered.
    if (quit)
        return 0;
    const int rc = server.run();
    // The log object still holds this pointer, so nothing may be logged after the close.
    if (logFile != stderr)
        std::fclose(logFile);
    return rc;
}
