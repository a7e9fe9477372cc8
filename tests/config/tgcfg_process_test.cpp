// tgcfg as a process: the file commands, bad arguments, and the gateway
// commands on the simulator's pseudo-terminal.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "config/cfgrec.h"
#include "tests/support/harness.h"
#include "tests/support/posix/child_process.h"
#include "tests/support/posix/pty_pair.h"
#include "tests/support/posix/sim_process.h"
#include "tests/support/unprivileged.h"
#include "util/version.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Runs the built tgcfg as a child process and judges it by its exit status, its two output streams
// and the files it leaves. Status 0 is success, 1 a failure at run time, 2 bad arguments, 130 an
// interrupt and 141 a reader that went away. The file tests need only a temporary directory. The
// gateway tests talk to a simulator on a pseudo-terminal, whose commands set its answers, slow
// them down or drop them, and whose frame count shows how far tgcfg got.
const std::string kTgcfg = std::string(TG_BINARY_DIR) + "/config/tgcfg/tgcfg";

// out stays empty for runs through tgcfgUnprivileged, which sends standard output to /dev/null.
struct Outcome {
    int status;
    std::string out, err;
};

// Takes args by value so that it can put the program's path in front. The program runs in dir, and
// the timeout bounds a run that would hang.
Outcome tgcfg(const tgtest::TempDir& dir, std::vector<std::string> args, int timeoutMs = 60000) {
    args.insert(args.begin(), kTgcfg);
    Outcome r{};
    r.status = tgtest::runProgram(args, dir.path(), timeoutMs, &r.out, &r.err);
    return r;
}

// tgcfg as a user whom read-only marks bind; dir must be open to others.
Outcome tgcfgUnprivileged(const tgtest::TempDir& dir, std::vector<std::string> args) {
    args.insert(args.begin(), kTgcfg);
    // Standard error goes through a file in dir, so the other user must be able to create files
    // there.
    const std::string errPath = dir.file("stderr.txt");
    Outcome r{};
    r.status = tgtest::runUnprivileged([&] {
        // Truncates, so a second run in the same directory does not show the first one's messages.
        const int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
        const int null = ::open("/dev/null", O_WRONLY);
        if (err < 0 || null < 0 || ::dup2(err, 2) < 0 || ::dup2(null, 1) < 0)
            return 126;
        // The pointers lead into the strings of args, which must not change until execv. The
        // closing null pointer marks the end of the list.
        std::vector<char*> argv;
        for (std::string& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        ::execv(argv[0], argv.data());
        // Reached only when execv fails. 126 and 127 are not statuses the tests expect from tgcfg,
        // so a failed start is not taken for its answer.
        return 127;
    });
    std::ifstream in(errPath);
    r.err.assign(std::istreambuf_iterator<char>(in), {});
    return r;
}

// Gives an empty vector for a missing file as well as for an empty one.
std::vector<uint8_t> bytesOf(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), {});
}

// Files left beside path by a replacement (its temporary files).
size_t leftovers(const std::string& path) {
    // Counts names that begin with the file's name and a dot: a.TG.tmp counts, a.TG itself does
    // not.
    size_t n = 0;
    const std::filesystem::path p(path);
    const std::string prefix = p.filename().string() + ".";
    for (const auto& e : std::filesystem::directory_iterator(p.parent_path()))
        n += e.path().filename().string().rfind(prefix, 0) == 0;
    return n;
}

// Counts newline characters, so a last line without one is not counted.
size_t lines(const std::string& text) {
    size_t n = 0;
    for (char c : text)
        n += c == '\n';
    return n;
}

} // namespace

TEST(TgcfgFiles, NewShowSetDiff) {
    tgtest::TempDir dir;
    const std::string a = dir.file("a.TG");
    ASSERT_EQ(tgcfg(dir, {"new", a}).status, 0);
    EXPECT_EQ(bytesOf(a).size(), CFGREC_SIZE);

    Outcome show = tgcfg(dir, {"show", a});
    ASSERT_EQ(show.status, 0) << show.err;
    EXPECT_EQ(lines(show.out), 90u);
    EXPECT_NE(
        show.out.find("maxDigits\tOstatní předvolby / Maximální počet číslic [ 3 - 24 ] :\t10\n"),
        std::string::npos);
    EXPECT_EQ(show.out.find("out of range"), std::string::npos);

    // Options may follow the operands; every assignment is checked before the
    // file is touched.
    const std::vector<uint8_t> before = bytesOf(a);
    // The first assignment is good and the second too long (160 characters where 159 fit). An
    // unchanged file proves that the good one was not written alone.
    Outcome refused =
        tgcfg(dir, {"set", a, "maxDigits=12", "alarmText[0]=" + std::string(160, 'x')});
    EXPECT_EQ(refused.status, 2);
    EXPECT_NE(refused.err.find("alarmText[0]"), std::string::npos) << refused.err;
    EXPECT_EQ(bytesOf(a), before);
    refused = tgcfg(dir, {"set", a, "dialWaitTime=100"});
    EXPECT_EQ(refused.status, 2);
    // The message must name the permitted range, not just refuse the value.
    EXPECT_NE(refused.err.find("10..99"), std::string::npos) << refused.err;
    EXPECT_EQ(bytesOf(a), before);

    Outcome set = tgcfg(dir, {"set", a, "maxDigits=12", "directions[2]=603", "simPin[1]=1234",
                              "alarmText[0]=Poplach\\r\\nčidlo"});
    ASSERT_EQ(set.status, 0) << set.err;
    const std::vector<uint8_t> after = bytesOf(a);
    ASSERT_EQ(after.size(), CFGREC_SIZE);
    EXPECT_EQ(after[offsetof(CFGREC, maxDigits)], 12);
    // Element 2 starts 2 * 8 = 16 bytes into directions. The string is read up to its terminator,
    // unlike the PIN below, which needs an explicit length.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&after[offsetof(CFGREC, directions) + 16])),
              "603");
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&after[4]), 4), "1234");

    const std::string b = dir.file("b.TG");
    ASSERT_EQ(tgcfg(dir, {"new", b}).status, 0);
    Outcome diff = tgcfg(dir, {"diff", a, b});
    ASSERT_EQ(diff.status, 0);
    // One line for each of the four assignments made above, as b still holds the defaults.
    EXPECT_EQ(lines(diff.out), 4u) << diff.out;
    // The value of the first file comes before that of the second.
    EXPECT_NE(diff.out.find("alarmText[0]\tAlarm 1 / Text SMS :\tPoplach\\r\\nčidlo\tAlarm 1\n"),
              std::string::npos)
        << diff.out;
    // Equal files print nothing at all.
    EXPECT_EQ(tgcfg(dir, {"diff", a, a}).out, "");

    // A long file shows its first 1914 bytes and marks what the pages would not take.
    std::vector<uint8_t> junk(4000, 0xFF);
    // The stream is a temporary, closed at the end of the statement, so tgcfg finds the complete
    // file.
    std::ofstream(dir.file("junk.TG"), std::ios::binary)
        .write(reinterpret_cast<const char*>(junk.data()), std::streamsize(junk.size()));
    show = tgcfg(dir, {"show", dir.file("junk.TG"), "--any-size"});
    ASSERT_EQ(show.status, 0);
    EXPECT_EQ(lines(show.out), 90u);
    EXPECT_NE(show.out.find("maxDigits\tOstatní předvolby / Maximální počet číslic [ 3 - 24 ] "
                            ":\t255\t(out of range: 3..24)\n"),
              std::string::npos);
}

// Any file reads as some record: one that is not 1914 bytes is refused,
// naming its size, unless --any-size says it is meant.
TEST(TgcfgFiles, FileOfAnotherSizeIsRefusedUnlessAsked) {
    tgtest::TempDir dir;
    const std::string tiny = dir.file("tiny.TG");
    // Ten bytes: v, m, a newline and seven more characters.
    std::ofstream(tiny, std::ios::binary) << "vm\n0abcdef";
    std::ofstream(dir.file("junk.TG"), std::ios::binary) << std::string(20, 'x');
    const std::vector<uint8_t> before = bytesOf(tiny);
    // Each command that reads a configuration file refuses it. The port given to write does not
    // exist, yet the message is about the file, so the size is checked before the port is opened.
    for (const std::vector<std::string>& args : {std::vector<std::string>{"show", tiny},
                                                 {"set", tiny, "maxDigits=12"},
                                                 {"diff", tiny, tiny},
                                                 {"write", "/nonexistent/tty", tiny}}) {
        SCOPED_TRACE(args[0]);
        Outcome r = tgcfg(dir, args);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, "tgcfg: " + tiny +
                             " has 10 bytes, not the 1914 of a configuration (--any-size "
                             "takes it all the same)\n");
        EXPECT_EQ(r.out, "");
    }
    EXPECT_EQ(bytesOf(tiny), before);
    // Asked for: the bytes fill the start of the record, the rest is the defaults.
    Outcome show = tgcfg(dir, {"--any-size", "show", tiny});
    ASSERT_EQ(show.status, 0) << show.err;
    // The first 4 bytes, v, m, newline and 0, fall into the first PIN. The newline is printed as
    // an escape so that the output keeps one line per element.
    EXPECT_NE(show.out.find("simPin[0]\tSIM karta 1 / PIN :\tvm\\n0\t(out of range: 4 digits or "
                            "empty)\n"),
              std::string::npos)
        << show.out;
    // set writes a whole record, so the file grows from 10 to 1914 bytes and the next show needs
    // no --any-size.
    ASSERT_EQ(tgcfg(dir, {"--any-size", "set", tiny, "simPin[0]=1234"}).status, 0);
    EXPECT_EQ(bytesOf(tiny).size(), CFGREC_SIZE);
    EXPECT_EQ(tgcfg(dir, {"show", tiny}).status, 0);
    // A PIN is 4 digits or empty; the file stays as it was.
    const std::vector<uint8_t> whole = bytesOf(tiny);
    Outcome pin = tgcfg(dir, {"set", tiny, "simPin[1]=12a4"});
    EXPECT_EQ(pin.status, 2);
    EXPECT_NE(pin.err.find("simPin[1]: '12a4' is not a PIN"), std::string::npos) << pin.err;
    EXPECT_EQ(bytesOf(tiny), whole);
    // A file that holds a bad PIN is not written to a gateway.
    Outcome write = tgcfg(dir, {"--any-size", "write", "/nonexistent/tty", dir.file("junk.TG")});
    // Status 1 and not 2: the arguments are fine, the file's content is not. The 20 x characters
    // cover both PINs, and the port is again not reached.
    EXPECT_EQ(write.status, 1);
    EXPECT_NE(write.err.find("simPin[0] holds"), std::string::npos) << write.err;
}

TEST(TgcfgFiles, BadArgumentsAndMissingFiles) {
    tgtest::TempDir dir;
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string err; // part of stderr
    };
    const std::string none = dir.file("none.TG");
    // Status 2 stands for a malformed command line and 1 for a file or port that fails. The
    // retries cases name a port but are refused for their options alone. A port name without a
    // slash, such as ttyNONE7, is looked up under /dev.
    const Case cases[] = {
        {{}, 2, "no command"},
        {{"frobnicate"}, 2, "unknown command"},
        {{"show"}, 2, "wrong number"},
        {{"show", "x", "y"}, 2, "wrong number"},
        {{"set", none}, 2, "wrong number"},
        {{"--retries", "0", "ident", "COM1"}, 2, "--retries"},
        {{"ident", "COM1", "--retries"}, 2, "--retries needs"},
        {{"--count", "2", "show", none}, 2, "--count is for signal"},
        {{"--bogus", "show", none}, 2, "unknown option"},
        {{"show", none}, 1, "tgcfg: cannot open"},
        {{"set", none, "maxDigits=5"}, 1, "tgcfg: cannot open"},
        {{"diff", none, none}, 1, "tgcfg: cannot open"},
        {{"new", dir.file("no/dir/x.TG")}, 1, "tgcfg: cannot write"},
        // A directory as FILE is refused before any port is opened.
        {{"new", dir.path()}, 1, "tgcfg: cannot write " + dir.path() + ": Is a directory"},
        {{"read", "/nonexistent/tty", dir.path()}, 1, ": Is a directory"},
        {{"show", dir.path()}, 1, ": Is a directory"},
        {{"ident", "/nonexistent/tty"}, 1, "tgcfg: cannot open /nonexistent/tty: No such file"},
        {{"signal", "ttyNONE7"}, 1, "tgcfg: cannot open /dev/ttyNONE7"},
    };
    for (const Case& c : cases) {
        std::string what;
        for (const std::string& a : c.args)
            what += a + " ";
        SCOPED_TRACE(what);
        Outcome r = tgcfg(dir, c.args);
        EXPECT_EQ(r.status, c.status);
        EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
        // Holds both ways: the usage text comes with status 2 and must be absent with status 1,
        // where it would only hide the real message.
        EXPECT_EQ(r.err.find("usage:") != std::string::npos, c.status == 2);
    }
    Outcome help = tgcfg(dir, {"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find("signal PORT"), std::string::npos);
    EXPECT_EQ(tgcfg(dir, {"--version"}).out, std::string("tgcfg ") + TG_VERSION + "\n");
}

TEST(TgcfgFiles, ReadOnlyFileIsNeitherSetNorReplaced) {
    tgtest::TempDir dir;
    const std::string a = dir.file("a.TG");
    ASSERT_EQ(tgcfg(dir, {"new", a}).status, 0);
    const std::vector<uint8_t> before = bytesOf(a);
    // A writable directory: only FILE's own mark stands in the way of the rename.
    ASSERT_TRUE(tgtest::openDirectoryToOthers(dir.path(), true));
    // Renaming over a file needs write permission on the directory, not on the file. tgcfg
    // therefore has to check the file's own mark, or the replacement would go through.
    ASSERT_TRUE(tgtest::setReadOnly(a, true));
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"set", a, "maxDigits=12"}, {"new", a}}) {
        SCOPED_TRACE(args[0]);
        const Outcome r = tgcfgUnprivileged(dir, args);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, "tgcfg: cannot write " + a + ": Permission denied\n");
        EXPECT_EQ(bytesOf(a), before);
    }
    // The mark stops writing only; show still works for the same user.
    EXPECT_EQ(tgcfgUnprivileged(dir, {"show", a}).status, 0);
    // A refused replacement must also leave no temporary file behind.
    EXPECT_EQ(leftovers(a), 0u);
}

// A link planted where the file goes or at any name beside it is never
// written through (the temporary file has a name no one can foresee, made
// exclusively); a FIFO or a device is refused at once instead of read forever.
TEST(TgcfgFiles, PlantedLinksAndFilesThatAreNotRegular) {
    tgtest::TempDir dir;
    const std::string victim = dir.file("victim"), a = dir.file("a.TG");
    { std::ofstream(victim) << "keep"; }
    // The links stand at a.TG.tgcfg-new, a.TG.tmp and a.TG.~, each leading to victim. Writing
    // through one of them would change the word kept there.
    for (const char* planted : {".tgcfg-new", ".tmp", ".~"})
        std::filesystem::create_symlink(victim, a + planted);
    Outcome r = tgcfg(dir, {"new", a});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(bytesOf(victim), std::vector<uint8_t>({'k', 'e', 'e', 'p'}));
    EXPECT_EQ(bytesOf(a).size(), CFGREC_SIZE);
    EXPECT_EQ(leftovers(a), 3u); // the planted links only

    const std::string fifo = dir.file("fifo.TG");
    // Nothing ever opens the other end, so a plain blocking open for reading would wait forever.
    // /dev/zero opens but has no end.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    for (const std::string& path : {fifo, std::string("/dev/zero")}) {
        // The shorter limit of 10 s turns a hang into a quick failure.
        r = tgcfg(dir, {"show", path}, 10000);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, "tgcfg: cannot open " + path + ": not a regular file\n");
    }
}

// Output that cannot be written fails the command; a reader that goes away
// ends it quietly with 141, the port closed.
TEST(TgcfgFiles, OutputErrors) {
    tgtest::TempDir dir;
    const std::string a = dir.file("a.TG");
    ASSERT_EQ(tgcfg(dir, {"new", a}).status, 0);
    std::string out, err;
    // Each write to /dev/full fails with "no space left". The shell takes the program as $0 and
    // the file as $1, and exec replaces the shell, so the status is tgcfg's own.
    const int status =
        tgtest::runProgram({"/bin/sh", "-c", "exec \"$0\" show \"$1\" >/dev/full", kTgcfg, a},
                           dir.path(), 60000, &out, &err);
    EXPECT_EQ(status, 1);
    EXPECT_EQ(err, "tgcfg: cannot write the output: No space left on device\n");
}

// Every test gets a simulator and a directory of its own. If the simulator does not start, the
// fatal assertion in SetUp keeps the test body from running.
class TgcfgGateway : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(sim.start()) << sim.error(); }
    tgtest::TempDir dir;
    tgtest::SimProcess sim;
};

TEST_F(TgcfgGateway, WriteReadIdentSignal) {
    // The 1 and 9 come back as version 1.09 and the rest of the line as the device type.
    ASSERT_TRUE(sim.command("ident 80 1 9 TG 500 GSM"));
    ASSERT_TRUE(sim.command("signal 27"));
    const std::string a = dir.file("a.TG"), b = dir.file("b.TG");
    ASSERT_EQ(tgcfg(dir, {"new", a}).status, 0);
    // Two values away from the defaults, so the copy read back cannot match just because the
    // simulator held a default record.
    ASSERT_EQ(tgcfg(dir, {"set", a, "maxDigits=12", "alarmText[5]=Kotelna"}).status, 0);
    Outcome w = tgcfg(dir, {"write", sim.slavePath(), a});
    ASSERT_EQ(w.status, 0) << w.err;
    EXPECT_EQ(w.err, ""); // no progress bar when stderr is not a terminal
    Outcome r = tgcfg(dir, {"read", sim.slavePath(), b});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "Typ zařízení : TG 500 GSM\nVerze SW : 1.09\n");
    // The whole record survives the way to the gateway and back, byte for byte.
    EXPECT_EQ(bytesOf(a), bytesOf(b));
    EXPECT_EQ(tgcfg(dir, {"ident", sim.slavePath()}).out, r.out);
    Outcome s = tgcfg(dir, {"signal", "--count", "2", sim.slavePath()});
    ASSERT_EQ(s.status, 0) << s.err;
    // One line per measurement; a level of 27 lights (27 - 2) / 6 = 4 bars.
    EXPECT_EQ(s.out, "27 [####..]\n27 [####..]\n");
}

TEST_F(TgcfgGateway, SilentGatewayGivesUpAndReadWritesNoFile) {
    // Every reply is lost from here on, so the read does not get past the identification, its
    // first request.
    ASSERT_TRUE(sim.command("drop-reply 1"));
    const std::string b = dir.file("b.TG");
    Outcome r = tgcfg(dir, {"read", "--retries", "2", sim.slavePath(), b});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("identification (0x30) request after 2 attempts"), std::string::npos)
        << r.err;
    // An empty vector here means that no file was made, or that nothing was put in it.
    EXPECT_TRUE(bytesOf(b).empty());
    // Each attempt was one frame; --retries 1 gives up at the first lost reply.
    EXPECT_EQ(sim.frameCount(), 2);
    ASSERT_TRUE(sim.command("clear"));
    // Only the next reply is lost, so a second attempt would have succeeded. That the command
    // still fails shows that --retries 1 means one attempt in all, not one repeat. The option
    // stands before the command this time, after it above.
    ASSERT_TRUE(sim.command("drop-reply next 1"));
    r = tgcfg(dir, {"--retries", "1", "read", sim.slavePath(), b});
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(bytesOf(b).empty());
    EXPECT_EQ(sim.frameCount(), 1);
}

TEST_F(TgcfgGateway, InterruptStopsCleanlyAndFreesThePort) {
    tgtest::ChildProcess child;
    ASSERT_TRUE(child.start({kTgcfg, "signal", sim.slavePath()}, dir.path()));
    // Waits until the display is running, so that the interrupt does not arrive during start-up.
    // Without --count, signal goes on until it is stopped.
    ASSERT_TRUE(child.waitForLine("[###...]", 20000)) << child.errText();
    child.signal(SIGINT);
    // 128 plus the number of SIGINT, 2.
    EXPECT_EQ(child.wait(10000), 130);
    EXPECT_NE(child.errText().find("interrupted"), std::string::npos);
    // The port is free again at once.
    Outcome id = tgcfg(dir, {"ident", sim.slavePath()});
    EXPECT_EQ(id.status, 0) << id.err;
}

TEST_F(TgcfgGateway, ReadIntoReadOnlyFileFailsBeforeTheTransfer) {
    const std::string b = dir.file("b.TG");
    ASSERT_EQ(tgcfg(dir, {"new", b}).status, 0);
    const std::vector<uint8_t> before = bytesOf(b);
    ASSERT_TRUE(tgtest::openDirectoryToOthers(dir.path(), true));
    ASSERT_TRUE(tgtest::setReadOnly(b, true));
    const Outcome r = tgcfgUnprivileged(dir, {"read", sim.slavePath(), b});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "tgcfg: cannot write " + b + ": Permission denied\n");
    EXPECT_EQ(bytesOf(b), before);
    // Not one request was sent: the target file is checked before the transfer, so the user does
    // not wait for data that cannot be stored.
    EXPECT_EQ(sim.frameCount(), 0);
}

TEST_F(TgcfgGateway, GatewaySilentMidReadLeavesTheFile) {
    // Slows each reply, leaving time to cut the gateway off while the transfer is still under way.
    ASSERT_TRUE(sim.command("delay 100"));
    const std::string b = dir.file("b.TG");
    std::ofstream(b) << "old";
    tgtest::ChildProcess child;
    ASSERT_TRUE(child.start({kTgcfg, "read", "--retries", "2", sim.slavePath(), b}, dir.path()));
    // By the fourth frame the identification is over and blocks are being read, which is why the
    // error below names the block request.
    ASSERT_TRUE(sim.waitUntil(
        "frames", [](const std::vector<std::string>& f) { return f.size() >= 4; }, 20000));
    ASSERT_TRUE(sim.command("drop-reply 1"));
    EXPECT_EQ(child.wait(30000), 1);
    EXPECT_NE(child.errText().find("read block (0x20) request after 2 attempts"), std::string::npos)
        << child.errText();
    // The old content survives because a read that breaks off does not replace the file.
    EXPECT_EQ(bytesOf(b), std::vector<uint8_t>({'o', 'l', 'd'}));
    EXPECT_EQ(leftovers(b), 0u);
}

TEST_F(TgcfgGateway, InterruptMidWriteAndClosedReaderFreeThePort) {
    ASSERT_TRUE(sim.command("delay 100"));
    const std::string a = dir.file("a.TG");
    ASSERT_EQ(tgcfg(dir, {"new", a}).status, 0);
    tgtest::ChildProcess child;
    ASSERT_TRUE(child.start({kTgcfg, "write", sim.slavePath(), a}, dir.path()));
    // Four frames show that the write has begun; the delay keeps it from finishing before the
    // interrupt arrives.
    ASSERT_TRUE(sim.waitUntil(
        "frames", [](const std::vector<std::string>& f) { return f.size() >= 4; }, 20000));
    child.signal(SIGINT);
    EXPECT_EQ(child.wait(10000), 130);
    EXPECT_NE(child.errText().find("tgcfg: interrupted"), std::string::npos) << child.errText();
    // Back to full speed. The identification then shows that the interrupted write left the port
    // usable.
    ASSERT_TRUE(sim.command("delay 0"));
    EXPECT_EQ(tgcfg(dir, {"ident", sim.slavePath()}).status, 0);

    // signal into a pipe whose reader leaves after one line.
    std::string out, err;
    // Needs bash for PIPESTATUS, whose first entry is the status of tgcfg and not that of head.
    // The shell's own status is echo's, hence 0. 141 is 128 plus 13, the number of SIGPIPE.
    const int status = tgtest::runProgram(
        {"/bin/bash", "-c", "\"$0\" signal \"$1\" | head -n 1; echo \"${PIPESTATUS[0]}\" >&2",
         kTgcfg, sim.slavePath()},
        dir.path(), 60000, &out, &err);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(lines(out), 1u);
    EXPECT_EQ(err, "141\n");
    Outcome id = tgcfg(dir, {"ident", sim.slavePath()});
    EXPECT_EQ(id.status, 0) << id.err;
}

// The gateway's port vanishes (the simulator killed, its pseudo-terminal
// gone) during a write, a read and the signal display: tgcfg ends promptly
// with status 1 and says the port was lost, instead of asking until its
// retries run out; a read leaves the file alone.
TEST(TgcfgLostPort, WriteReadAndSignalEndAtOnce) {
    for (const char* command : {"write", "read", "signal"}) {
        SCOPED_TRACE(command);
        tgtest::TempDir dir;
        // A new simulator for each command, since each round kills its own.
        tgtest::SimProcess sim;
        ASSERT_TRUE(sim.start()) << sim.error();
        ASSERT_TRUE(sim.command("delay 100"));
        const std::string file = dir.file("a.TG");
        ASSERT_EQ(tgcfg(dir, {"new", file}).status, 0);
        const std::vector<uint8_t> before = bytesOf(file);
        std::vector<std::string> args = {kTgcfg, command, sim.slavePath()};
        // signal takes only the port; the other two need the file as well.
        if (std::string(command) != "signal")
            args.push_back(file);
        tgtest::ChildProcess child;
        ASSERT_TRUE(child.start(args, dir.path()));
        ASSERT_TRUE(sim.waitUntil(
            "frames", [](const std::vector<std::string>& f) { return f.size() >= 3; }, 20000));
        // SIGKILL cannot be handled, so the simulator has no chance to say goodbye. The kernel
        // closes its end of the pseudo-terminal.
        ASSERT_EQ(::kill(sim.pid(), SIGKILL), 0);
        // Ten retries of 1.1 s each would take 11 s.
        EXPECT_EQ(child.wait(6000), 1) << child.errText();
        EXPECT_NE(child.errText().find("tgcfg: lost " + sim.slavePath() + ": "), std::string::npos)
            << child.errText();
        if (std::string(command) == "read") {
            EXPECT_EQ(bytesOf(file), before);
        }
    }
}

// On a terminal, write and read draw a progress bar on stderr up to 1914 bytes.
TEST_F(TgcfgGateway, ProgressBarOnATerminal) {
    const std::string a = dir.file("a.TG");
    ASSERT_EQ(tgcfg(dir, {"new", a}).status, 0);
    for (const char* command : {"write", "read"}) {
        SCOPED_TRACE(command);
        // Only standard error is put on this second terminal. The gateway's port is the
        // simulator's own one.
        tgtest::PtyPair tty;
        ASSERT_TRUE(tty.open()) << tty.error();
        std::vector<std::string> args = {kTgcfg, command, sim.slavePath(), a};
        // Built before the fork, so that the child only has to redirect its output and call execv.
        // On failure it leaves through _exit, which skips the test program's exit handlers and
        // does not flush buffers copied from the parent.
        std::vector<char*> argv;
        for (std::string& s : args)
            argv.push_back(s.data());
        argv.push_back(nullptr);
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            const int null = ::open("/dev/null", O_WRONLY);
            if (null < 0 || ::dup2(null, 1) < 0 || ::dup2(tty.slaveFd(), 2) < 0)
                ::_exit(126);
            ::execv(argv[0], argv.data());
            ::_exit(127);
        }
        int status = -1;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        // Read after the child has ended: what it drew waits in the terminal, whose slave side
        // this process still holds open.
        const std::vector<uint8_t> bytes = tty.read(65536, 500);
        const std::string bar(bytes.begin(), bytes.end());
        // The bar ends in a bare newline, so the terminal pair has to pass it on without adding a
        // carriage return.
        const std::string last = "\r[########################################] 1914/1914\n";
        // Fatal, because a shorter output would make the subtraction below wrap around and substr
        // throw.
        ASSERT_GE(bar.size(), last.size()) << bar;
        EXPECT_EQ(bar.substr(bar.size() - last.size()), last) << bar;
        // Each drawing starts with a carriage return and a bracket. If the first and the last such
        // place differ, the bar was drawn at least twice.
        EXPECT_NE(bar.find("\r["), bar.rfind("\r[")) << "more than one step";
    }
}
