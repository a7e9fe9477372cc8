// tgsms as a process: its commands on a store in a fresh working directory,
// bad arguments and unusable stores; run on the simulated gateway directly and
// through the native centre.
#include <gtest/gtest.h>

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <grp.h>
#include <memory>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "centre/settings.h"
#include "smsadmin/adm_settings.h"
#include "tests/smsadmin/store_util.h"
#include "tests/support/harness.h"
#include "tests/support/ipv6_loopback.h"
#include "tests/support/posix/child_process.h"
#include "tests/support/posix/sim_process.h"
#include "tests/support/wait.h"

namespace {

using tgtest::ChildProcess;
using tgtest::runProgram;

const std::string kBin = TG_BINARY_DIR;
const std::string kSms = kBin + "/smsadmin/tgsms/tgsms";
const std::string kServer = kBin + "/centre/tgserver/tgserver";
const std::string kClient = kBin + "/centre/tgclient/tgclient";
const char kListening[] = "Server spuštěn na portu ";

class TgsmsProcess : public ::testing::Test {
protected:
    int sms(std::vector<std::string> args, std::string* out = nullptr, std::string* err = nullptr,
            int timeoutMs = 60000) {
        args.insert(args.begin(), kSms);
        return runProgram(args, dir.path(), timeoutMs, out, err);
    }
    std::string list(const char* store) {
        std::string out;
        EXPECT_EQ(sms({"list", store}, &out), 0);
        return out;
    }
    std::string bytes(const std::string& name) {
        storetest::Bytes b = storetest::readFile(dir.file(name));
        return std::string(b.begin(), b.end());
    }
    // Drops the date and time column (the records carry the current time).
    static std::string withoutTimes(const std::string& listing) {
        std::string out;
        size_t at = 0;
        while (at < listing.size()) {
            size_t end = listing.find('\n', at);
            std::string line = listing.substr(at, end - at);
            size_t t1 = line.find('\t'), t2 = line.find('\t', t1 + 1), t3 = line.find('\t', t2 + 1);
            out += line.substr(0, t2) + line.substr(t3) + "\n";
            at = end + 1;
        }
        return out;
    }
    // Runs tgsms in dir as a user who may not write the store: root writes any
    // file whatever its mode, so a root test runs it in a child that has
    // dropped to nobody (65534); others get read-only files.
    int smsWithoutWriteRights(std::vector<std::string> args, std::string* out, std::string* err) {
        if (geteuid() != 0)
            return sms(args, out, err);
        tgtest::TempDir logs;
        std::string outPath = logs.file("out"), errPath = logs.file("err");
        args.insert(args.begin(), kSms);
        std::vector<char*> argv;
        for (auto& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        pid_t pid = ::fork();
        if (pid == 0) {
            int o = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            int e = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            if (o < 0 || e < 0 || ::dup2(o, 1) < 0 || ::dup2(e, 2) < 0 ||
                ::chdir(dir.path().c_str()) != 0 || ::setgroups(0, nullptr) != 0 ||
                ::setresgid(65534, 65534, 65534) != 0 || ::setresuid(65534, 65534, 65534) != 0)
                ::_exit(126);
            ::execv(argv[0], argv.data());
            ::_exit(127);
        }
        int status = -1;
        if (pid < 0)
            return -1;
        // Bounded: a hung child is killed after a minute.
        for (int i = 0; i < 600 && ::waitpid(pid, &status, WNOHANG) == 0; ++i)
            ::usleep(100 * 1000);
        if (::waitpid(pid, &status, WNOHANG) == 0) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            return -1;
        }
        storetest::Bytes o = storetest::readFile(outPath), e = storetest::readFile(errPath);
        if (out)
            *out = std::string(o.begin(), o.end());
        if (err)
            *err = std::string(e.begin(), e.end());
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    tgtest::TempDir dir;
};

TEST_F(TgsmsProcess, QueueListDeleteSaveExportLoad) {
    std::string out;
    EXPECT_EQ(sms({"queue", "111", "Ahoj"}, &out), 0);
    EXPECT_EQ(out, "0\n");
    EXPECT_EQ(sms({"queue", "222", "Žluťoučký\r\nkůň"}, &out), 0);
    EXPECT_EQ(out, "1\n");
    EXPECT_EQ(sms({"queue", "333", std::string(600, 'x')}, &out), 0);
    EXPECT_EQ(withoutTimes(list("sent")),
              "0\tTX_QUEUED\t111\tAhoj\n1\tTX_QUEUED\t222\tŽluťoučký  kůň\n2\tTX_QUEUED\t333\t" +
                  std::string(511, 'x') + "\n");
    // Three-byte characters and controls amid runs of plain ASCII.
    EXPECT_EQ(sms({"queue", "444", "plain ASCII € „quoted“\ttab, then plain ASCII"}, &out), 0);
    EXPECT_NE(list("sent").find("\t444\tplain ASCII € „quoted“ tab, then plain ASCII\n"),
              std::string::npos);
    EXPECT_EQ(sms({"delete", "sent", "3"}), 0);
    // cp1250 on disk.
    EXPECT_NE(bytes("TXTXT.SMS").find("\x8elu\x9dou\xe8k\xfd"), std::string::npos);
    // Date and time as day-month-year hour:minute:second.
    std::string first = list("sent").substr(0, list("sent").find('\n'));
    std::string stamp = first.substr(first.find('\t', 2) + 1, 17);
    EXPECT_EQ(stamp.size(), 17u);
    EXPECT_EQ(stamp[2], '-');
    EXPECT_EQ(stamp[8], ' ');
    EXPECT_EQ(stamp[14], ':');

    EXPECT_EQ(sms({"save", "sent", "s.txt", "--index", "1,0"}), 0);
    EXPECT_EQ(bytes("s.txt"),
              "111\r\nAhoj\r\n\r\n222\r\n\x8elu\x9dou\xe8k\xfd\r\nk\xf9\xf2\r\n\r\n");
    EXPECT_EQ(sms({"export", "--quote", "sent", "e.txt", "--split-time", "--index", "1"}), 0);
    std::string e = bytes("e.txt");
    // The time column of its own keeps the seconds.
    EXPECT_EQ(e.substr(8, 1), "\t");
    EXPECT_EQ(e.substr(11, 1), ":");
    EXPECT_EQ(e.substr(14, 1), ":");
    EXPECT_EQ(e.substr(17), "\t\"222\"\t\x8elu\x9dou\xe8k\xfd  k\xf9\xf2\r\n");
    // UTF-8 when asked; the window program's code page otherwise.
    EXPECT_EQ(sms({"save", "sent", "u.txt", "--index", "1", "--utf8"}), 0);
    EXPECT_EQ(bytes("u.txt"), "222\r\nŽluťoučký\r\nkůň\r\n\r\n");
    EXPECT_EQ(sms({"export", "sent", "ue.txt", "--index", "1", "--utf8"}), 0);
    EXPECT_NE(bytes("ue.txt").find("\t222\tŽluťoučký  kůň\r\n"), std::string::npos);
    // A failed save names the file asked for, not its temporary.
    std::string saveErr;
    EXPECT_EQ(sms({"save", "sent", "no/dir/x.txt"}, nullptr, &saveErr), 1);
    EXPECT_EQ(saveErr, "tgsms: cannot write no/dir/x.txt: No such file or directory\n");
    EXPECT_EQ(sms({"export", "sent", "all.txt"}), 0);
    std::string all = bytes("all.txt");
    EXPECT_EQ(std::count(all.begin(), all.end(), '\n'), 3);

    // A saved file of two records queues both again.
    EXPECT_EQ(sms({"load", "s.txt"}, &out), 0);
    EXPECT_EQ(out, "3\n4\n");
    EXPECT_NE(withoutTimes(list("sent")).find("3\tTX_QUEUED\t111\tAhoj\n4\tTX_QUEUED\t222\t"),
              std::string::npos)
        << list("sent");

    // Out of range: an error, nothing changes.
    std::string before = bytes("TXHDR.SMS");
    std::string err;
    EXPECT_EQ(sms({"delete", "sent", "5"}, nullptr, &err), 1);
    EXPECT_NE(err.find("no record 5"), std::string::npos) << err;
    EXPECT_EQ(sms({"save", "sent", "x.txt", "--index", "9"}), 1);
    EXPECT_FALSE(std::filesystem::exists(dir.file("x.txt")));
    EXPECT_EQ(bytes("TXHDR.SMS"), before);
    EXPECT_EQ(sms({"delete", "sent", "0"}), 0);
    EXPECT_EQ(withoutTimes(list("sent")).substr(0, 16), "0\tTX_QUEUED\t222\t");
    EXPECT_EQ(sms({"delete", "sent", "all"}), 0);
    EXPECT_EQ(list("sent"), "");
    EXPECT_EQ(list("received"), "");
    EXPECT_EQ(sms({"load", "missing.txt"}), 1);
}

TEST_F(TgsmsProcess, BadArgumentsAndUnusableStores) {
    const std::vector<std::vector<std::string>> bad = {
        {},
        {"frobnicate"},
        {"queue", "111"},
        {"list"},
        {"list", "both"},
        {"delete", "sent", "-1"},
        {"delete", "sent", "x"},
        {"save", "sent"},
        {"save", "sent", "f.txt", "--quote"},
        {"export", "sent", "f.txt", "--index", "1,,2"},
        {"run", "--direct"},
        {"run", "--direct", "COM1", "--none"},
        {"run", "--network", "127.0.0.1:99999"},
        {"run", "--network", "[::1"},
        {"run", "--network", "::1:5010"},
        {"run", "--network", "[::1]:65536"},
        {"run", "--network", "[localhost]:5010"},
        {"list", "sent", "--until-idle"},
        {"list", "sent", "--utf8"},
        {"--bogus", "list", "sent"},
        // Code page 1250 cannot hold these: refused, not sent as '?'.
        {"queue", "111", "smajlík \xf0\x9f\x98\x80"},
        {"queue", "111\xe4\xb8\xad", "text"},
        {"queue", "111", "bad \xff UTF-8"},
        // Numbers are checked where they are given, not at the gateway.
        {"queue", "602abc", "x"},
        {"queue", "", "x"},
        {"queue", " ; ,", "x"},
        {"queue", "111;1234567890123456", "x"},
    };
    for (const auto& args : bad) {
        SCOPED_TRACE(args.empty() ? "(none)" : args[0] + (args.size() > 1 ? " " + args[1] : ""));
        std::string err;
        EXPECT_EQ(sms(args, nullptr, &err), 2);
        EXPECT_EQ(err.rfind("tgsms: ", 0), 0u) << err;
    }
    EXPECT_TRUE(!std::filesystem::exists(dir.file("TXHDR.SMS")) || bytes("TXHDR.SMS").empty());
    std::string out, why;
    EXPECT_EQ(sms({"queue", "111;602abc", "x"}, nullptr, &why), 2);
    EXPECT_EQ(why, "tgsms: '602abc' is not a telephone number (1 to 15 of 0-9 + * #, several "
                   "separated by ; or ,)\n");
    EXPECT_EQ(sms({"queue", "+420603111222, *31#;603111223", "x"}, &out, &why), 0) << why;
    EXPECT_EQ(sms({"run", "--network", "::1:5010"}, nullptr, &why), 2);
    EXPECT_NE(why.find("tgsms: --network '::1:5010' is ambiguous: write an IPv6 address in "
                       "brackets, [::1]:5010 with port 5010 or [::1:5010] for the address alone"),
              std::string::npos)
        << why;
    std::ofstream(dir.file("bad.txt"), std::ios::binary) << "603x\r\nAhoj\r\n";
    EXPECT_EQ(sms({"load", "bad.txt"}, nullptr, &why), 1);
    EXPECT_NE(why.find("bad.txt: '603x' is not a telephone number"), std::string::npos) << why;
    ASSERT_EQ(sms({"delete", "sent", "all"}), 0);
    EXPECT_EQ(sms({"--help"}, &out), 0);
    // Output that cannot be written is a failure.
    ASSERT_EQ(sms({"queue", "111", "Ahoj"}), 0);
    std::string err;
    EXPECT_EQ(runProgram({"/bin/sh", "-c", kSms + " list sent >/dev/full"}, dir.path(), 60000,
                         nullptr, &err),
              1);
    EXPECT_EQ(err, "tgsms: cannot write the output: No space left on device\n");
    EXPECT_NE(out.find("export sent|received FILE"), std::string::npos);

    // A store file that cannot be opened at all (a directory in its place;
    // for others a read-only empty file). Read-only stores: their own test.
    std::filesystem::remove(dir.file("RXHDR.SMS"));
    if (geteuid() == 0) {
        std::filesystem::create_directory(dir.file("RXHDR.SMS"));
    } else {
        std::ofstream(dir.file("RXHDR.SMS")).close();
        ::chmod(dir.file("RXHDR.SMS").c_str(), 0444);
    }
    EXPECT_EQ(sms({"list", "sent"}, nullptr, &err), 1);
    EXPECT_NE(err.find("cannot open the store: RXHDR.SMS"), std::string::npos) << err;
    EXPECT_EQ(sms({"queue", "1", "x"}), 1);
    EXPECT_EQ(
        sms({"run", "--none", "--until-idle", "--settings", dir.file("t.cfg")}, nullptr, &err), 1);
    EXPECT_NE(err.find("cannot open the store"), std::string::npos) << err;
}

// A store its user may read but not write: reads work, every change fails
// with one clear line and exit status 1, and nothing on disk changes.
TEST_F(TgsmsProcess, ReadOnlyStoreListsAndExportsButRefusesChanges) {
    ASSERT_EQ(sms({"queue", "111", "Ahoj"}), 0);
    ASSERT_EQ(sms({"queue", "222", "Nazdar"}), 0);
    tgtest::TempDir outDir; // writable for anyone: the export goes there
    ::chmod(outDir.path().c_str(), 0777);
    ::chmod(dir.path().c_str(), 0555);
    for (const char* f : {"TXHDR.SMS", "TXTXT.SMS", "RXHDR.SMS", "RXTXT.SMS"})
        ::chmod(dir.file(f).c_str(), 0444);
    std::string header = bytes("TXHDR.SMS"), text = bytes("TXTXT.SMS");

    std::string out, err;
    EXPECT_EQ(smsWithoutWriteRights({"list", "sent"}, &out, &err), 0) << err;
    EXPECT_EQ(withoutTimes(out), "0\tTX_QUEUED\t111\tAhoj\n1\tTX_QUEUED\t222\tNazdar\n");
    EXPECT_EQ(smsWithoutWriteRights({"export", "sent", outDir.file("e.txt")}, &out, &err), 0)
        << err;
    storetest::Bytes exported = storetest::readFile(outDir.file("e.txt"));
    EXPECT_EQ(std::count(exported.begin(), exported.end(), '\n'), 2);

    const std::vector<std::pair<std::vector<std::string>, std::string>> refused = {
        {{"queue", "333", "x"}, "tgsms: cannot add to the sent store: "},
        {{"delete", "sent", "0"}, "tgsms: cannot delete from the sent store: "},
        {{"delete", "received", "all"}, "tgsms: cannot delete from the received store: "},
        {{"run", "--none", "--until-idle", "--settings", outDir.file("t.cfg")},
         "tgsms: cannot open the store: "},
    };
    for (const auto& [args, line] : refused) {
        SCOPED_TRACE(args[0] + " " + args[1]);
        EXPECT_EQ(smsWithoutWriteRights(args, &out, &err), 1);
        EXPECT_EQ(err.rfind(line, 0), 0u) << err;
        EXPECT_NE(err.find("SMS: "), std::string::npos) << err; // names the file
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    }
    EXPECT_EQ(bytes("TXHDR.SMS"), header);
    EXPECT_EQ(bytes("TXTXT.SMS"), text);
    ::chmod(dir.path().c_str(), 0755);
}

// save and export write through "FILE.tmp" and a rename: onto a file of the
// store folder (by any spelling) they would replace messages, so they refuse.
TEST_F(TgsmsProcess, SaveAndExportRefuseTheStoresOwnFiles) {
    ASSERT_EQ(sms({"queue", "111", "Ahoj"}), 0);
    const std::string header = bytes("TXHDR.SMS"), text = bytes("TXTXT.SMS");
    std::filesystem::create_directory(dir.file("sub"));
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {"save", "sent", "TXHDR.SMS"},
             {"export", "received", dir.file("sub/../TXTXT.SMS")},
             {"save", "sent", "TGSMS.LCK"},
             {"export", "sent", "TXTXT.SMS.tmp"}, // its temporary file is not, but
             {"save", "sent", "TXTXT"}}) {        // that one is not a store file
        SCOPED_TRACE(args[2]);
        std::string err;
        const bool storeFile = args[2] != "TXTXT.SMS.tmp" && args[2] != "TXTXT";
        EXPECT_EQ(sms(args, nullptr, &err), storeFile ? 1 : 0) << err;
        if (storeFile) {
            EXPECT_EQ(err, "tgsms: " + args[2] +
                               " is a file of the message store; choose another name\n");
        }
    }
    EXPECT_EQ(bytes("TXHDR.SMS"), header);
    EXPECT_EQ(bytes("TXTXT.SMS"), text);
    std::string out;
    EXPECT_EQ(sms({"list", "sent"}, &out), 0);
    EXPECT_EQ(withoutTimes(out), "0\tTX_QUEUED\t111\tAhoj\n");
}

// Links planted where tgsms writes are never written through: a journal
// that is a link is refused (a read still lists, a change names it), an
// export's "FILE.tmp" is no name tgsms uses. The store's files are made
// owner-only (received SMS are private).
TEST_F(TgsmsProcess, PlantedLinksLeaveTheirTargetsAndNewFilesArePrivate) {
    ASSERT_EQ(sms({"queue", "111", "Ahoj"}), 0);
    for (const char* name : {"TXHDR.SMS", "TXTXT.SMS", "RXHDR.SMS", "RXTXT.SMS", "TXDEL.SMS"}) {
        struct stat st {};
        ASSERT_EQ(::stat(dir.file(name).c_str(), &st), 0) << name;
        EXPECT_EQ(st.st_mode & 0777, 0600u) << name;
    }
    const std::string victim = dir.file("victim.txt");
    { std::ofstream(victim) << "precious"; }
    std::filesystem::remove(dir.file("TXDEL.SMS"));
    std::filesystem::create_symlink(victim, dir.file("TXDEL.SMS"));
    std::string out, err;
    EXPECT_EQ(sms({"list", "sent"}, &out, &err), 0) << err;
    EXPECT_EQ(withoutTimes(out), "0\tTX_QUEUED\t111\tAhoj\n");
    EXPECT_EQ(sms({"queue", "222", "Nazdar"}, nullptr, &err), 1);
    EXPECT_NE(err.find("TXDEL.SMS"), std::string::npos) << err;
    EXPECT_EQ(sms({"delete", "sent", "0"}, nullptr, &err), 1);
    EXPECT_EQ(bytes("victim.txt"), "precious");

    std::filesystem::create_symlink(victim, dir.file("out.txt.tmp"));
    EXPECT_EQ(sms({"export", "sent", "out.txt"}, nullptr, &err), 0) << err;
    EXPECT_EQ(bytes("victim.txt"), "precious");
    EXPECT_NE(bytes("out.txt").find("Ahoj"), std::string::npos);
}

// Files that are not regular files are refused at once with a message
// naming them: a FIFO or a device to load, a store file that is a link to
// /dev/null.
TEST_F(TgsmsProcess, FilesThatAreNotRegularAreRefused) {
    const std::string fifo = dir.file("fifo");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    std::string err;
    for (const std::string& path : {fifo, std::string("/dev/zero")}) {
        EXPECT_EQ(sms({"load", path}, nullptr, &err, 10000), 1);
        EXPECT_EQ(err, "tgsms: cannot open " + path + ": not a regular file\n");
    }
    std::filesystem::create_symlink("/dev/null", dir.file("TXHDR.SMS"));
    std::string out;
    EXPECT_EQ(sms({"queue", "111", "Ahoj"}, &out, &err), 1);
    EXPECT_EQ(out, "");
    EXPECT_NE(err.find("TXHDR.SMS: not a regular file"), std::string::npos) << err;
}

// A store that a running tgsms holds: another tgsms reads it as it stands
// (no repair of what may be the holder's add in progress), refuses every
// change with one line naming the folder, and after a kill -9 of the holder
// the next one takes the store over and repairs it.
TEST_F(TgsmsProcess, StoreHeldByAnotherProgramIsReadOnlyUntilTheHolderDies) {
    ASSERT_EQ(sms({"queue", "111", "Ahoj"}), 0);
    ASSERT_EQ(sms({"queue", "222", "Nazdar"}), 0);
    const std::string header = bytes("TXHDR.SMS"), text = bytes("TXTXT.SMS");
    ChildProcess holder;
    ASSERT_TRUE(holder.start({kSms, "run", "--none", "--settings", dir.file("t.cfg")}, dir.path()));
    ASSERT_TRUE(holder.waitForLine("store open: 2 sent", 20000)) << holder.errText();
    // What an add the holder is making looks like on disk: strings written,
    // the header record only in part.
    {
        std::ofstream(dir.file("TXTXT.SMS"), std::ios::binary | std::ios::app) << "333\0Tor";
        std::ofstream(dir.file("TXHDR.SMS"), std::ios::binary | std::ios::app) << "\x00\x42\x10";
    }
    const std::string tornHeader = bytes("TXHDR.SMS"), tornText = bytes("TXTXT.SMS");
    const std::string busy = " is in use by another program\n";
    const std::string folder = std::filesystem::canonical(dir.path()).string();

    std::string out, err;
    EXPECT_EQ(sms({"list", "sent"}, &out, &err), 0) << err;
    EXPECT_EQ(withoutTimes(out), "0\tTX_QUEUED\t111\tAhoj\n1\tTX_QUEUED\t222\tNazdar\n");
    EXPECT_EQ(sms({"save", "sent", dir.file("saved.txt")}, &out, &err), 0) << err;
    EXPECT_EQ(sms({"export", "received", dir.file("e.txt")}, &out, &err), 0) << err;
    const std::vector<std::pair<std::vector<std::string>, std::string>> refused = {
        {{"queue", "333", "x"}, "cannot add to the sent store"},
        {{"load", dir.file("saved.txt")}, "cannot add to the sent store"},
        {{"delete", "sent", "0"}, "cannot delete from the sent store"},
        {{"delete", "received", "all"}, "cannot delete from the received store"},
        {{"run", "--none", "--until-idle", "--settings", dir.file("u.cfg")},
         "cannot open the store"},
    };
    for (const auto& [args, what] : refused) {
        SCOPED_TRACE(args[0] + " " + args[1]);
        EXPECT_EQ(sms(args, &out, &err), 1);
        EXPECT_EQ(err, "tgsms: " + what + ": the store folder " + folder + busy);
    }
    EXPECT_EQ(bytes("TXHDR.SMS"), tornHeader);
    EXPECT_EQ(bytes("TXTXT.SMS"), tornText);

    holder.signal(SIGKILL);
    EXPECT_EQ(holder.wait(20000), 128 + SIGKILL);
    EXPECT_EQ(sms({"list", "sent"}, &out, &err), 0) << err;
    EXPECT_EQ(bytes("TXHDR.SMS"), header);
    EXPECT_EQ(bytes("TXTXT.SMS"), text);
    EXPECT_EQ(sms({"queue", "333", "x"}, &out, &err), 0) << err;
    EXPECT_EQ(out, "2\n");
}

// The settings file's first byte: 1 after a run that found no whole file
// (the defaults were used), 0 after one that read the whole file.
TEST_F(TgsmsProcess, SettingsMarkerFollowsWhatTheRunRead) {
    const std::vector<std::string> run = {"run", "--none", "--until-idle", "--settings",
                                          dir.file("t.cfg")};
    ASSERT_EQ(sms(run), 0);
    ASSERT_EQ(bytes("t.cfg").size(), 112u);
    EXPECT_EQ(bytes("t.cfg")[0], 1);
    ASSERT_EQ(sms(run), 0);
    EXPECT_EQ(bytes("t.cfg")[0], 0);
}

// An open port is not a gateway: "Připojeno" comes once the gateway has
// answered, a send on a silent line ends failed (three sends unanswered),
// and the gateway that starts answering is then shown connected.
// `run` is handed to tgsms-run: beside the program (a build tree) or where
// the installed layout puts it from the bin folder, with the settings that
// tgsms's own name gives (not tgsms-run.cfg); neither there is an error.
TEST_F(TgsmsProcess, RunIsHandedToTgsmsRunWithThisProgramsSettings) {
    namespace fs = std::filesystem;
    const fs::path bin = fs::path(dir.path()) / "bin";
    fs::create_directories(bin);
    fs::copy_file(kSms, bin / "tgsms");
    const std::vector<std::string> run = {(bin / "tgsms").string(), "run", "--none",
                                          "--until-idle"};
    std::string out, err;
    EXPECT_EQ(runProgram(run, dir.path(), 30000, &out, &err), 1);
    EXPECT_EQ(err, "tgsms: cannot find tgsms-run (neither " + (bin / "tgsms-run").string() +
                       " nor " + (bin / "../libexec/tg500/tgsms-run").string() + " is there)\n");

    const fs::path libexec = fs::path(dir.path()) / "libexec" / "tg500";
    fs::create_directories(libexec);
    fs::copy_file(kSms + "-run", libexec / "tgsms-run");
    // The settings path cannot be written: the message names the file used.
    fs::create_directories(bin / "tgsms.cfg");
    EXPECT_EQ(runProgram(run, dir.path(), 30000, &out, &err), 1);
    EXPECT_NE(out.find("store open: 0 sent, 0 received"), std::string::npos) << out;
    EXPECT_EQ(err, "tgsms: cannot write the settings file " + (bin / "tgsms.cfg").string() +
                       ": Is a directory\n");
}

TEST_F(TgsmsProcess, RunSaysConnectedOnlyOnceTheGatewayAnswers) {
    tgtest::SimProcess sim;
    ASSERT_TRUE(sim.start()) << sim.error();
    ASSERT_TRUE(sim.command("drop-reply 1"));
    EXPECT_EQ(sms({"queue", "111", "Ahoj"}), 0);
    ChildProcess run;
    ASSERT_TRUE(run.start(
        {kSms, "run", "--direct", sim.slavePath(), "--settings", dir.file("t.cfg")}, dir.path()));
    ASSERT_TRUE(run.waitForLine("finished 0 TX_FAILED", 30000)) << run.outText() << run.errText();
    EXPECT_EQ(run.outText().find("Připojeno"), std::string::npos) << run.outText();
    ASSERT_TRUE(sim.command("drop-reply off"));
    ASSERT_TRUE(run.waitForLine("Připojeno na " + sim.slavePath(), 15000)) << run.outText();
    run.signal(SIGTERM);
    EXPECT_EQ(run.wait(20000), 0);
}

TEST_F(TgsmsProcess, RunOnTheGatewayDirectly) {
    tgtest::SimProcess sim;
    ASSERT_TRUE(sim.start()) << sim.error();
    EXPECT_EQ(sms({"queue", "111;222", "Ahoj"}), 0);
    ASSERT_TRUE(sim.command("sms --time 240105090703 +420777000111 Příliš"));
    std::string out, err;
    EXPECT_EQ(
        sms({"run", "--direct", sim.slavePath(), "--until-idle", "--settings", dir.file("t.cfg")},
            &out, &err, 120000),
        0)
        << out << err;
    EXPECT_NE(out.find("Připojeno na " + sim.slavePath()), std::string::npos) << out;
    EXPECT_NE(out.find("finished 0 TX_SENT"), std::string::npos) << out;
    EXPECT_NE(list("received").find("+420777000111\tPříliš"), std::string::npos);
    EXPECT_EQ(bytes("t.cfg").size(), 112u);

    // A run to the end whose messages failed is a failed run.
    ASSERT_TRUE(sim.command("status 0")); // never sent: three sends, then failed
    EXPECT_EQ(sms({"queue", "333", "x"}), 0);
    EXPECT_EQ(
        sms({"run", "--direct", sim.slavePath(), "--until-idle", "--settings", dir.file("t.cfg")},
            &out, &err, 120000),
        1)
        << out << err;
    EXPECT_NE(out.find("finished 1 TX_FAILED"), std::string::npos) << out;
    EXPECT_EQ(err, "tgsms: 1 message failed\n");
    ASSERT_TRUE(sim.command("status 3"));

    // A port that cannot be opened: exit status 1.
    EXPECT_EQ(sms({"run", "--direct", dir.file("no-such-tty"), "--settings", dir.file("t.cfg")},
                  nullptr, &err),
              1);
    EXPECT_NE(err.find("cannot open"), std::string::npos) << err;
}

// The gateway's line goes away during a send (the simulator killed: its
// pseudo-terminal vanishes) and comes back on the same name: the run says so
// on stderr, reopens the port and sends the message then. A line that stays
// away ends an --until-idle run with status 3.
TEST_F(TgsmsProcess, RunOnTheGatewayDirectlySurvivesALostLine) {
    const std::string link = dir.file("ttyGATEWAY");
    tgtest::SimProcess::Options o;
    o.link = link;
    auto first = std::make_unique<tgtest::SimProcess>();
    ASSERT_TRUE(first->start(o)) << first->error();
    // The gateway never answers: the send stays in progress.
    ASSERT_TRUE(first->command("drop-reply 1"));
    EXPECT_EQ(sms({"queue", "111", "Ahoj"}), 0);
    ChildProcess run;
    ASSERT_TRUE(run.start({kSms, "run", "--direct", link, "--until-idle", "--link-timeout", "60",
                           "--settings", dir.file("t.cfg")},
                          dir.path()));
    size_t at = 0;
    ASSERT_TRUE(run.waitForLine("sending 0 to 111", 20000, nullptr, 0, &at)) << run.errText();
    // Gone as a pulled adapter's device is: a killed simulator leaves its
    // link, whose pseudo-terminal number another test may be given next.
    ASSERT_EQ(::kill(first->pid(), SIGKILL), 0);
    ::unlink(link.c_str());
    ASSERT_TRUE(run.waitForLine("Rozpojeno", 20000, nullptr, at, &at)) << run.errText();
    // stderr is read apart from stdout: its line may come a moment later.
    EXPECT_TRUE(tgtest::waitUntil([&] {
        return run.errText().find("tgsms: lost the link on " + link + ": ") != std::string::npos;
    })) << run.errText();
    first.reset();

    tgtest::SimProcess second;
    ASSERT_TRUE(second.start(o)) << second.error();
    ASSERT_TRUE(run.waitForLine("Připojeno na " + link, 20000, nullptr, at, &at)) << run.errText();
    ASSERT_TRUE(run.waitForLine("finished 0 TX_SENT", 60000, nullptr, at))
        << run.outText() << run.errText();
    EXPECT_EQ(run.wait(60000), 0) << run.outText() << run.errText();
    EXPECT_NE(run.errText().find("tgsms: the link on " + link + " is back"), std::string::npos)
        << run.errText();
    std::vector<std::string> taken;
    ASSERT_TRUE(second.command("taken", &taken));
    ASSERT_EQ(taken.size(), 1u);
    EXPECT_NE(taken[0].find("111 Ahoj"), std::string::npos) << taken[0];
    EXPECT_NE(list("sent").find("TX_SENT"), std::string::npos);

    // Away for good.
    ASSERT_TRUE(second.command("drop-reply 1"));
    EXPECT_EQ(sms({"queue", "222", "Nazdar"}), 0);
    ChildProcess again;
    ASSERT_TRUE(again.start({kSms, "run", "--direct", link, "--until-idle", "--link-timeout", "3",
                             "--settings", dir.file("t.cfg")},
                            dir.path()));
    ASSERT_TRUE(again.waitForLine("sending 1 to 222", 20000)) << again.errText();
    ASSERT_EQ(::kill(second.pid(), SIGKILL), 0);
    ::unlink(link.c_str());
    EXPECT_EQ(again.wait(30000), 3) << again.outText() << again.errText();
    EXPECT_NE(again.errText().find("did not come back within 3 s"), std::string::npos)
        << again.errText();
}

// Through the real centre on the simulator, by a host name as users type it
// and over IPv6 (the centre listens dual-stack; with every client permitted
// as reader the administrator over ::1 may drain it): the SMS the centre
// archived is received and the archive drained, the queued one sent.
TEST_F(TgsmsProcess, RunThroughTheCentre) {
    struct Case {
        const char* client;  // tgclient --host
        const char* network; // tgsms run --network, before ":PORT"
        const char* reader;  // the centre's reader setting ("" its default)
        const char* peer;    // how the centre's log names the administrator
    };
    const Case cases[] = {{"127.0.0.1", "localhost", "", "127.0.0.1"},
                          {"::1", "[::1]", "0.0.0.0", "::1"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.network);
        if (std::string(c.client) == "::1" && !tgtest::ipv6LoopbackUsable()) {
            std::printf("IPv6 case skipped: %s\n", tgtest::kNoIpv6Loopback);
            continue;
        }
        tgtest::TempDir run;
        auto at = [&](const char* name) { return run.file(name); };
        // The administrator's stores and settings in the case's own folder.
        auto tgsms = [&](std::vector<std::string> args, std::string* out = nullptr,
                         std::string* err = nullptr) {
            args.insert(args.begin(), kSms);
            return runProgram(args, run.path(), 120000, out, err);
        };
        tgtest::SimProcess sim;
        ASSERT_TRUE(sim.start()) << sim.error();
        CENTRE_SETTINGS cs;
        defaultSettings(&cs);
        cs.changed = 1;
        cs.tcpPort = 0;
        std::snprintf(cs.comPort, sizeof cs.comPort, "%s", sim.slavePath().c_str());
        if (*c.reader != 0)
            std::snprintf(cs.readClient, sizeof cs.readClient, "%s", c.reader);
        ASSERT_TRUE(saveSettings(at("centre.cfg"), cs));
        ChildProcess centre;
        ASSERT_TRUE(centre.start({kServer, "--settings", at("centre.cfg")}, run.path()));
        std::string line;
        ASSERT_TRUE(centre.waitForLine(kListening, 20000, &line)) << centre.errText();
        std::string port =
            std::to_string(std::stoi(line.substr(line.find(kListening) + std::strlen(kListening))));
        const std::string sender = std::string("+42077700") + (*c.reader ? "0333" : "0222");
        ASSERT_TRUE(sim.command("sms --time 240105090703 " + sender + " Přes centrum"));
        // Wait until the centre has archived it.
        std::string count;
        for (int i = 0; i < 150 && count != "1\n"; ++i) {
            runProgram({kClient, "--host", c.client, "--port", port, "count"}, run.path(), 10000,
                       &count);
            if (count != "1\n")
                ::usleep(200000);
        }
        ASSERT_EQ(count, "1\n");
        const std::string number = *c.reader ? "334" : "333";
        EXPECT_EQ(tgsms({"queue", number, "Přes síť"}), 0);
        std::string out, err;
        EXPECT_EQ(tgsms({"run", "--network", std::string(c.network) + ":" + port, "--until-idle",
                         "--settings", at("t.cfg")},
                        &out, &err),
                  0)
            << out << err;
        EXPECT_NE(out.find("finished 0 TX_SENT"), std::string::npos) << out;
        std::string received;
        EXPECT_EQ(tgsms({"list", "received"}, &received), 0);
        EXPECT_NE(received.find(sender + "\tPřes centrum"), std::string::npos) << received;
        std::vector<std::string> taken;
        ASSERT_TRUE(sim.command("taken", &taken));
        bool found = false;
        for (const auto& t : taken)
            found = found || t.find(number + " Přes síť") != std::string::npos;
        EXPECT_TRUE(found);
        EXPECT_EQ(runProgram({kClient, "--host", c.client, "--port", port, "count"}, run.path(),
                             10000, &count),
                  0);
        EXPECT_EQ(count, "0\n"); // the archive was drained
        centre.signal(SIGTERM);
        EXPECT_EQ(centre.wait(20000), 0);
        EXPECT_NE(centre.outText().find(std::string("Klient připojen : ") + c.peer + ", "),
                  std::string::npos)
            << centre.outText();
    }
}

// Endless input: a pipe the test keeps feeding. tgsms load ends with a
// message (refused, or one record read) having taken no more than a record
// can reach plus what the pipe buffers; before, an endless stream of line
// ends was read for ever.
TEST_F(TgsmsProcess, LoadOfAnEndlessStreamIsBounded) {
    // The reader's end goes away under the feeder: EPIPE, not a signal.
    struct sigaction ignore {
    }, old{};
    ignore.sa_handler = SIG_IGN;
    ASSERT_EQ(::sigaction(SIGPIPE, &ignore, &old), 0);
    for (const char* feed : {"\r\n", "x"}) {
        SCOPED_TRACE(feed);
        const std::string fifo = dir.file("endless.txt");
        ::unlink(fifo.c_str());
        ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
        std::atomic<bool> stop{false};
        std::atomic<uint64_t> written{0};
        std::thread feeder([&] {
            // Non-blocking: no reader may ever come (a program that refuses
            // the file before opening it).
            int fd = -1;
            while (!stop && fd < 0) {
                fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
                if (fd < 0)
                    ::usleep(1000);
            }
            std::string bytes;
            while (bytes.size() < 4096)
                bytes += feed;
            while (!stop && fd >= 0) {
                ssize_t n = ::write(fd, bytes.data(), bytes.size());
                if (n > 0)
                    written += static_cast<uint64_t>(n);
                else if (errno == EPIPE)
                    break;
                else
                    ::usleep(1000);
            }
            if (fd >= 0)
                ::close(fd);
        });
        std::string out, err;
        const int status = sms({"load", fifo}, &out, &err, 20000);
        stop = true;
        feeder.join();
        ASSERT_NE(status, -1) << "still reading after 20 s";
        if (status != 0) {
            EXPECT_NE(err.find(fifo), std::string::npos) << err;
        }
        EXPECT_LT(written.load(), 1u << 20);
    }
    ::sigaction(SIGPIPE, &old, nullptr);
}

// A centre that refuses: tgsms keeps trying after pauses and still ends at
// once on a stop signal, writing its settings; SIGINT gives exit status 130.
TEST_F(TgsmsProcess, RefusedCentreIsRetriedAndShutdownIsHonoured) {
    // A loopback port that nothing listens on: bound, then closed.
    std::string port;
    int s = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(s, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    socklen_t len = sizeof a;
    ASSERT_EQ(::getsockname(s, reinterpret_cast<sockaddr*>(&a), &len), 0);
    port = std::to_string(ntohs(a.sin_port));
    ::close(s);
    const struct {
        int signal;
        int status;
    } cases[] = {{SIGTERM, 0}, {SIGINT, 130}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.signal);
        ChildProcess run;
        ASSERT_TRUE(run.start(
            {kSms, "run", "--network", "127.0.0.1:" + port, "--settings", dir.file("t.cfg")},
            dir.path()));
        ASSERT_TRUE(run.waitForLine("Rozpojeno", 20000)) << run.errText();
        ::usleep(500000);
        auto start = std::chrono::steady_clock::now();
        run.signal(c.signal);
        EXPECT_EQ(run.wait(20000), c.status) << run.errText();
        // The first pause has more than 4 s to go.
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(4));
        EXPECT_NE(run.outText().find("store closing"), std::string::npos) << run.outText();
        EXPECT_EQ(bytes("t.cfg").size(), 112u);
    }
    // --until-idle: the centre that stays away for --link-timeout ends the run
    // with status 3, naming the centre and the reason, said once.
    std::string out, err;
    EXPECT_EQ(sms({"run", "--network", "localhost:" + port, "--until-idle", "--link-timeout", "3",
                   "--settings", dir.file("t.cfg")},
                  &out, &err, 60000),
              3)
        << out << err;
    const std::string refused =
        "tgsms: cannot connect to the centre at localhost:" + port + ": Connection refused\n";
    EXPECT_EQ(err, refused + "tgsms: no connection to the centre at localhost:" + port +
                       " within 3 s: Connection refused\n");
}

} // namespace

// The centre killed and started again mid-run: tgsms notices the lost
// connection, connects again, and takes the SMS the gateway got meanwhile.
// Nothing can be queued meanwhile from another tgsms: run holds the store.
TEST_F(TgsmsProcess, CentreKilledAndRestartedIsReconnected) {
    tgtest::SimProcess sim;
    ASSERT_TRUE(sim.start()) << sim.error();
    // A free loopback port, so that the restarted centre listens on the same.
    int s = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(s, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    socklen_t len = sizeof a;
    ASSERT_EQ(::getsockname(s, reinterpret_cast<sockaddr*>(&a), &len), 0);
    const uint16_t port = ntohs(a.sin_port);
    ::close(s);
    CENTRE_SETTINGS cs;
    defaultSettings(&cs);
    cs.changed = 1;
    cs.tcpPort = port;
    std::snprintf(cs.comPort, sizeof cs.comPort, "%s", sim.slavePath().c_str());
    ASSERT_TRUE(saveSettings(dir.file("centre.cfg"), cs));
    auto startCentre = [&](ChildProcess& centre) {
        ASSERT_TRUE(centre.start({kServer, "--settings", dir.file("centre.cfg")}, dir.path()));
        ASSERT_TRUE(centre.waitForLine(kListening, 20000)) << centre.errText();
    };
    ChildProcess first;
    startCentre(first);
    ChildProcess run;
    ASSERT_TRUE(run.start({kSms, "run", "--network", "127.0.0.1:" + std::to_string(port),
                           "--settings", dir.file("t.cfg")},
                          dir.path()));
    ASSERT_TRUE(run.waitForLine("Připojeno", 20000)) << run.errText();
    first.signal(SIGKILL);
    first.wait(20000);
    ASSERT_TRUE(run.waitForLine("Rozpojeno", 20000)) << run.outText();
    std::string err;
    EXPECT_EQ(sms({"queue", "222", "Během výpadku"}, nullptr, &err), 1);
    EXPECT_NE(err.find("is in use by another program"), std::string::npos) << err;
    ASSERT_TRUE(sim.command("sms --time 240105090703 +420777000333 Během výpadku"));
    ChildProcess second;
    startCentre(second);
    EXPECT_TRUE(run.waitForLine("received 0 from +420777000333", 60000)) << run.outText();
    run.signal(SIGTERM);
    EXPECT_EQ(run.wait(20000), 0) << run.errText();
    second.signal(SIGTERM);
    EXPECT_EQ(second.wait(20000), 0);
}

// The centre killed and restarted, then reloaded, while tgsms sends: every
// record ends with the outcome the centre gave, and none the gateway took is
// marked failed (before, a record cut by the lost connection ended failed
// although the centre answered done and the gateway had it).
TEST_F(TgsmsProcess, RecordsSentAcrossACentreRestartAndReloadEndAsTheCentreSaid) {
    tgtest::SimProcess sim;
    ASSERT_TRUE(sim.start()) << sim.error();
    int s = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(s, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    socklen_t len = sizeof a;
    ASSERT_EQ(::getsockname(s, reinterpret_cast<sockaddr*>(&a), &len), 0);
    const uint16_t port = ntohs(a.sin_port);
    ::close(s);
    CENTRE_SETTINGS cs;
    defaultSettings(&cs);
    cs.changed = 1;
    cs.tcpPort = port;
    std::snprintf(cs.comPort, sizeof cs.comPort, "%s", sim.slavePath().c_str());
    ASSERT_TRUE(saveSettings(dir.file("centre.cfg"), cs));
    const int kRecords = 4;
    for (int i = 0; i < kRecords; ++i)
        ASSERT_EQ(sms({"queue", std::to_string(111 * (i + 1)), "Zpráva " + std::to_string(i)}), 0);
    auto startCentre = [&](ChildProcess& centre) {
        ASSERT_TRUE(centre.start({kServer, "--settings", dir.file("centre.cfg")}, dir.path()));
        ASSERT_TRUE(centre.waitForLine(kListening, 20000)) << centre.errText();
    };
    ChildProcess first;
    startCentre(first);
    ChildProcess run;
    ASSERT_TRUE(run.start({kSms, "run", "--network", "127.0.0.1:" + std::to_string(port),
                           "--until-idle", "--settings", dir.file("t.cfg")},
                          dir.path()));
    // Killed while the first record goes out.
    ASSERT_TRUE(run.waitForLine("sending 0", 30000)) << run.outText() << run.errText();
    first.signal(SIGKILL);
    first.wait(20000);
    ChildProcess second;
    startCentre(second);
    // Reloaded, settings unchanged, while a later one goes out.
    ASSERT_TRUE(run.waitForLine("sending 2", 60000)) << run.outText() << run.errText();
    second.signal(SIGHUP);
    EXPECT_EQ(run.wait(120000), 0) << run.outText() << run.errText();
    std::vector<std::string> taken;
    ASSERT_TRUE(sim.command("taken", &taken));
    const std::string listing = list("sent");
    for (int i = 0; i < kRecords; ++i) {
        SCOPED_TRACE(i);
        const std::string number = std::to_string(111 * (i + 1));
        bool delivered = false;
        for (const auto& t : taken)
            delivered =
                delivered || t.find(number + " Zpráva " + std::to_string(i)) != std::string::npos;
        EXPECT_TRUE(delivered);
        // The simulated gateway takes every SMS: the centre answers done.
        EXPECT_NE(listing.find(std::to_string(i) + "\tTX_SENT"), std::string::npos) << listing;
        EXPECT_NE(run.outText().find("finished " + std::to_string(i) + " TX_SENT"),
                  std::string::npos)
            << run.outText();
    }
    second.signal(SIGTERM);
    EXPECT_EQ(second.wait(20000), 0);
}
