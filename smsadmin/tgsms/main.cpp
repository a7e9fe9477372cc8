// tgsms (native): the SMS administrator's core as a console program.
//
//   tgsms [--settings FILE] COMMAND [ARGS] [OPTIONS]
// Options may stand before or after the operands; "--" ends them. The store
// files lie in the working directory, as for the Windows program; texts on
// the command line and on stdout are UTF-8, in the files code page 1250.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "net/host_address.h"
#include "smsadmin/smsadm.h"
#include "smsadmin/tgsms/commands.h"
#include "util/digits.h"
#include "util/version.h"

namespace {

const char kUsage[] =
    "usage: tgsms [--settings FILE] COMMAND [ARGS]\n"
    "  queue NUMBERS TEXT            queue an SMS (511 characters each at most); prints its index\n"
    "  list sent|received            one line per record: index, status, date and time,\n"
    "                                number, text (tab-separated)\n"
    "  delete sent|received INDEX|all\n"
    "  save sent|received FILE [--index I,J,...] [--utf8]\n"
    "                                number and text blocks of the records (all by default)\n"
    "  export sent|received FILE [--quote] [--split-time] [--index I,J,...] [--utf8]\n"
    "                                tab-separated lines with date and time (--split-time:\n"
    "                                a time column of its own, with seconds). Files are\n"
    "                                code page 1250, as the window program reads them;\n"
    "                                --utf8 writes UTF-8.\n"
    "  load FILE                     queue the message of a text file (each record of a\n"
    "                                file that save wrote)\n"
    "  run [--direct PORT | --network HOST[:PORT] | --none] [--until-idle]\n"
    "      [--link-timeout SECONDS]\n"
    "                                run the transfer with the settings' connection unless an\n"
    "                                option overrides it; one log line per event; SIGINT or\n"
    "                                SIGTERM end it. --until-idle ends it once nothing is queued\n"
    "                                or being sent and no SMS has come for 5 seconds. A direct\n"
    "                                port that goes away is reopened every 2 seconds; with\n"
    "                                --until-idle, one that stays away for --link-timeout\n"
    "                                seconds (default 30) ends the run with status 3, as\n"
    "                                does a centre that cannot be reached for as long.\n"
    "                                --until-idle ends with status 1 when a message failed.\n"
    "The store files TXHDR.SMS, TXTXT.SMS, RXHDR.SMS and RXTXT.SMS lie in the working\n"
    "directory. The settings file is the program's path with .cfg unless --settings names\n"
    "one. COM ports: COMn is /dev/ttyS(n-1), a name with '/' is a path, another name is\n"
    "/dev/NAME. HOST is a name, a dotted IPv4 or an IPv6 address; an IPv6 address with a\n"
    "port is written in brackets, [::1]:5010.\n"
    "Exit status: 0 done, 1 the store, a file or the link failed, 2 bad arguments,\n"
    "3 a lost link did not come back in time, 130 run ended by SIGINT.\n";

int bad(const std::string& what) {
    std::fprintf(stderr, "tgsms: %s\n", what.c_str());
    std::fputs("Try 'tgsms --help'.\n", stderr);
    return 2;
}

bool parseIndexes(const std::string& s, std::vector<uint32_t>* out) {
    size_t at = 0;
    while (at <= s.size()) {
        size_t comma = s.find(',', at);
        std::string part =
            s.substr(at, comma == std::string::npos ? std::string::npos : comma - at);
        uint32_t v = 0;
        if (!parseUnsigned(part, UINT32_MAX, &v))
            return false;
        out->push_back(v);
        if (comma == std::string::npos)
            return true;
        at = comma + 1;
    }
    return false;
}

// HOST or HOST:PORT ([ADDRESS]:PORT for IPv6); "" when taken, else what is wrong.
std::string parseHost(const std::string& s, ConsoleOptions* o) {
    HostPort taken;
    if (const std::string wrong = parseHostPort(s, &taken); !wrong.empty())
        return "--network " + wrong;
    o->host = taken.host;
    if (taken.havePort) {
        o->tcpPort = taken.port;
        o->haveTcpPort = true;
    }
    return "";
}

bool isSentStore(const std::string& s, bool* sent) {
    if (s == "sent" || s == "received") {
        *sent = s == "sent";
        return true;
    }
    return false;
}

int dispatch(int argc, char** argv);

} // namespace

// Output that never reached its reader (a full disk, a closed descriptor) is a
// failure, not a silent success.
int main(int argc, char** argv) {
    int status = dispatch(argc, argv);
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        std::fprintf(stderr, "tgsms: cannot write the output: %s\n", std::strerror(errno));
        if (status == 0)
            status = 1;
    }
    return status;
}

namespace {

int dispatch(int argc, char** argv) {
    ConsoleOptions o;
    std::vector<std::string> operands;
    bool optionsEnded = false;
    int modeOptions = 0;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (optionsEnded || a.size() < 2 || a[0] != '-' || a == "-") {
            operands.push_back(a);
            continue;
        }
        auto value = [&](std::string* out) {
            if (i + 1 >= argc)
                return false;
            *out = argv[++i];
            return true;
        };
        std::string v;
        if (a == "--") {
            optionsEnded = true;
        } else if (a == "-h" || a == "--help") {
            std::fputs(kUsage, stdout);
            std::fputs("  run, the web administrator and hooks:\n", stdout);
            std::fputs(smshttp::kServiceUsage, stdout);
            return 0;
        } else if (a == "--version") {
            std::printf("tgsms %s\n", TG_VERSION);
            return 0;
        } else if (a == "--settings") {
            if (!value(&o.settingsPath) || o.settingsPath.empty())
                return bad("--settings needs a file name");
            o.settingsGiven = true;
        } else if (a == "--utf8") {
            o.utf8 = true;
        } else if (a == "--quote") {
            o.quote = true;
        } else if (a == "--split-time") {
            o.splitTime = true;
        } else if (a == "--index") {
            if (!value(&v) || !parseIndexes(v, &o.indexes))
                return bad("--index needs record indexes separated by commas");
            o.haveIndexes = true;
        } else if (a == "--until-idle") {
            o.untilIdle = true;
        } else if (a == "--link-timeout") {
            uint32_t seconds = 0;
            if (!value(&v) || !parseUnsigned(v, 86400, &seconds) || seconds == 0)
                return bad("--link-timeout needs seconds from 1 to 86400");
            o.linkTimeoutMs = seconds * 1000;
            o.haveLinkTimeout = true;
        } else if (a == "--direct") {
            // Only for this run, so not held to the settings file's 10 bytes.
            if (!value(&o.port) || o.port.empty() || o.port.size() > 255)
                return bad("--direct needs a port name");
            o.mode = LINK_DIRECT;
            ++modeOptions;
        } else if (a == "--network") {
            if (!value(&v))
                return bad("--network needs HOST or HOST:PORT");
            if (const std::string wrong = parseHost(v, &o); !wrong.empty())
                return bad(wrong);
            o.mode = LINK_NETWORK;
            ++modeOptions;
        } else if (a == "--none") {
            o.mode = LINK_NONE;
            ++modeOptions;
        } else if (auto t = smshttp::takeServiceOption(argc, argv, &i, &o.services, &v);
                   t != smshttp::OptionTaken::No) {
            if (t == smshttp::OptionTaken::Bad)
                return bad(v);
        } else {
            return bad("unknown option " + a);
        }
    }
    if (operands.empty())
        return bad("no command given");
    const std::string cmd = operands[0];
    const size_t n = operands.size();
    bool sent = true;
    bool exportOptions = o.quote || o.splitTime;
    bool runOptions = modeOptions > 0 || o.untilIdle || o.haveLinkTimeout ||
                      smshttp::anyServiceOption(o.services);
    if (modeOptions > 1)
        return bad("--direct, --network and --none exclude each other");
    if (runOptions && cmd != "run")
        return bad("--direct, --network, --none, --until-idle, --link-timeout, --http and the "
                   "hook options belong to run");
    if (exportOptions && cmd != "export")
        return bad("--quote and --split-time belong to export");
    if (o.utf8 && cmd != "save" && cmd != "export")
        return bad("--utf8 belongs to save and export");
    if (o.haveIndexes && cmd != "save" && cmd != "export")
        return bad("--index belongs to save and export");
    if (cmd == "queue") {
        if (n != 3)
            return bad("queue needs NUMBERS and TEXT");
        return cmdQueue(operands[1], operands[2]);
    }
    if (cmd == "list") {
        if (n != 2 || !isSentStore(operands[1], &sent))
            return bad("list needs sent or received");
        return cmdList(sent);
    }
    if (cmd == "delete") {
        if (n != 3 || !isSentStore(operands[1], &sent))
            return bad("delete needs sent or received and INDEX or all");
        return cmdDelete(sent, operands[2]);
    }
    if (cmd == "save" || cmd == "export") {
        if (n != 3 || !isSentStore(operands[1], &sent))
            return bad(cmd + " needs sent or received and FILE");
        return cmdSave(sent, operands[2], o, cmd == "export");
    }
    if (cmd == "load") {
        if (n != 2)
            return bad("load needs FILE");
        return cmdLoad(operands[1]);
    }
    if (cmd == "run") {
        if (n != 1)
            return bad("run takes no operands");
        std::string why;
        if (!smshttp::checkServiceOptions(o.services, &why))
            return bad(why);
#ifdef TGSMS_RUN_ELSEWHERE
        return runElsewhere(argc, argv, o);
#else
        return cmdRun(o);
#endif
    }
    return bad("unknown command " + cmd);
}

} // namespace
