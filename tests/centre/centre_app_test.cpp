// The centre's start-up, settings changes and shutdown (CentreApp) in-process:
// real archive file, real loopback server, no gateway (its port does not exist).
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "centre/centre_app.h"
#include "centre/notify_kinds.h"
#include "centre/texts.h"
#include "net/centre_wire.h"
#include "net/ipv4.h"
#include "net/msocket.h"
#include "platform/message.h"
#include "platform/socket.h"
#include "platform/system.h"
#include "tests/support/harness.h"
#include "tests/support/wait.h"

namespace fs = std::filesystem;

namespace {

struct RecordingHooks : CentreHooks {
    void showMessage(uint32_t textId, const std::string& detail) override {
        messages.push_back(textId);
        details.push_back(detail);
    }
    std::vector<std::string> details;
    void serverStateChanged(bool running) override { states.push_back(running); }
    void serverFailed(uint32_t port, uint32_t code, bool retrying) override {
        failures.push_back({port, code, retrying});
    }
    struct Failure {
        uint32_t port, code;
        bool retrying;
    };
    std::vector<uint32_t> messages;
    std::vector<bool> states;
    std::vector<Failure> failures;
};

class CentreAppTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Unique across the parallel test processes (a random_device may
        // give every process the same number).
        oldCwd_ = fs::current_path();
        dir_ = fs::path(temp_.path());
        fs::current_path(dir_); // the archive lies in the working directory
        settingsPath_ = (dir_ / "centre.cfg").string();
    }
    void TearDown() override {
        fs::current_path(oldCwd_);
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }

    void writeSettings(const char* reader = "127.0.0.1", uint32_t tcpPort = 0) {
        CENTRE_SETTINGS s;
        defaultSettings(&s);
        s.changed = 1;
        s.tcpPort = tcpPort; // 0: the system picks the port
        std::strcpy(s.comPort, "tg-no-such-port");
        std::snprintf(s.readClient, sizeof(s.readClient), "%s", reader);
        ASSERT_TRUE(saveSettings(settingsPath_, s));
    }
    std::string fileBytes(const std::string& path) {
        std::ifstream f(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
    }

    // Waits for a notification of the given kind and gives its record.
    bool waitForNotify(uint32_t kind, MSOCKNOTIFY* out) {
        for (int i = 0; i < 200; ++i) {
            MSOCKNOTIFY record;
            while (fetchNotify(&record)) {
                if (record.kind == kind) {
                    *out = record;
                    return true;
                }
            }
            plat::QueuedMessage m;
            queue_.wait(&m, 100);
        }
        return false;
    }
    uint16_t listeningPort() {
        MSOCKNOTIFY record;
        if (!waitForNotify(NOTIFY_LISTENING, &record)) {
            return 0;
        }
        return plat::netToHost16(record.localAddress.portNet);
    }

    // One request on a new connection; the reply bytes.
    std::vector<uint8_t> request(uint16_t port, const std::vector<uint8_t>& bytes) {
        MSOCKET s;
        uint32_t loopback = 0;
        parseIpv4("127.0.0.1", 9, &loopback);
        if (!s.createStream() || !plat::socketConnect(s.currentHandle(), loopback, port) ||
            !s.send(bytes.data(), bytes.size())) {
            return {};
        }
        uint8_t reply[wire::MAX_REPLY];
        size_t got = 0;
        if (!s.receive(reply, sizeof(reply), &got)) {
            return {};
        }
        return {reply, reply + got};
    }

    tgtest::TempDir temp_;
    fs::path oldCwd_, dir_;
    std::string settingsPath_;
    plat::MessageQueue queue_;
    RecordingHooks hooks_;
};

const std::vector<uint8_t> kCount = {0x1C, wire::OP_READ_COUNT, 0};
const std::vector<uint8_t> kCountZero = {0x1C, wire::OP_READ_COUNT, wire::STATUS_DONE, 0, 0, 0, 0};
const std::vector<uint8_t> kSendNoGateway = {0x1C, wire::OP_SEND_SMS, 0, '1', 0, 'x', 0};

} // namespace

TEST_F(CentreAppTest, WithoutGatewayTheCentreServesAndShutsDownWithAClientConnected) {
    writeSettings();
    const std::string before = fileBytes(settingsPath_);
    CentreApp app(hooks_);
    app.loadSettings(settingsPath_);
    EXPECT_EQ(app.settings().changed, 0);
    setNotifyWindow(queue_.handle());
    ASSERT_TRUE(app.start());
    EXPECT_EQ(hooks_.messages, std::vector<uint32_t>{IDS_ERR_COMPORT});
    // The message names the port and says why (2: no such file on both systems).
    ASSERT_EQ(hooks_.details.size(), 1u);
    EXPECT_EQ(hooks_.details[0].rfind("tg-no-such-port", 0), 0u) << hooks_.details[0];
    const std::string reason = ": " + plat::errorText(2);
    EXPECT_EQ(hooks_.details[0].substr(hooks_.details[0].size() - reason.size()), reason)
        << hooks_.details[0];
    EXPECT_EQ(hooks_.states, std::vector<bool>{true});
    const uint16_t port = listeningPort();
    ASSERT_NE(port, 0);
    EXPECT_TRUE(app.serverRunning());

    EXPECT_EQ(request(port, kCount), kCountZero);
    // The SMS service is not open: a send fails at once.
    EXPECT_EQ(request(port, kSendNoGateway),
              (std::vector<uint8_t>{0x1C, wire::OP_SEND_SMS, wire::STATUS_FAILED}));

    // A client still connected at shutdown: its connection ends before the archive closes.
    MSOCKNOTIFY record;
    while (fetchNotify(&record)) {
    }
    MSOCKET idle;
    uint32_t loopback = 0;
    parseIpv4("127.0.0.1", 9, &loopback);
    ASSERT_TRUE(idle.createStream());
    ASSERT_TRUE(plat::socketConnect(idle.currentHandle(), loopback, port));
    ASSERT_TRUE(waitForNotify(NOTIFY_CLIENT_CONNECTED, &record));
    // The connection is announced before it counts itself, so wait for the count.
    EXPECT_TRUE(tgtest::waitUntil([&] { return app.clients() != 0; }));
    EXPECT_GE(app.clients(), 1u); // earlier connections may still be ending
    app.stopThreads();
    EXPECT_EQ(app.clients(), 0u);
    EXPECT_EQ(app.server().connections(), 0u);
    EXPECT_FALSE(app.server().loopActive());
    EXPECT_TRUE(waitForNotify(NOTIFY_STOPPED, &record));
    app.shutdown();
    idle.close();
    EXPECT_FALSE(app.archive().isOpen());
    EXPECT_EQ(fileBytes(settingsPath_), before); // unchanged settings are not written
}

TEST_F(CentreAppTest, ArchiveThatCannotBeOpenedStopsTheStart) {
    fs::create_directories(dir_ / "TGCENTR.SMS");
    writeSettings();
    CentreApp app(hooks_);
    app.loadSettings(settingsPath_);
    EXPECT_FALSE(app.start());
    EXPECT_EQ(hooks_.messages, std::vector<uint32_t>{IDS_ERR_ARCHIVE});
    ASSERT_EQ(hooks_.details.size(), 1u);
    EXPECT_EQ(hooks_.details[0].rfind("TGCENTR.SMS: ", 0), 0u);
    EXPECT_GT(hooks_.details[0].size(), 13u);
    EXPECT_TRUE(hooks_.states.empty());
    app.shutdown();
    app.shutdown(); // once only
}

TEST_F(CentreAppTest, ConfirmedSettingsRestartTheServerWithTheNewValues) {
    writeSettings();
    CentreApp app(hooks_);
    app.loadSettings(settingsPath_);
    setNotifyWindow(queue_.handle());
    ASSERT_TRUE(app.start());
    uint16_t port = listeningPort();
    ASSERT_NE(port, 0);
    EXPECT_EQ(request(port, kCount), kCountZero);

    // As the settings dialog's OK: another permitted reader, changed set. The
    // service whose port is missing goes on trying it by itself (told once);
    // the server goes on.
    CENTRE_SETTINGS next = app.settings();
    std::strcpy(next.readClient, "10.1.2.3");
    next.changed = 1;
    app.applySettings(next);
    EXPECT_EQ(hooks_.messages, (std::vector<uint32_t>{IDS_ERR_COMPORT}));
    EXPECT_EQ(hooks_.states, (std::vector<bool>{true}));
    EXPECT_EQ(request(port, kCount), (std::vector<uint8_t>{0x1C, 0x12, 0x12})); // not the reader
    EXPECT_STREQ(app.server().readerAddress, "10.1.2.3");

    // The menu's stop and start.
    app.stopServer();
    EXPECT_FALSE(app.serverRunning());
    EXPECT_EQ(hooks_.states.back(), false);
    ASSERT_TRUE(app.startServer());
    EXPECT_TRUE(app.startServer()); // already running: nothing
    EXPECT_EQ(hooks_.states, (std::vector<bool>{true, false, true}));
    ASSERT_NE(listeningPort(), 0);

    app.shutdown();
    CENTRE_SETTINGS saved;
    defaultSettings(&saved);
    ASSERT_TRUE(loadSettings(settingsPath_, &saved));
    EXPECT_STREQ(saved.readClient, "10.1.2.3");
    EXPECT_EQ(fileBytes(settingsPath_)[0], 1);
}

TEST_F(CentreAppTest, ClientsConnectingWhileTheServerStopsAreClosedToo) {
    writeSettings();
    CentreApp app(hooks_);
    app.loadSettings(settingsPath_);
    setNotifyWindow(queue_.handle());
    ASSERT_TRUE(app.start());
    uint32_t loopback = 0;
    parseIpv4("127.0.0.1", 9, &loopback);
    // Each round races connects against the stop; a connection the accept loop
    // starts after the stop's first sweep would otherwise stay open for ever
    // and the stop below would never return.
    for (int round = 0; round < 20; ++round) {
        const uint16_t port = listeningPort();
        ASSERT_NE(port, 0) << round;
        MSOCKET clients[4];
        for (auto& c : clients) {
            ASSERT_TRUE(c.createStream());
            plat::socketConnect(c.currentHandle(), loopback, port);
        }
        app.stopServer();
        EXPECT_FALSE(app.serverRunning());
        EXPECT_TRUE(app.server().waitConnectionsEnded(20000)) << round;
        ASSERT_TRUE(app.startServer());
    }
    app.shutdown();
}

namespace {

// A listening socket of its own on a system-chosen port of every address.
struct PortBlocker {
    plat::SocketHandle handle = plat::socketCreate(plat::SocketType::Stream);
    uint16_t port = 0;
    bool open() {
        plat::SockAddr16 local = {};
        if (!plat::socketBind(handle, 0, 0) || !plat::socketListen(handle, 5) ||
            !plat::socketLocalName(handle, &local))
            return false;
        port = plat::netToHost16(local.portNet);
        return true;
    }
    void close() { plat::socketClose(handle); }
    ~PortBlocker() { close(); }
};

} // namespace

// A server that cannot listen does not look as if it ran: the failure is told
// with its port and code, the menu shows it stopped, and a later start tries
// again and listens.
TEST_F(CentreAppTest, ServerThatCannotListenIsReportedAndShownStopped) {
    ASSERT_TRUE(socketsStartup()); // for the blocker; the centre's own start nests
    PortBlocker blocker;
    ASSERT_TRUE(blocker.open());
    writeSettings("127.0.0.1", blocker.port);
    CentreApp app(hooks_);
    app.loadSettings(settingsPath_);
    setNotifyWindow(queue_.handle());
    ASSERT_TRUE(app.start());
    ASSERT_EQ(hooks_.failures.size(), 1u);
    EXPECT_EQ(hooks_.failures[0].port, blocker.port);
    EXPECT_EQ(hooks_.failures[0].code, 10048u);
    EXPECT_FALSE(hooks_.failures[0].retrying);
    EXPECT_EQ(hooks_.states, std::vector<bool>{false});
    EXPECT_FALSE(app.serverRunning());
    EXPECT_FALSE(app.serverListening());
    EXPECT_FALSE(app.server().loopActive());

    blocker.close();
    ASSERT_TRUE(app.startServer());
    EXPECT_TRUE(app.serverListening());
    EXPECT_EQ(listeningPort(), blocker.port);
    EXPECT_EQ(hooks_.states, (std::vector<bool>{false, true}));
    app.shutdown();
    socketsCleanup();
}

// Each reload closes the connected clients from the centre's side, which
// leaves those connections in TIME_WAIT on the port; the server listens on the
// same port again every time. With retries on (the daemon after start-up), a
// port that is taken is reported once and listened on as soon as it is free.
TEST_F(CentreAppTest, RestartsWithClientsConnectedListenOnTheSamePort) {
    ASSERT_TRUE(socketsStartup());
    uint16_t fixed = 0;
    {
        PortBlocker probe;
        ASSERT_TRUE(probe.open());
        fixed = probe.port;
    }
    writeSettings("127.0.0.1", fixed);
    CentreApp app(hooks_);
    app.loadSettings(settingsPath_);
    setNotifyWindow(queue_.handle());
    ASSERT_TRUE(app.start());
    ASSERT_EQ(listeningPort(), fixed);
    uint32_t loopback = 0;
    parseIpv4("127.0.0.1", 9, &loopback);
    for (int reload = 0; reload < 3; ++reload) {
        SCOPED_TRACE(reload);
        MSOCKET client;
        ASSERT_TRUE(client.createStream());
        ASSERT_TRUE(plat::socketConnect(client.currentHandle(), loopback, fixed));
        ASSERT_TRUE(client.send(kCount.data(), kCount.size()));
        uint8_t reply[16];
        size_t got = 0;
        ASSERT_TRUE(client.receive(reply, sizeof reply, &got));
        // A restart (a reload of unchanged settings no longer restarts).
        app.stopServer();
        ASSERT_TRUE(app.startServer());
        EXPECT_TRUE(app.serverListening());
        ASSERT_EQ(listeningPort(), fixed);
    }
    EXPECT_TRUE(hooks_.failures.empty());

    app.server().listenRetryMs = 50;
    app.stopServer();
    {
        // Taken by another program meanwhile (a blocker on the same port).
        plat::SocketHandle other = plat::socketCreate(plat::SocketType::Stream);
        ASSERT_TRUE(plat::socketSetRebind(other)); // the old connections still linger
        ASSERT_TRUE(plat::socketBind(other, 0, fixed));
        ASSERT_TRUE(plat::socketListen(other, 5));
        EXPECT_FALSE(app.startServer());
        ASSERT_EQ(hooks_.failures.size(), 1u);
        EXPECT_TRUE(hooks_.failures[0].retrying);
        EXPECT_TRUE(app.server().loopActive());
        plat::sleepMs(300);
        plat::socketClose(other);
    }
    EXPECT_EQ(listeningPort(), fixed);
    EXPECT_TRUE(app.serverListening());
    EXPECT_EQ(hooks_.failures.size(), 1u) << "told once for all the tries";
    app.shutdown();
    socketsCleanup();
}

// A reload is no outage: unchanged settings restart nothing (before, the
// server refused connections for 0.5-1 s and every client was dropped); a new
// reader changes only the rule, for connections made before it too; a new COM
// port reopens only the service; a new TCP port restarts the server.
TEST_F(CentreAppTest, ReloadRestartsOnlyWhatChanged) {
    writeSettings();
    CentreApp app(hooks_);
    app.loadSettings(settingsPath_);
    setNotifyWindow(queue_.handle());
    ASSERT_TRUE(app.start());
    const uint16_t port = listeningPort();
    ASSERT_NE(port, 0);
    uint32_t loopback = 0;
    parseIpv4("127.0.0.1", 9, &loopback);
    MSOCKET client;
    ASSERT_TRUE(client.createStream());
    ASSERT_TRUE(plat::socketConnect(client.currentHandle(), loopback, port));
    auto ask = [&](const std::vector<uint8_t>& bytes) {
        uint8_t reply[wire::MAX_REPLY];
        size_t got = 0;
        if (!client.send(bytes.data(), bytes.size()) || !client.receive(reply, sizeof reply, &got))
            return std::vector<uint8_t>{};
        return std::vector<uint8_t>(reply, reply + got);
    };
    ASSERT_EQ(ask(kCount), kCountZero);
    // Connections made while the settings are applied are all taken.
    std::atomic<bool> applying{true};
    std::atomic<int> refused{0}, taken{0};
    std::thread prober([&] {
        while (applying) {
            MSOCKET probe;
            if (probe.createStream() && plat::socketConnect(probe.currentHandle(), loopback, port))
                ++taken;
            else
                ++refused;
            plat::sleepMs(1);
        }
    });
    ASSERT_TRUE(tgtest::waitUntil([&] { return taken.load() > 0; }));
    const struct {
        const char* what;
        const char* reader;
        const char* comPort;
        // IDS_ERR_COMPORT so far: a missing port is told once and retried by
        // the service itself; only a new COM port opens the service again.
        size_t portMessages;
        bool sameClient;
    } steps[] = {
        {"unchanged", "127.0.0.1", "tg-no-such-port", 1, true},
        {"reader", "10.1.2.3", "tg-no-such-port", 1, true},
        {"com port", "10.1.2.3", "tg-other-port", 2, true},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.what);
        CENTRE_SETTINGS next = app.settings();
        std::snprintf(next.readClient, sizeof next.readClient, "%s", step.reader);
        std::snprintf(next.comPort, sizeof next.comPort, "%s", step.comPort);
        next.changed = 1;
        app.applySettings(next);
        EXPECT_EQ(hooks_.messages.size(), step.portMessages);
        EXPECT_EQ(hooks_.states, (std::vector<bool>{true})); // never stopped
        // The same connection goes on, under the rule of the moment.
        const std::vector<uint8_t> notReader = {0x1C, 0x12, 0x12};
        EXPECT_EQ(ask(kCount), std::strcmp(step.reader, "127.0.0.1") == 0 ? kCountZero : notReader);
    }
    EXPECT_NE(hooks_.details.back().find("tg-other-port"), std::string::npos);
    applying = false;
    prober.join();
    EXPECT_EQ(refused.load(), 0);
    MSOCKNOTIFY record;
    while (fetchNotify(&record)) {
        EXPECT_NE(record.kind, uint32_t(NOTIFY_STOPPED));
    }

    // A new TCP port: the server moves, its clients are dropped.
    uint16_t fixed = 0;
    {
        PortBlocker probe;
        ASSERT_TRUE(probe.open());
        fixed = probe.port;
    }
    CENTRE_SETTINGS next = app.settings();
    next.tcpPort = fixed;
    app.applySettings(next);
    EXPECT_EQ(hooks_.states, (std::vector<bool>{true, true}));
    EXPECT_EQ(listeningPort(), fixed);
    EXPECT_TRUE(ask(kCount).empty());
    app.shutdown();
}
