// End to end with the real clock: the administrator's network client, the
// centre server, the centre form of the SMS service on a real gateway link to
// the simulated gateway, and the archive file.
#include "net/tgnet.h"
#include "serial/tgcom.h"
#include "tests/centre/server_support.h"
#include "tests/serial/sim_link.h"

using namespace servertest;

namespace {

// Builds the whole chain for each test: the client talks to the server, the server to the service,
// and the service to the simulated port. SetUp succeeds only once the client is connected, so a
// test can send at once.
class ServerE2e : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(sim.start()) << sim.error();
        dir = std::filesystem::path(TG_BINARY_DIR) / "tmp" / "server_e2e";
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
        ASSERT_TRUE(archive.createLock());
        ASSERT_TRUE(archive.open((dir / "TGCENTR.SMS").string().c_str()));
        ASSERT_TRUE(socketsStartup());
        com.portName = sim.portName().c_str();
        // The service gets its link and archive before it is opened, and the server starts after
        // that, so no client can reach a half-built service.
        service.com = &com;
        service.archive = &archive;
        ASSERT_TRUE(service.open());
        // Port 0 lets the system pick a free port. The real number is known only once the socket
        // is bound, so it is polled for below and then given to the client.
        server.port = 0;
        ASSERT_TRUE(server.start());
        plat::SockAddr16 local = {};
        ASSERT_TRUE(waitUntil([&] {
            return plat::socketLocalName(server.currentHandle(), &local) && local.portNet != 0;
        }));
        ASSERT_TRUE(ownerEvent.create(false));
        net.port = plat::netToHost16(local.portNet);
        net.ownerEvent = &ownerEvent;
        net.running = 1;
        ASSERT_TRUE(net.start());
        ASSERT_TRUE(waitUntil([&] { return net.connected.load() == 1; }));
    }
    void TearDown() override {
        net.stop();
        net.wake();
        net.ownerEvent = nullptr;
        // The worker must have ended before the members it uses are destroyed, so the wait covers
        // it as well as the connection.
        EXPECT_TRUE(waitUntil([&] { return net.connected.load() == 0 && !net.workerActive(); }));
        server.close();
        server.closeAll();
        // A connection waiting for a send outcome ends only when the service closes, so this comes
        // before the waits.
        service.close();
        EXPECT_TRUE(server.waitStopped(kLongWaitMs));
        EXPECT_TRUE(server.waitConnectionsEnded(kLongWaitMs));
        socketsCleanup();
        archive.close();
        archive.deleteLock();
        std::filesystem::remove_all(dir);
    }

    SimLink sim;
    std::filesystem::path dir;
    SMS_ARCHIVE archive;
    TGCOM com;
    SMSSERV_CENTRE service;
    TGNETSRV server{service, archive};
    TGNET net;
    plat::Event ownerEvent;
};

TEST_F(ServerE2e, SmsOutThroughTheGatewayAndInThroughTheArchive) {
    ASSERT_TRUE(sim.command("status 1 3"));
    const Bytes body = smsBody("777111222", "Dobrý den");
    ASSERT_TRUE(net.handOver(body.data(), body.size()));
    ASSERT_TRUE(waitUntil([&] { return net.txDone.load(std::memory_order_acquire) == 1; }, 60000));
    EXPECT_EQ(net.txOk.load(), 1);

    ASSERT_TRUE(sim.command("sms --time 240517123456 603555444 Ahoj"));
    ASSERT_TRUE(waitUntil([&] { return net.rxReady.load(std::memory_order_acquire) == 1; }, 60000));
    Bytes got(sizeof net.rxPayload);
    got.resize(net.takeReceived(got.data(), got.size()));
    const Bytes sender = {'6', '0', '3', '5', '5', '5', '4', '4', '4', 0, 'A', 'h', 'o', 'j', 0};
    ASSERT_GE(got.size(), 6 + sender.size());
    EXPECT_EQ(Bytes(got.begin() + 6, got.begin() + 6 + long(sender.size())), sender);
    EXPECT_EQ(archive.count(), 1u); // kept until the owner has it
    // Accepting the message is what lets the record go: the count is still 1 before this call and
    // then falls to 0.
    net.acceptReceived();
    net.wake();
    EXPECT_TRUE(waitUntil([&] { return archive.count() == 0; }));
}

} // namespace
