// The real tg500sim on a pseudo-terminal, with the real clock, driven through
// the control port (tests/support/posix/sim_process).
#include "serial/frame.h"
#include "tests/support/posix/sim_process.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <chrono>
#include <fstream>
#include <netinet/in.h>
#include <poll.h>
#include <sstream>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;
using Clock = std::chrono::steady_clock;

long msSince(Clock::time_point t) {
    return static_cast<long>(
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t).count());
}

// The PC's end: writes frames, reads and decodes the gateway's.
class Line {
public:
    explicit Line(const std::string& path) : fd_(tgtest::SimProcess::openLine(path)) {}
    ~Line() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    bool ok() const { return fd_ >= 0; }

    void send(const Bytes& payload) {
        uint8_t buf[frame::kMaxEncoded];
        const size_t n = frame::encode(payload.data(), payload.size(), buf);
        ASSERT_EQ(::write(fd_, buf, n), static_cast<ssize_t>(n));
    }
    // Next frame (good or bad) within timeoutMs; false on silence.
    bool receive(frame::FrameStatus* status, Bytes* payload, int timeoutMs) {
        const auto start = Clock::now();
        for (;;) {
            const long left = timeoutMs - msSince(start);
            pollfd p{fd_, POLLIN, 0};
            if (left <= 0 || ::poll(&p, 1, static_cast<int>(left)) <= 0)
                return false;
            uint8_t b;
            if (::read(fd_, &b, 1) != 1)
                return false;
            if (firstByte_ == Clock::time_point{})
                firstByte_ = Clock::now();
            if (decoder_.feed(b) == frame::Decoder::Result::Ended) {
                *status = decoder_.status();
                payload->assign(decoder_.payload(),
                                decoder_.payload() +
                                    (*status == frame::FRAME_OK ? decoder_.length() : 0));
                return true;
            }
        }
    }
    Bytes reply(int timeoutMs = 5000) {
        frame::FrameStatus s;
        Bytes p;
        if (!receive(&s, &p, timeoutMs))
            return {};
        return s == frame::FRAME_OK ? p : Bytes{0xEE};
    }
    Bytes exchange(const Bytes& payload) {
        send(payload);
        return reply();
    }
    Clock::time_point firstByte_{};

private:
    int fd_;
    frame::Decoder decoder_;
};

TEST(SimProcess, AnswersSmsAndStatusSequenceAndListsFrames) {
    tgtest::SimProcess sim;
    ASSERT_TRUE(sim.start()) << sim.error();
    ASSERT_TRUE(sim.command("status 1 1 3")) << sim.error();
    Line pc(sim.slavePath());
    ASSERT_TRUE(pc.ok());

    EXPECT_EQ(pc.exchange({0x22, '6', '0', '5', 0, 'a', 'h', 'o', 'j', 0}), (Bytes{0xA0, 0x22}));
    EXPECT_EQ(pc.exchange({0x24}), (Bytes{0xA0, 0x24, 1}));
    EXPECT_EQ(pc.exchange({0x24}), (Bytes{0xA0, 0x24, 1}));
    EXPECT_EQ(pc.exchange({0x24}), (Bytes{0xA0, 0x24, 3}));
    ASSERT_TRUE(sim.command("signal 99"));
    EXPECT_EQ(pc.exchange({0x25}), (Bytes{0xA0, 0x25, 99}));

    std::vector<std::string> lines;
    ASSERT_TRUE(sim.command("taken", &lines));
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find(" 605 ahoj"), std::string::npos) << lines[0];
    ASSERT_TRUE(sim.command("frames", &lines));
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_NE(lines[1].find(" ok 24 ; status 1"), std::string::npos) << lines[1];
    EXPECT_EQ(sim.frameCount(), 5);
    EXPECT_FALSE(sim.command("no-such-command", &lines));
    EXPECT_EQ(lines.at(0).rfind("error ", 0), 0u);
    EXPECT_TRUE(sim.stop());
}

TEST(SimProcess, RepeatsReportUntilAcknowledged) {
    tgtest::SimProcess sim;
    ASSERT_TRUE(sim.start()) << sim.error();
    Line pc(sim.slavePath());
    ASSERT_TRUE(pc.ok());
    ASSERT_TRUE(sim.command("repeat 400"));
    ASSERT_TRUE(sim.command("sms --time 240131235959 +420605 Dobrý den"));

    const Bytes first = pc.reply(5000);
    ASSERT_GE(first.size(), 9u);
    EXPECT_EQ(first[0], 0x23);
    EXPECT_EQ(std::string(first.begin() + 7, first.end()),
              std::string("+420605\0Dobr\xFD den\0", 18));
    EXPECT_EQ(pc.reply(5000), first); // not acknowledged: again
    std::vector<std::string> lines;
    ASSERT_TRUE(sim.command("outbox", &lines));
    ASSERT_EQ(lines.size(), 1u);

    pc.send({0xA0, 0x23});
    ASSERT_TRUE(sim.waitUntil("outbox", [](auto& l) { return l.empty(); })) << sim.error();
    // Reports still on the line when the acknowledge went out may arrive;
    // after them, silence.
    frame::FrameStatus s;
    Bytes p;
    while (pc.receive(&s, &p, 1200))
        EXPECT_EQ(p, first);
    ASSERT_TRUE(sim.command("state", &lines));
    EXPECT_NE(lines.at(0).find("acknowledged=1"), std::string::npos) << lines[0];
}

TEST(SimProcess, PacingAndAPauseInsideAFrameTakeRealTime) {
    tgtest::SimProcess sim;
    tgtest::SimProcess::Options o;
    o.pace = true;
    ASSERT_TRUE(sim.start(o)) << sim.error();
    Line pc(sim.slavePath());
    ASSERT_TRUE(pc.ok());

    // 128 zero bytes escaped: about 265 bytes on the wire, at least 250 ms at 960 bytes/s.
    auto t = Clock::now();
    const Bytes block = pc.exchange({0x20, 0x00, 0x06, 128}); // offset 1536: alarm texts
    EXPECT_EQ(block.size(), 130u);
    EXPECT_GE(msSince(t), 250);

    ASSERT_TRUE(sim.command("pause next 1 1500"));
    pc.firstByte_ = {};
    EXPECT_EQ(pc.exchange({0x25}).size(), 3u);
    EXPECT_GE(msSince(pc.firstByte_), 1450); // longer than the PC's 1.1 s read time-out
}

TEST(SimProcess, LinkFollowsThePtyAndNothingWaitsForAnAbsentPc) {
    char dir[] = "/tmp/tg500sim-link-XXXXXX";
    ASSERT_NE(::mkdtemp(dir), nullptr);
    const std::string link = std::string(dir) + "/com5";
    {
        tgtest::SimProcess sim;
        tgtest::SimProcess::Options o;
        o.link = link;
        ASSERT_TRUE(sim.start(o)) << sim.error();
        char target[256] = {};
        ASSERT_GT(::readlink(link.c_str(), target, sizeof target - 1), 0);
        EXPECT_EQ(sim.slavePath(), target);

        // Reports made while no PC has the port open are not piled up for it.
        ASSERT_TRUE(sim.command("repeat 100"));
        ASSERT_TRUE(sim.command("sms 1 stale"));
        ::usleep(1000 * 1000);
        {
            Line pc(link);
            ASSERT_TRUE(pc.ok());
            frame::FrameStatus s;
            Bytes p;
            ASSERT_TRUE(pc.receive(&s, &p, 5000));
            EXPECT_EQ(s, frame::FRAME_OK);
            EXPECT_EQ(p.at(0), 0x23);
            // Only the paced-out repeats, not a burst: at 100 ms intervals,
            // a few within 250 ms, and a few more a late reader finds queued;
            // the ten made while no PC held the port would come at once.
            int more = 0;
            const auto t = Clock::now();
            while (msSince(t) < 250 && pc.receive(&s, &p, 250))
                ++more;
            EXPECT_LE(more, 6);
            pc.send({0xA0, 0x23});
        }
        EXPECT_TRUE(sim.waitUntil("outbox", [](auto& l) { return l.empty(); })) << sim.error();
    }
    struct stat st;
    EXPECT_NE(::lstat(link.c_str(), &st), 0); // removed when the simulator ended
    ::rmdir(dir);
}

// CPU time (user + system) the process has used so far, in clock ticks.
long cpuTicks(pid_t pid) {
    std::ifstream f("/proc/" + std::to_string(pid) + "/stat");
    std::string stat((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    // Fields after the command name, which is in parentheses and may hold spaces.
    std::istringstream rest(stat.substr(stat.rfind(')') + 2));
    std::string field;
    long utime = -1, stime = -1;
    for (int i = 3; rest >> field; ++i) {
        if (i == 14)
            utime = std::stol(field);
        if (i == 15) {
            stime = std::stol(field);
            break;
        }
    }
    return utime < 0 || stime < 0 ? -1 : utime + stime;
}

TEST(SimProcess, WaitsWithoutSpinningWhileNoPcHoldsThePty) {
    tgtest::SimProcess sim;
    ASSERT_TRUE(sim.start()) << sim.error();
    // A pending report keeps the gateway's timers running as well.
    ASSERT_TRUE(sim.command("sms 1 waiting"));
    const long before = cpuTicks(sim.pid());
    ASSERT_GE(before, 0);
    const auto t = Clock::now();
    ::usleep(1500 * 1000); // the measured interval, not a wait for an event
    const long used = cpuTicks(sim.pid()) - before;
    const long wallTicks = msSince(t) * ::sysconf(_SC_CLK_TCK) / 1000;
    // A loop that spins takes the whole interval; an idle one almost nothing.
    EXPECT_LT(used, wallTicks / 4) << used << " of " << wallTicks << " ticks";
    ASSERT_TRUE(sim.command("outbox")); // still answering
}

// A raw control connection: sends text, shuts its side, reads to the end.
std::string exchangeAndClose(uint16_t port, const std::string& text) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        ::write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size())) {
        if (fd >= 0)
            ::close(fd);
        return "(no connection)";
    }
    ::shutdown(fd, SHUT_WR);
    std::string got;
    const auto start = Clock::now();
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        const long left = 10000 - msSince(start);
        if (left <= 0 || ::poll(&p, 1, static_cast<int>(left)) <= 0) {
            got += "(timed out)";
            break;
        }
        char buf[4096];
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n <= 0)
            break;
        got.append(buf, static_cast<size_t>(n));
    }
    ::close(fd);
    return got;
}

TEST(SimProcess, AnswersEveryCommandOfAConnectionThatEnds) {
    tgtest::SimProcess sim;
    ASSERT_TRUE(sim.start()) << sim.error();
    // The last command has no newline: the end of the connection ends it.
    EXPECT_EQ(exchangeAndClose(sim.controlPort(), "signal 7\nbogus\nsignal 9"),
              "ok\nerror unknown command 'bogus' (try help)\nok\n");
    std::vector<std::string> lines;
    ASSERT_TRUE(sim.command("state", &lines));
    ASSERT_FALSE(lines.empty());
    EXPECT_NE(lines[0].find("signal=9"), std::string::npos) << lines[0];
    // quit ends the simulator and so the connection; its "ok" still arrives.
    EXPECT_EQ(exchangeAndClose(sim.controlPort(), "quit\n"), "ok\n");
}

} // namespace
