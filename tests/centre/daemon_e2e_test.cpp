// The native centre as a whole process: tgserver on tg500sim's pseudo-terminal
// with the real 1.1 s clock, driven over loopback TCP by tgclient.
#include <gtest/gtest.h>

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "centre/settings.h"
#include "platform/system.h"
#include "tests/support/harness.h"
#include "tests/support/ipv6_loopback.h"
#include "tests/support/posix/child_process.h"
#include "tests/support/posix/sim_process.h"
#include "tests/support/wait.h"

namespace fs = std::filesystem;
namespace {
size_t linesWith(const std::vector<std::string>& lines, const std::string& text);
int freePort();
} // namespace
using tgtest::ChildProcess;
using tgtest::runProgram;
using tgtest::SimProcess;

namespace {

const std::string kBin = TG_BINARY_DIR;
const std::string kServer = kBin + "/centre/tgserver/tgserver";
const std::string kClient = kBin + "/centre/tgclient/tgclient";
const std::string kSim = kBin + "/sim/tg500sim";
const char kListening[] = "Server spuštěn na portu ";

bool anyLineHas(const std::vector<std::string>& lines, const std::string& text) {
    for (const auto& l : lines) {
        if (l.find(text) != std::string::npos) {
            return true;
        }
    }
    return false;
}

size_t linesWith(const std::vector<std::string>& lines, const std::string& text) {
    size_t n = 0;
    for (const auto& l : lines) {
        n += l.find(text) != std::string::npos ? 1 : 0;
    }
    return n;
}

class CentreProcess : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = temp_.path();
        settings_ = temp_.file("centre.cfg");
    }

    void writeSettings(const std::string& comPort, uint32_t tcpPort = 0,
                       const char* reader = "127.0.0.1") {
        CENTRE_SETTINGS s;
        defaultSettings(&s);
        s.changed = 1;
        s.tcpPort = tcpPort;
        std::snprintf(s.comPort, sizeof(s.comPort), "%s", comPort.c_str());
        std::snprintf(s.readClient, sizeof(s.readClient), "%s", reader);
        ASSERT_TRUE(saveSettings(settings_, s));
    }
    std::string fileBytes(const std::string& path) {
        std::ifstream f(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
    }

    // Starts tgserver and learns its port from the log line of the listening server.
    void startCentre(ChildProcess& centre, size_t from = 0) {
        ASSERT_TRUE(centre.start({kServer, "--settings", settings_}, dir_));
        std::string line;
        ASSERT_TRUE(centre.waitForLine(kListening, 20000, &line, from))
            << centre.outText() << centre.errText();
        port_ = std::stoi(line.substr(line.find(kListening) + std::strlen(kListening)));
        ASSERT_GT(port_, 0);
    }

    int client(const std::vector<std::string>& args, std::string* out = nullptr,
               int timeoutMs = 60000) {
        std::vector<std::string> argv = {kClient, "--port", std::to_string(port_)};
        argv.insert(argv.end(), args.begin(), args.end());
        return runProgram(argv, dir_, timeoutMs, out);
    }

    int clientErr(const std::vector<std::string>& args, std::string* err, int timeoutMs = 60000) {
        std::vector<std::string> argv = {kClient, "--port", std::to_string(port_)};
        argv.insert(argv.end(), args.begin(), args.end());
        return runProgram(argv, dir_, timeoutMs, nullptr, err);
    }

    // Polls the archive count until it is n (the gateway's report takes a few passes).
    bool waitForCount(int n, int timeoutMs = 30000) {
        return tgtest::waitUntil(
            [&] {
                std::string out;
                return client({"count"}, &out) == 0 && out == std::to_string(n) + "\n";
            },
            static_cast<uint32_t>(timeoutMs), 200);
    }

    tgtest::TempDir temp_;
    std::string dir_, settings_;
    int port_ = 0;
};

} // namespace

TEST_F(CentreProcess, SmsOutAndInThroughTheClient) {
    SimProcess sim;
    ASSERT_TRUE(sim.start()) << sim.error();
    ASSERT_TRUE(sim.command("status 1 1 3"));
    writeSettings(sim.slavePath());
    const std::string settingsBefore = fileBytes(settings_);
    ChildProcess centre;
    startCentre(centre);

    std::string out;
    EXPECT_EQ(client({"send", "+420601234567", "Dobrý den, čau"}, &out), 0) << centre.outText();
    EXPECT_EQ(out, "sent to +420601234567\n");
    std::vector<std::string> taken;
    ASSERT_TRUE(sim.command("taken", &taken));
    EXPECT_TRUE(anyLineHas(taken, "+420601234567 Dobrý den, čau")) << sim.logPath();

    ASSERT_TRUE(sim.command("sms --time 240105090703 +420777000111 Příliš žluťoučký kůň"));
    ASSERT_TRUE(waitForCount(1)) << centre.outText();
    EXPECT_TRUE(centre.waitForLine(
        "Přijata SMS od +420777000111, uložena do archivu (SMS v archivu : 1)", 5000))
        << centre.outText();
    EXPECT_EQ(client({"read"}, &out), 0);
    EXPECT_EQ(out, "05-01-24 09:07:03\t+420777000111\tPříliš žluťoučký kůň\tunread\n");
    EXPECT_EQ(client({"unmark", "0"}, &out), 0);
    EXPECT_EQ(out, "unmarked the SMS at index 0\n");
    EXPECT_EQ(client({"read", "oldest"}, &out), 0);
    EXPECT_EQ(out, "05-01-24 09:07:03\t+420777000111\tPříliš žluťoučký kůň\tread\n");
    std::string err;
    EXPECT_EQ(clientErr({"read", "5"}, &err), 1); // no second SMS
    EXPECT_EQ(err, "tgclient: cannot read: no SMS at index 5 (the archive holds 1)\n");
    EXPECT_EQ(client({"delete"}, &out), 0);
    EXPECT_EQ(out, "deleted the oldest SMS\n");
    EXPECT_EQ(client({"count"}, &out), 0);
    EXPECT_EQ(out, "0\n");
    // The centre's host by name, as users type it.
    std::string byName;
    EXPECT_EQ(client({"--host", "localhost", "count"}, &byName), 0);
    EXPECT_EQ(byName, out);
    EXPECT_EQ(clientErr({"delete"}, &err), 1);
    EXPECT_EQ(err, "tgclient: cannot delete: the archive is empty\n");

    centre.signal(SIGTERM);
    EXPECT_EQ(centre.wait(20000), 0) << centre.errText();
    const std::string log = centre.outText();
    EXPECT_NE(log.find("Klient připojen : 127.0.0.1, "), std::string::npos) << log;
    EXPECT_NE(log.find("Klient odpojen"), std::string::npos) << log;
    EXPECT_NE(log.find("Server zastaven"), std::string::npos) << log;
    // The send: its recipient as it came, then what became of it.
    const size_t request = log.find(" : na +420601234567\n");
    const size_t sent = log.find(" SMS odeslána na +420601234567\n");
    EXPECT_NE(request, std::string::npos) << log;
    EXPECT_NE(sent, std::string::npos) << log;
    EXPECT_LT(request, sent) << log;
    EXPECT_NE(log.rfind("Odeslání SMS : 127.0.0.1, ", request), std::string::npos) << log;
    // Every line: "YYYY-MM-DD HH:MM:SS " and a text.
    for (const auto& l : centre.outLines()) {
        ASSERT_GT(l.size(), 20u) << l;
        EXPECT_TRUE(l[4] == '-' && l[7] == '-' && l[10] == ' ' && l[13] == ':' && l[16] == ':' &&
                    l[19] == ' ')
            << l;
    }
    EXPECT_EQ(centre.errText(), "");
    EXPECT_EQ(fileBytes(settings_), settingsBefore); // unchanged settings are not written
}

// The daemon listens on IPv6 and IPv4 at once; an IPv6 client may send, and
// may read only while every client may (::1 is not taken for 127.0.0.1).
TEST_F(CentreProcess, ClientOverIpv6) {
    if (!tgtest::ipv6LoopbackUsable()) {
        GTEST_SKIP() << tgtest::kNoIpv6Loopback;
    }
    SimProcess sim;
    ASSERT_TRUE(sim.start()) << sim.error();
    ASSERT_TRUE(sim.command("status 1 1 3"));
    writeSettings(sim.slavePath());
    {
        ChildProcess centre;
        startCentre(centre);
        std::string out, err;
        EXPECT_EQ(client({"--host", "::1", "send", "603111222", "Přes IPv6"}, &out), 0)
            << centre.outText();
        EXPECT_EQ(out, "sent to 603111222\n");
        EXPECT_EQ(clientErr({"--host", "[::1]", "count"}, &err), 1);
        EXPECT_EQ(err, "tgclient: refused: this client is not the permitted reader\n");
        EXPECT_EQ(client({"--host", "127.0.0.1", "count"}, &out), 0);
        EXPECT_EQ(out, "0\n");
        centre.signal(SIGTERM);
        EXPECT_EQ(centre.wait(20000), 0) << centre.errText();
        const std::string log = centre.outText();
        EXPECT_NE(log.find("Klient připojen : ::1, "), std::string::npos) << log;
        EXPECT_NE(log.find("Klient připojen : 127.0.0.1, "), std::string::npos) << log;
    }
    std::vector<std::string> taken;
    ASSERT_TRUE(sim.command("taken", &taken));
    EXPECT_TRUE(anyLineHas(taken, "603111222 Přes IPv6")) << sim.logPath();

    writeSettings(sim.slavePath(), 0, "0.0.0.0");
    ChildProcess centre;
    startCentre(centre);
    ASSERT_TRUE(sim.command("sms --time 240105090703 +420777000111 Zpět"));
    ASSERT_TRUE(tgtest::waitUntil(
        [&] {
            std::string out;
            return client({"--host", "::1", "count"}, &out) == 0 && out == "1\n";
        },
        30000, 200))
        << centre.outText();
    std::string out;
    EXPECT_EQ(client({"--host", "::1", "read"}, &out), 0);
    EXPECT_EQ(out, "05-01-24 09:07:03\t+420777000111\tZpět\tunread\n");
    centre.signal(SIGTERM);
    EXPECT_EQ(centre.wait(20000), 0);
}

TEST_F(CentreProcess, RestartKeepsTheArchive) {
    SimProcess sim;
    ASSERT_TRUE(sim.start()) << sim.error();
    writeSettings(sim.slavePath());
    {
        ChildProcess centre;
        startCentre(centre);
        ASSERT_TRUE(sim.command("sms --time 240101080000 111 first"));
        ASSERT_TRUE(sim.command("sms --time 240101080100 222 second"));
        ASSERT_TRUE(waitForCount(2)) << centre.outText();
        centre.signal(SIGINT);
        ASSERT_EQ(centre.wait(20000), 130);
    }
    EXPECT_EQ(fs::file_size(dir_ + "/TGCENTR.SMS"), 2u * 192u);
    ChildProcess centre;
    startCentre(centre);
    std::string out;
    EXPECT_EQ(client({"count"}, &out), 0);
    EXPECT_EQ(out, "2\n");
    EXPECT_EQ(client({"read", "oldest"}, &out), 0);
    EXPECT_EQ(out, "01-01-24 08:00:00\t111\tfirst\tunread\n");
    EXPECT_EQ(client({"read", "0"}, &out), 0);
    EXPECT_EQ(out, "01-01-24 08:01:00\t222\tsecond\tunread\n");
    centre.signal(SIGTERM);
    EXPECT_EQ(centre.wait(20000), 0);
}

TEST_F(CentreProcess, SigtermWhileAClientWaitsForItsSms) {
    SimProcess sim;
    ASSERT_TRUE(sim.start()) << sim.error();
    ASSERT_TRUE(sim.command("status 1")); // the gateway never reports it sent
    writeSettings(sim.slavePath());
    ChildProcess centre;
    startCentre(centre);

    ChildProcess sender;
    ASSERT_TRUE(
        sender.start({kClient, "--port", std::to_string(port_), "send", "123", "stuck"}, dir_));
    ASSERT_TRUE(sim.waitUntil(
        "taken", [](const std::vector<std::string>& l) { return anyLineHas(l, "123 stuck"); },
        20000))
        << centre.outText();
    ASSERT_TRUE(sender.running());

    centre.signal(SIGTERM);
    EXPECT_EQ(centre.wait(20000), 0) << centre.errText();
    // The centre closed the connection with no answer, and is gone when the
    // client tries again: no answer, and the client cannot know more.
    EXPECT_EQ(sender.wait(20000), 3) << sender.errText();
    EXPECT_NE(sender.errText().find("broke before its answer"), std::string::npos)
        << sender.errText();
    const std::string log = centre.outText();
    EXPECT_NE(log.find("Klient odpojen"), std::string::npos) << log;
    EXPECT_NE(log.find("Server zastaven"), std::string::npos) << log;
    // Ended with the centre: said so, as a warning.
    const std::string stopped = "SMS na 123 nebyla odeslána : centrum ukončilo spojení s TG 500";
    EXPECT_NE(log.find(stopped), std::string::npos) << log;
    EXPECT_NE(centre.errText().find("tgserver: " + stopped), std::string::npos) << centre.errText();
}

TEST_F(CentreProcess, WithoutGatewayTheCentreServesUntilSighupBringsThePort) {
    writeSettings(dir_ + "/no-such-port");
    ChildProcess centre;
    startCentre(centre);
    EXPECT_NE(centre.errText().find("Nelze otevřít a inicializovat komunikační port."),
              std::string::npos)
        << centre.errText();
    EXPECT_EQ(client({"send", "123", "nowhere"}, nullptr, 20000), 1);
    std::string out;
    EXPECT_EQ(client({"count"}, &out), 0);
    EXPECT_EQ(out, "0\n");

    SimProcess sim;
    ASSERT_TRUE(sim.start()) << sim.error();
    ASSERT_TRUE(sim.command("status 3"));
    writeSettings(sim.slavePath());
    const size_t from = centre.outLines().size();
    centre.signal(SIGHUP);
    // Only the port is opened: the server goes on where it was.
    ASSERT_TRUE(
        centre.waitForLine("settings reloaded, COM port opened again", 20000, nullptr, from))
        << centre.outText();
    EXPECT_EQ(linesWith(centre.outLines(), "Server zastaven"), 0u) << centre.outText();
    EXPECT_EQ(client({"send", "456", "now it goes"}), 0) << centre.outText();
    centre.signal(SIGTERM);
    EXPECT_EQ(centre.wait(20000), 0);
}

// A centre started before its serial device exists (an adapter plugged in
// after boot) says so once, tries the port every 2 s and takes it up when it
// appears: here the simulator's link is made only after the start.
TEST_F(CentreProcess, PortThatAppearsAfterTheStartIsTakenUp) {
    // Relative to the centre's working directory: the record's field is short.
    const std::string link = dir_ + "/gw";
    writeSettings("./gw");
    ChildProcess centre;
    startCentre(centre);
    EXPECT_EQ(client({"send", "123", "not yet"}, nullptr, 20000), 1);
    SimProcess sim;
    ASSERT_TRUE(sim.start()) << sim.error();
    ASSERT_TRUE(sim.command("status 3"));
    plat::sleepMs(4500); // two retries find nothing
    ASSERT_EQ(::symlink(sim.slavePath().c_str(), link.c_str()), 0);
    ASSERT_TRUE(centre.waitForLine("Spojení s TG 500 obnoveno", 10000)) << centre.outText();
    EXPECT_EQ(linesWith(centre.outLines(), "Nelze otevřít a inicializovat komunikační port."), 1u)
        << centre.outText();
    EXPECT_EQ(client({"send", "456", "now it goes"}), 0) << centre.outText();
    centre.signal(SIGTERM);
    EXPECT_EQ(centre.wait(20000), 0);
}

TEST_F(CentreProcess, CentreThatCannotOpenItsArchiveDoesNotStart) {
    fs::create_directories(dir_ + "/TGCENTR.SMS"); // a directory: cannot be opened as a file
    writeSettings(dir_ + "/no-such-port");
    std::string out, err;
    EXPECT_EQ(runProgram({kServer, "--settings", settings_}, dir_, 20000, &out, &err), 1);
    EXPECT_NE(err.find("Nelze otevřít archivní soubor pro přijaté SMS."), std::string::npos) << err;
    EXPECT_EQ(out.find(kListening), std::string::npos) << out;
}

TEST_F(CentreProcess, SettingsFileLiesBesideTheProgram) {
    fs::create_directories(dir_ + "/bin");
    const std::string program = dir_ + "/bin/tgserver";
    fs::copy_file(kServer, program);
    std::string out;
    ASSERT_EQ(runProgram({program, "--write-settings", "--tcp-port", "6001", "--com-port", "COM3",
                          "--reader", "0.0.0.0"},
                         dir_, 20000, &out),
              0)
        << out;
    const std::string bytes = fileBytes(dir_ + "/bin/tgserver.cfg");
    ASSERT_EQ(bytes.size(), CENTRE_SETTINGS_SIZE);
    CENTRE_SETTINGS s;
    defaultSettings(&s);
    settingsFromBytes(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), &s);
    EXPECT_EQ(s.changed, 1);
    EXPECT_EQ(uint32_t{s.tcpPort}, 6001u);
    EXPECT_STREQ(s.comPort, "COM3");
    EXPECT_STREQ(s.readClient, "0.0.0.0");

    EXPECT_EQ(runProgram({program, "--bogus"}, dir_, 20000), 2);
    EXPECT_EQ(runProgram({program, "--tcp-port", "1"}, dir_, 20000), 2); // needs --write-settings
    EXPECT_EQ(runProgram({program, "--write-settings", "--tcp-port", "70000"}, dir_, 20000), 2);
}

// Settings that are not what they should be are said so, with what is used
// instead; a named file that is not there is not made up.
TEST_F(CentreProcess, SettingsMistakesAreReportedNotReplacedByDefaults) {
    std::string out, err;
    EXPECT_EQ(runProgram({kServer, "--version"}, dir_, 20000, &out), 0);
    EXPECT_EQ(out.rfind("tgserver ", 0), 0u) << out;
    EXPECT_EQ(runProgram({kServer, "-h"}, dir_, 20000, &out), 0);
    EXPECT_NE(out.find("--show-settings"), std::string::npos);

    const std::string missing = dir_ + "/missing.cfg";
    EXPECT_EQ(runProgram({kServer, "--settings", missing}, dir_, 20000, &out, &err), 1);
    EXPECT_NE(err.find("cannot read settings file " + missing), std::string::npos) << err;
    EXPECT_FALSE(fs::exists(missing));
    EXPECT_EQ(
        runProgram({kServer, "--settings", missing, "--write-settings", "--reader", "localhost"},
                   dir_, 20000, &out, &err),
        2);
    EXPECT_NE(err.find("not a dotted IPv4 address"), std::string::npos) << err;
    EXPECT_FALSE(fs::exists(missing));

    // A port the centre cannot listen on is refused, naming it.
    for (const char* port : {"0", "65536", "99999", "x"}) {
        EXPECT_EQ(
            runProgram({kServer, "--settings", missing, "--write-settings", "--tcp-port", port},
                       dir_, 20000, &out, &err),
            2);
        EXPECT_NE(err.find(std::string("--tcp-port ") + port + ": not a TCP port (1 to 65535)"),
                  std::string::npos)
            << err;
        EXPECT_FALSE(fs::exists(missing));
    }
    const std::string port = std::to_string(freePort());
    ASSERT_EQ(runProgram({kServer, "--settings", missing, "--write-settings", "--tcp-port", port,
                          "--com-port", "tg-no-such-port", "--bind-address", "127.0.0.1"},
                         dir_, 20000, &out),
              0);
    EXPECT_EQ(runProgram({kServer, "--settings", missing, "--show-settings"}, dir_, 20000, &out),
              0);
    EXPECT_NE(out.find("tcp port: " + port + "\n"), std::string::npos) << out;
    EXPECT_NE(out.find("reader: 127.0.0.1\n"), std::string::npos) << out;
    EXPECT_NE(out.find("bind address: 127.0.0.1\n"), std::string::npos) << out;
    {
        // Listening on the bound address, and the port's failure names it.
        settings_ = missing;
        ChildProcess centre;
        startCentre(centre);
        EXPECT_NE(centre.errText().find(
                      "tg-no-such-port (/dev/tg-no-such-port): No such file or directory"),
                  std::string::npos)
            << centre.errText();
        std::string count;
        EXPECT_EQ(client({"count"}, &count), 0);
        centre.signal(SIGTERM);
        EXPECT_EQ(centre.wait(20000), 0);
    }

    // A short file and a reader address that is none.
    writeSettings("tg-no-such-port", 0, "localhost");
    fs::resize_file(settings_, 60);
    {
        ChildProcess centre;
        startCentre(centre);
        const std::string errors = centre.errText();
        EXPECT_NE(errors.find("is short (60 of 101 bytes)"), std::string::npos) << errors;
        EXPECT_NE(errors.find("reader address 'localhost' is not a dotted IPv4 address"),
                  std::string::npos)
            << errors;
        EXPECT_TRUE(anyLineHas(centre.outLines(), "is short (60 of 101 bytes)"));
        std::string err;
        EXPECT_EQ(clientErr({"count"}, &err), 1);
        EXPECT_EQ(err, "tgclient: refused: this client is not the permitted reader\n");
        centre.signal(SIGTERM);
        EXPECT_EQ(centre.wait(20000), 0);
    }
}

// A settings file the centre may read but not write is used, not replaced by
// the defaults (which would move the centre to port 5010 and COM1).
TEST_F(CentreProcess, ReadOnlySettingsFileIsReadAndReportedAsNotWritable) {
    writeSettings("tg-no-such-port");
    // Root ignores permissions; an immutable file refuses root too.
    ::chmod(settings_.c_str(), 0444);
    const bool immutable =
        ::geteuid() == 0 && std::system(("chattr +i '" + settings_ + "' 2>/dev/null").c_str()) == 0;
    if (::geteuid() == 0 && !immutable) {
        GTEST_SKIP() << "running as root without chattr: the file stays writable";
    }
    ChildProcess centre;
    startCentre(centre);
    const std::string errors = centre.errText();
    EXPECT_NE(errors.find("cannot be written"), std::string::npos) << errors;
    EXPECT_NE(errors.find("no-such-port"), std::string::npos) << errors;
    EXPECT_EQ(errors.find("COM1"), std::string::npos) << errors;
    centre.signal(SIGTERM);
    EXPECT_EQ(centre.wait(20000), 0);
    if (immutable) {
        EXPECT_EQ(std::system(("chattr -i '" + settings_ + "'").c_str()), 0);
    }
}

// Under systemd (JOURNAL_STREAM names stdout) the journal stamps the lines:
// they carry a priority instead of a time of their own.
TEST_F(CentreProcess, JournalLinesCarryPrioritiesAndNoTimeStamp) {
    writeSettings("tg-no-such-port");
    ChildProcess centre;
    ASSERT_TRUE(centre.start({"/bin/sh", "-c",
                              "exec 3>&1; JOURNAL_STREAM=$(stat -L -c %d:%i /proc/self/fd/3) "
                              "exec \"$0\" --settings \"$1\"",
                              kServer, settings_},
                             dir_));
    std::string line;
    ASSERT_TRUE(centre.waitForLine(kListening, 20000, &line)) << centre.outText();
    EXPECT_EQ(line.rfind("<6>Server spuštěn na portu ", 0), 0u) << line;
    EXPECT_TRUE(anyLineHas(centre.outLines(), "<3>Nelze otevřít a inicializovat komunikační port."))
        << centre.outText();
    // A send the centre cannot get to a gateway: a warning in the journal
    // and on stderr, which is not the journal here.
    line = centre.outText();
    const size_t at = line.find(kListening);
    port_ = std::stoi(line.substr(at + std::strlen(kListening)));
    std::string err;
    EXPECT_EQ(clientErr({"send", "777", "no gateway"}, &err), 1);
    // (The line to a port not there counts as down, as one lost.)
    const std::string refused = "SMS na 777 nebyla odeslána : spojení s TG 500 je přerušeno";
    EXPECT_TRUE(centre.waitForLine("<4>" + refused, 5000)) << centre.outText();
    EXPECT_TRUE(tgtest::waitUntil(
        [&] { return centre.errText().find("tgserver: " + refused) != std::string::npos; }, 5000,
        20))
        << centre.errText();
    EXPECT_TRUE(anyLineHas(centre.outLines(), "<6>Odeslání SMS : 127.0.0.1, ")) << centre.outText();
    centre.signal(SIGTERM);
    EXPECT_EQ(centre.wait(20000), 0);
    for (const auto& l : centre.outLines()) {
        EXPECT_EQ(l[0], '<') << l;
    }
}

// The centre's failed answer already stands for three sends to the gateway:
// the client does not send again (once seven copies reached the gateway).
TEST_F(CentreProcess, ClientDoesNotRepeatASendTheCentreAnsweredAsFailed) {
    SimProcess sim;
    ASSERT_TRUE(sim.start()) << sim.error();
    ASSERT_TRUE(sim.command("status 0")); // the gateway reports every send as not sent
    writeSettings(sim.slavePath());
    ChildProcess centre;
    startCentre(centre);
    std::string err;
    EXPECT_EQ(clientErr({"send", "777", "once only"}, &err), 1);
    EXPECT_EQ(err, "tgclient: the centre could not send the SMS to 777\n");
    // A warning, on stderr as well as in the log.
    const std::string failed =
        "SMS na 777 nebyla odeslána : TG 500 hlásí, že ji nelze odeslat (3 pokusy)";
    EXPECT_TRUE(centre.waitForLine(failed, 5000)) << centre.outText();
    EXPECT_TRUE(tgtest::waitUntil(
        [&] { return centre.errText().find("tgserver: " + failed + "\n") != std::string::npos; },
        5000, 20))
        << centre.errText();
    std::vector<std::string> taken;
    ASSERT_TRUE(sim.command("taken", &taken));
    EXPECT_EQ(std::count_if(taken.begin(), taken.end(),
                            [](const std::string& l) {
                                return l.find("777 once only") != std::string::npos;
                            }),
              3)
        << sim.logPath();
    // Nor does it read the archive on the way (its log would show it).
    EXPECT_FALSE(anyLineHas(centre.outLines(), "Čtení SMS")) << centre.outText();

    // Interrupted while the centre still works on it: said so.
    ASSERT_TRUE(sim.command("status 1"));
    ChildProcess sender;
    ASSERT_TRUE(
        sender.start({kClient, "--port", std::to_string(port_), "send", "888", "later"}, dir_));
    ASSERT_TRUE(sim.waitUntil(
        "taken", [](const std::vector<std::string>& l) { return anyLineHas(l, "888 later"); },
        20000));
    sender.signal(SIGINT);
    EXPECT_EQ(sender.wait(20000), 130);
    EXPECT_NE(sender.errText().find("the centre may still send the SMS"), std::string::npos)
        << sender.errText();
    centre.signal(SIGTERM);
    EXPECT_EQ(centre.wait(20000), 0);
}

TEST_F(CentreProcess, ClientRejectsBadUsageAndUnreachableCentre) {
    struct Case {
        std::vector<std::string> args;
        int status;
    } cases[] = {
        {{}, 2},
        {{"frobnicate"}, 2},
        {{"send", "123"}, 2},
        {{"send", "1234567890123456", "too long a number"}, 2},
        {{"send", "abc", "hi"}, 2},
        {{"send", "603 111", "hi"}, 2},
        {{"send", "", "hi"}, 2},
        {{"send", "123", std::string(162, 'x')}, 2},
        {{"read", "-1"}, 2},
        {{"count", "5"}, 2},
        {{"--port", "65536", "count"}, 2},
        {{"--timeout", "0", "count"}, 2},
        {{"count", "--bogus"}, 2},
        {{"send", "123", "Привет"}, 2}, // not in code page 1250
        {{"--host", "[::1", "count"}, 2},
        {{"--host", "[::1]:5010", "count"}, 2},
        {{"--host", "localhost:5010", "count"}, 2},
    };
    for (const auto& c : cases) {
        std::vector<std::string> argv = {kClient};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        EXPECT_EQ(runProgram(argv, dir_, 20000), c.status) << (c.args.empty() ? "" : c.args[0]);
    }
    // Nobody listens on a port just released by a listener of our own.
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a = {};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof(a)), 0);
    socklen_t len = sizeof(a);
    ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
    ::close(s);
    port_ = ntohs(a.sin_port);
    std::string err;
    EXPECT_EQ(clientErr({"count"}, &err), 3);
    EXPECT_NE(err.find("Connection refused"), std::string::npos) << err;
    EXPECT_EQ(client({"send", "123", "x"}), 3);

    // A centre that takes the connection and never answers: the time-out ends it.
    std::string out;
    EXPECT_EQ(runProgram({kClient, "send", "abc", "hi"}, dir_, 20000, nullptr, &err), 2);
    EXPECT_EQ(err, "tgclient: 'abc' is not a telephone number (1 to 15 of 0-9 + * #)\n");
    EXPECT_EQ(runProgram({kClient, "bogus"}, dir_, 20000, nullptr, &err), 2);
    EXPECT_EQ(err, "tgclient: unknown command 'bogus' (try --help)\n");
    EXPECT_EQ(runProgram({kClient, "--host", "[::1]:5010", "count"}, dir_, 20000, nullptr, &err),
              2);
    EXPECT_EQ(err, "tgclient: --host '[::1]:5010': only the host is taken here (the port has its "
                   "own option) (try --help)\n");
    EXPECT_EQ(runProgram({kClient, "--version"}, dir_, 20000, &out), 0);
    EXPECT_EQ(out.rfind("tgclient ", 0), 0u);
    const int mute = ::socket(AF_INET, SOCK_STREAM, 0);
    a.sin_port = 0;
    ASSERT_EQ(::bind(mute, reinterpret_cast<sockaddr*>(&a), sizeof(a)), 0);
    ASSERT_EQ(::listen(mute, 4), 0);
    len = sizeof(a);
    ::getsockname(mute, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
    EXPECT_EQ(clientErr({"--timeout", "1", "count"}, &err), 3);
    EXPECT_EQ(err, "tgclient: no answer from the centre within 1 s\n");
    EXPECT_EQ(clientErr({"send", "123", "x", "--timeout", "1"}, &err), 3);
    EXPECT_NE(err.find("the centre may still send the SMS"), std::string::npos) << err;
    ::close(mute);
}

namespace {

// A loopback port nobody listens on now (taken from a listener of our own).
int freePort() {
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a = {};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof(a));
    socklen_t len = sizeof(a);
    ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
    ::close(s);
    return ntohs(a.sin_port);
}

// A client that asks once for the count and then stays connected, idle.
int idleClient(int port) {
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a = {};
    a.sin_family = AF_INET;
    a.sin_port = htons(uint16_t(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const unsigned char count[3] = {0x1C, 0x04, 0x00};
    unsigned char reply[16];
    if (::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof(a)) != 0 ||
        ::send(s, count, sizeof(count), 0) != 3 || ::recv(s, reply, sizeof(reply), 0) != 7) {
        ::close(s);
        return -1;
    }
    return s;
}

} // namespace

// A port another program listens on: the daemon names the port and the
// system's reason on stderr and ends with status 1 instead of running on.
TEST_F(CentreProcess, PortTakenAtStartEndsTheDaemonWithTheReason) {
    const int blocker = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a = {};
    a.sin_family = AF_INET;
    ASSERT_EQ(::bind(blocker, reinterpret_cast<sockaddr*>(&a), sizeof(a)), 0);
    ASSERT_EQ(::listen(blocker, 5), 0);
    socklen_t len = sizeof(a);
    ::getsockname(blocker, reinterpret_cast<sockaddr*>(&a), &len);
    const int port = ntohs(a.sin_port);
    writeSettings(dir_ + "/no-such-port", uint32_t(port));
    std::string out, err;
    EXPECT_EQ(runProgram({kServer, "--settings", settings_}, dir_, 20000, &out, &err), 1);
    EXPECT_NE(err.find("tgserver: cannot listen on TCP port " + std::to_string(port) +
                       ": Address already in use"),
              std::string::npos)
        << err;
    EXPECT_EQ(out.find(kListening), std::string::npos) << out;
    ::close(blocker);
}

// Stops and reloads close the connected clients from the centre's side, so
// their connections linger in TIME_WAIT on the port: every restart and every
// reload listens on the same port again, and a clean stop logs no error.
TEST_F(CentreProcess, RestartsAndReloadsWithAClientConnectedListenOnTheSamePort) {
    const int port = freePort();
    writeSettings(dir_ + "/no-such-port", uint32_t(port));
    const int kRestarts = 4, kReloads = 3;
    for (int run = 0; run < kRestarts; ++run) {
        SCOPED_TRACE("restart " + std::to_string(run));
        ChildProcess centre;
        startCentre(centre);
        ASSERT_EQ(port_, port) << centre.outText() << centre.errText();
        const int client = idleClient(port);
        ASSERT_GE(client, 0);
        if (run == 0) {
            for (int reload = 0; reload < kReloads; ++reload) {
                SCOPED_TRACE("reload " + std::to_string(reload));
                const int again = idleClient(port);
                ASSERT_GE(again, 0);
                const size_t from = centre.outLines().size();
                centre.signal(SIGHUP);
                // Unchanged settings: the server and its clients go on (the
                // port that did not open is tried again).
                ASSERT_TRUE(centre.waitForLine("settings reloaded", 20000, nullptr, from))
                    << centre.outText();
                EXPECT_EQ(linesWith(centre.outLines(), "Server zastaven"), 0u);
                const char count[] = {0x1C, 0x04, 0x00};
                char reply[16];
                EXPECT_EQ(::send(again, count, sizeof count, MSG_NOSIGNAL), 3);
                EXPECT_EQ(::recv(again, reply, sizeof reply, 0), 7);
                ::close(again);
            }
        }
        centre.signal(SIGTERM);
        EXPECT_EQ(centre.wait(20000), 0);
        ::close(client);
        const std::string log = centre.outText();
        EXPECT_EQ(log.find("Kód : "), std::string::npos) << log;
        EXPECT_EQ(log.find("Nelze spustit"), std::string::npos) << log;
    }
}

// 100 SIGHUPs in about a second, a client connected all the while: the
// requests coalesce into a few reloads, the last of them after the storm, and
// the server comes back on its port; then a stop signal stops at once. A stop
// that comes in the middle of a storm stops as well.
TEST_F(CentreProcess, SignalStormReloadsAndEveryStopStops) {
    const int port = freePort();
    writeSettings(dir_ + "/no-such-port", uint32_t(port));
    {
        ChildProcess centre;
        startCentre(centre);
        // Fifty clients held: reloads of unchanged settings leave them be.
        std::vector<int> held;
        for (int i = 0; i < 50; ++i) {
            held.push_back(idleClient(port));
            ASSERT_GE(held.back(), 0) << i;
        }
        for (int i = 0; i < 100; ++i) {
            centre.signal(SIGHUP);
            ::usleep(10000);
        }
        const uint64_t stormEnd = plat::monotonicMs();
        int back = -1;
        for (int waited = 0; waited < 60000; waited += 50) {
            const int probe = idleClient(port);
            if (probe >= 0) {
                ::close(probe);
                back = int(plat::monotonicMs() - stormEnd);
                break;
            }
            ::usleep(50000);
        }
        ASSERT_GE(back, 0) << "the server did not come back\n" << centre.outText();
        // The log comes in batches: wait for the first reload's line, then
        // let any reload still due run.
        std::vector<std::string> lines;
        EXPECT_TRUE(tgtest::waitUntil(
            [&] { return linesWith(centre.outLines(), "settings reloaded") >= 1; },
            tgtest::kLongWaitMs, 50))
            << centre.outText();
        ::usleep(500000);
        lines = centre.outLines();
        const size_t reloads = linesWith(lines, "settings reloaded");
        EXPECT_GE(reloads, 1u);
        EXPECT_LE(reloads, 100u);
        EXPECT_EQ(linesWith(lines, "Server zastaven"), 0u) << centre.outText();
        EXPECT_EQ(linesWith(lines, kListening), 1u) << centre.outText();
        // The held clients are still served.
        const char count[] = {0x1C, 0x04, 0x00};
        char reply[16];
        EXPECT_EQ(::send(held.front(), count, sizeof count, MSG_NOSIGNAL), 3);
        EXPECT_EQ(::recv(held.front(), reply, sizeof reply, 0), 7);
        std::printf("[figures] 100 SIGHUPs: %zu reloads, server answering %d ms after the storm\n",
                    reloads, back);
        held.push_back(idleClient(port));
        ASSERT_GE(held.back(), 0);
        const uint64_t stopAt = plat::monotonicMs();
        centre.signal(SIGINT); // with a client connected
        EXPECT_EQ(centre.wait(20000), 130) << centre.outText();
        std::printf("[figures] SIGINT with a client connected: ended in %d ms\n",
                    int(plat::monotonicMs() - stopAt));
        for (int fd : held) {
            ::close(fd);
        }
    }
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        ChildProcess centre;
        startCentre(centre);
        const int client = idleClient(port);
        ASSERT_GE(client, 0);
        // The first stop request decides the exit status.
        for (int i = 0; i < 30; ++i) {
            centre.signal(i == 10 + round * 5 ? (round == 1 ? SIGINT : SIGTERM) : SIGHUP);
            ::usleep(2000);
        }
        EXPECT_EQ(centre.wait(30000), round == 1 ? 130 : 0) << centre.outText();
        ::close(client);
    }
}

// After a reload the daemon keeps running with a port it cannot take yet: it
// says so once in the log, tries again every 2 s, and listens once the port
// is free.
TEST_F(CentreProcess, ReloadOntoATakenPortLogsOnceAndListensWhenFree) {
    writeSettings(dir_ + "/no-such-port", 0);
    ChildProcess centre;
    startCentre(centre);
    const int blocker = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a = {};
    a.sin_family = AF_INET;
    ASSERT_EQ(::bind(blocker, reinterpret_cast<sockaddr*>(&a), sizeof(a)), 0);
    ASSERT_EQ(::listen(blocker, 5), 0);
    socklen_t len = sizeof(a);
    ::getsockname(blocker, reinterpret_cast<sockaddr*>(&a), &len);
    const int taken = ntohs(a.sin_port);
    writeSettings(dir_ + "/no-such-port", uint32_t(taken));
    const size_t from = centre.outLines().size();
    centre.signal(SIGHUP);
    const std::string failure = "Nelze spustit síťový server na TCP portu " +
                                std::to_string(taken) + ": Address already in use";
    ASSERT_TRUE(centre.waitForLine(failure, 20000, nullptr, from)) << centre.outText();
    ::usleep(4500000); // two more tries
    EXPECT_TRUE(centre.running());
    EXPECT_EQ(linesWith(centre.outLines(), failure), 1u) << centre.outText();
    ::close(blocker);
    ASSERT_TRUE(centre.waitForLine(kListening + std::to_string(taken), 20000, nullptr, from))
        << centre.outText();
    port_ = taken;
    EXPECT_EQ(client({"count"}), 0);
    centre.signal(SIGTERM);
    EXPECT_EQ(centre.wait(20000), 0);
}

// 120 clients against a centre that may hold 64 descriptors: it takes as many
// as leave it descriptors of its own, closes the rest at once, and goes on
// working: a reload still reads its settings file, the sanitizers' probes
// still get their pipe (the ASan build exited with a false "invalid vptr"
// report when none was left), and a client after the storm is served.
TEST_F(CentreProcess, ClientsBeyondTheDescriptorsLeaveTheCentreWorking) {
    writeSettings(dir_ + "/no-such-port", 0);
    ChildProcess centre;
    ASSERT_TRUE(centre.start(
        {"/bin/sh", "-c", "ulimit -n 64 && exec \"$0\" --settings \"$1\"", kServer, settings_},
        dir_));
    std::string line;
    ASSERT_TRUE(centre.waitForLine(kListening, 20000, &line)) << centre.errText();
    port_ = std::stoi(line.substr(line.find(kListening) + std::strlen(kListening)));
    sockaddr_in a = {};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(uint16_t(port_));
    const char count[] = {0x1C, 0x04, 0x00};
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        std::vector<int> held;
        const size_t from = centre.outLines().size();
        // In waves that the listen queue can take; those the system
        // connected ask for the count and stay.
        for (int wave = 0; wave < 15; ++wave) {
            std::vector<pollfd> polls;
            for (int i = 0; i < 8; ++i) {
                const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
                ASSERT_GE(s, 0);
                ::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof(a));
                held.push_back(s);
                polls.push_back({s, POLLOUT, 0});
            }
            const uint64_t until = plat::monotonicMs() + 300;
            for (size_t done = 0; done < polls.size() && plat::monotonicMs() < until;) {
                if (::poll(polls.data(), polls.size(), 50) <= 0)
                    continue;
                for (pollfd& p : polls) {
                    if ((p.revents & POLLOUT) == 0)
                        continue;
                    int error = 0;
                    socklen_t len = sizeof(error);
                    if (::getsockopt(p.fd, SOL_SOCKET, SO_ERROR, &error, &len) == 0 && error == 0)
                        ::send(p.fd, count, sizeof(count), MSG_NOSIGNAL);
                    p.events = 0;
                    p.revents = 0;
                    ++done;
                }
            }
        }
        if (round == 0) {
            // Descriptors ran out (accept's EMFILE), or the centre refused
            // clients to keep its own.
            EXPECT_TRUE(centre.waitForLine("Kód : 10024", 20000, nullptr, from))
                << centre.outText();
            const size_t reload = centre.outLines().size();
            centre.signal(SIGHUP);
            EXPECT_TRUE(centre.waitForLine("settings reloaded", 20000, nullptr, reload))
                << centre.outText() << centre.errText();
        }
        for (int s : held) {
            const linger reset = {1, 0};
            ::setsockopt(s, SOL_SOCKET, SO_LINGER, &reset, sizeof(reset));
            ::close(s);
        }
        ASSERT_TRUE(centre.running()) << centre.errText();
    }
    EXPECT_TRUE(tgtest::waitUntil(
        [&] {
            std::string out;
            return client({"count"}, &out, 10000) == 0 && out == "0\n";
        },
        20000, 100))
        << centre.errText();
    EXPECT_EQ(centre.errText().find("cannot read settings file"), std::string::npos)
        << centre.errText();
    EXPECT_EQ(centre.errText().find("runtime error"), std::string::npos) << centre.errText();
    centre.signal(SIGTERM);
    EXPECT_EQ(centre.wait(20000), 0) << centre.errText();
}
