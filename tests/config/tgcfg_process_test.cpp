// tgcfg as a process: the file commands, bad arguments, and the gateway
// commands on the simulator's pseudo-terminal.
#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "config/cfgrec.h"
#include "tests/support/posix/child_process.h"
#include "tests/support/harness.h"
#include "tests/support/posix/sim_process.h"

namespace {

const std::string kTgcfg = std::string(TG_BINARY_DIR) + "/config/tgcfg/tgcfg";

struct Outcome {
    int status;
    std::string out, err;
};

Outcome tgcfg(const tgtest::TempDir& dir, std::vector<std::string> args, int timeoutMs = 60000) {
    args.insert(args.begin(), kTgcfg);
    Outcome r{};
    r.status = tgtest::runProgram(args, dir.path(), timeoutMs, &r.out, &r.err);
    return r;
}

std::vector<uint8_t> bytesOf(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), {});
}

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
    Outcome refused =
        tgcfg(dir, {"set", a, "maxDigits=12", "alarmText[0]=" + std::string(160, 'x')});
    EXPECT_EQ(refused.status, 2);
    EXPECT_NE(refused.err.find("alarmText[0]"), std::string::npos) << refused.err;
    EXPECT_EQ(bytesOf(a), before);
    refused = tgcfg(dir, {"set", a, "dialWaitTime=100"});
    EXPECT_EQ(refused.status, 2);
    EXPECT_NE(refused.err.find("10..99"), std::string::npos) << refused.err;
    EXPECT_EQ(bytesOf(a), before);

    Outcome set = tgcfg(dir, {"set", a, "maxDigits=12", "directions[2]=603", "simPin[1]=1234",
                              "alarmText[0]=Poplach\\r\\nčidlo"});
    ASSERT_EQ(set.status, 0) << set.err;
    const std::vector<uint8_t> after = bytesOf(a);
    ASSERT_EQ(after.size(), CFGREC_SIZE);
    EXPECT_EQ(after[CFG_MAX_DIGITS], 12);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&after[CFG_DIRECTIONS + 16])), "603");
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&after[4]), 4), "1234");

    const std::string b = dir.file("b.TG");
    ASSERT_EQ(tgcfg(dir, {"new", b}).status, 0);
    Outcome diff = tgcfg(dir, {"diff", a, b});
    ASSERT_EQ(diff.status, 0);
    EXPECT_EQ(lines(diff.out), 4u) << diff.out;
    EXPECT_NE(diff.out.find("alarmText[0]\tAlarm 1 / Text SMS :\tPoplach\\r\\nčidlo\tAlarm 1\n"),
              std::string::npos)
        << diff.out;
    EXPECT_EQ(tgcfg(dir, {"diff", a, a}).out, "");

    // A long file shows its first 1914 bytes and marks what the pages would not take.
    std::vector<uint8_t> junk(4000, 0xFF);
    std::ofstream(dir.file("junk.TG"), std::ios::binary)
        .write(reinterpret_cast<const char*>(junk.data()), std::streamsize(junk.size()));
    show = tgcfg(dir, {"show", dir.file("junk.TG")});
    ASSERT_EQ(show.status, 0);
    EXPECT_EQ(lines(show.out), 90u);
    EXPECT_NE(show.out.find("maxDigits\tOstatní předvolby / Maximální počet číslic [ 3 - 24 ] "
                            ":\t255\t(out of range: 3..24)\n"),
              std::string::npos);
}

TEST(TgcfgFiles, BadArgumentsAndMissingFiles) {
    tgtest::TempDir dir;
    struct Case {
        std::vector<std::string> args;
        int status;
        const char* err; // part of stderr
    };
    const std::string none = dir.file("none.TG");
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
        EXPECT_EQ(r.err.find("usage:") != std::string::npos, c.status == 2);
    }
    Outcome help = tgcfg(dir, {"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find("signal PORT"), std::string::npos);
    EXPECT_EQ(tgcfg(dir, {"--version"}).out, "tgcfg 1.0\n");
}

class TgcfgGateway : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(sim.start()) << sim.error(); }
    tgtest::TempDir dir;
    tgtest::SimProcess sim;
};

TEST_F(TgcfgGateway, WriteReadIdentSignal) {
    ASSERT_TRUE(sim.command("ident 80 1 9 TG 500 GSM"));
    ASSERT_TRUE(sim.command("signal 27"));
    const std::string a = dir.file("a.TG"), b = dir.file("b.TG");
    ASSERT_EQ(tgcfg(dir, {"new", a}).status, 0);
    ASSERT_EQ(tgcfg(dir, {"set", a, "maxDigits=12", "alarmText[5]=Kotelna"}).status, 0);
    Outcome w = tgcfg(dir, {"write", sim.slavePath(), a});
    ASSERT_EQ(w.status, 0) << w.err;
    EXPECT_EQ(w.err, ""); // no progress bar when stderr is not a terminal
    Outcome r = tgcfg(dir, {"read", sim.slavePath(), b});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "Typ zařízení : TG 500 GSM\nVerze SW : 1.09\n");
    EXPECT_EQ(bytesOf(a), bytesOf(b));
    EXPECT_EQ(tgcfg(dir, {"ident", sim.slavePath()}).out, r.out);
    Outcome s = tgcfg(dir, {"signal", "--count", "2", sim.slavePath()});
    ASSERT_EQ(s.status, 0) << s.err;
    EXPECT_EQ(s.out, "27 [####..]\n27 [####..]\n");
}

TEST_F(TgcfgGateway, SilentGatewayGivesUpAndReadWritesNoFile) {
    ASSERT_TRUE(sim.command("drop-reply 1"));
    const std::string b = dir.file("b.TG");
    Outcome r = tgcfg(dir, {"read", "--retries", "2", sim.slavePath(), b});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("identification (0x30) request after 2 attempts"), std::string::npos)
        << r.err;
    EXPECT_TRUE(bytesOf(b).empty());
    // Each attempt was one frame; --retries 1 gives up at the first lost reply.
    EXPECT_EQ(sim.frameCount(), 2);
    ASSERT_TRUE(sim.command("clear"));
    ASSERT_TRUE(sim.command("drop-reply next 1"));
    r = tgcfg(dir, {"--retries", "1", "read", sim.slavePath(), b});
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(bytesOf(b).empty());
    EXPECT_EQ(sim.frameCount(), 1);
}

TEST_F(TgcfgGateway, InterruptStopsCleanlyAndFreesThePort) {
    tgtest::ChildProcess child;
    ASSERT_TRUE(child.start({kTgcfg, "signal", sim.slavePath()}, dir.path()));
    ASSERT_TRUE(child.waitForLine("[###...]", 20000)) << child.errText();
    child.signal(SIGINT);
    EXPECT_EQ(child.wait(10000), 130);
    EXPECT_NE(child.errText().find("interrupted"), std::string::npos);
    // The port is free again at once.
    Outcome id = tgcfg(dir, {"ident", sim.slavePath()});
    EXPECT_EQ(id.status, 0) << id.err;
}
