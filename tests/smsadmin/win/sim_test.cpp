// The administrator with the simulated gateway on a COM port of the prefix
// (TG_WANT_SIM=1), real links and the real 1.1 s clock: directly on the port,
// and through a centre in the same process that also goes away and comes
// back. A message written in the edit dialog reaches the gateway part by part
// and recipient by recipient and ends as sent; an SMS the gateway receives
// appears in the received view, beeps and is marked read when selected.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "centre/centre_app.h"
#include "platform/socket.h"
#include "smsadmin/win/display.h"
#include "smsadmin/win/resource_ids.h"
#include "tests/serial/sim_link.h"
#include "tests/smsadmin/win/app_fixture.h"

namespace {

constexpr uint32_t kSendMs = 60000;

struct QuietHooks : CentreHooks {
    void showMessage(uint32_t textId, const std::string&) override { messages.push_back(textId); }
    void serverStateChanged(bool) override {}
    void serverFailed(uint32_t, uint32_t, bool) override {}
    std::vector<uint32_t> messages;
};

class AdminWithGateway : public AppFixture, public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(sim.start()) << sim.error();
        ASSERT_TRUE(start());
        window().retryFirstMs = 300; // a centre that went away is tried again soon
        window().retryMaxMs = 600;
    }

    void choose(int radio, const std::string& com, uint32_t port) {
        DialogAnswer answer(0, [&](HWND dialog) {
            ShowWindow(dialog, SW_SHOW);
            pumpMessages();
            SendMessageA(GetDlgItem(dialog, radio), BM_CLICK, 0, 0);
            SetDlgItemTextA(dialog, IDC_COM, com.c_str());
            SetDlgItemTextA(dialog, IDC_ADDRESS, "127.0.0.1");
            SetDlgItemInt(dialog, IDC_PORT, port, FALSE);
            DialogAnswer::press(dialog, IDOK);
        });
        command(CMD_SETTINGS);
    }

    // The edit dialog as a person fills it, then "Odeslat".
    void write(const char* numbers, const std::string& text) {
        DialogAnswer send(0, [&](HWND dialog) {
            SetDlgItemTextA(dialog, IDC_NUMBER, numbers);
            SetDlgItemTextA(dialog, IDC_TEXT, text.c_str());
            DialogAnswer::press(dialog, IDOK);
        });
        command(CMD_NEW);
    }

    uint8_t sentStatus(uint32_t index) {
        uint8_t status = 0xFF;
        uint8_t time[6];
        char number[512];
        char text[512];
        window().readSent(index, &status, time, number, text);
        return status;
    }

    std::vector<std::string> taken() {
        std::vector<std::string> lines;
        EXPECT_TRUE(sim.command("taken", &lines));
        // "taken INDEX MILLISECONDS RECIPIENT TEXT": the recipient and the text.
        for (std::string& line : lines) {
            for (int word = 0; word < 3; ++word) {
                line.erase(0, line.find(' ') + 1);
            }
        }
        return lines;
    }

    bool linkShown() { return statusText(1).rfind(ansi("Připojeno na "), 0) == 0; }

    // An SMS arrives at the gateway; the administrator stores it, beeps, and
    // shows it in the received view; selecting it marks it read.
    void receiveOne() {
        command(CMD_SHOW_RECEIVED);
        const uint32_t beeps = window().beeps;
        ASSERT_TRUE(sim.command("sms --time 240105090703 +420777000111 Příliš žluťoučký kůň"));
        ASSERT_TRUE(pumpUntil([this] { return rows() == 1; }, kSendMs));
        EXPECT_GT(window().beeps, beeps);
        EXPECT_EQ("+420777000111", cell(0, 0));
        EXPECT_EQ(ansi("Příliš žluťoučký kůň"), cell(0, 1));
        EXPECT_EQ("05-01-24 09:07", cell(0, 2));
        EXPECT_EQ(smsview::IMAGE_NEW, image(0));
        select({0}, 0);
        EXPECT_EQ(smsview::IMAGE_PLAIN, image(0));
    }

    SimLink sim;
};

} // namespace

TEST_F(AdminWithGateway, DirectLinkSendsPartByPartAndReceives) {
    choose(IDC_DIRECT, sim.portName(), 5010);
    ASSERT_TRUE(pumpUntil([this] { return linkShown(); }));
    EXPECT_EQ(ansi("Připojeno na ") + sim.portName(), statusText(1));

    const std::string text = std::string(161, 'a') + std::string(39, 'b');
    write("111;222", text);
    ASSERT_EQ(1, rows());
    ASSERT_TRUE(pumpUntil([this] { return sentStatus(0) == TX_SENT; }, kSendMs));
    EXPECT_EQ(smsview::IMAGE_PLAIN, image(0));
    const std::vector<std::string> lines = taken();
    ASSERT_EQ(4u, lines.size());
    const std::string part1 = std::string(161, 'a');
    const std::string part2 = std::string(39, 'b');
    EXPECT_EQ("111 " + part1, lines[0]);
    EXPECT_EQ("222 " + part1, lines[1]);
    EXPECT_EQ("111 " + part2, lines[2]);
    EXPECT_EQ("222 " + part2, lines[3]);

    receiveOne();

    // "Nepřipojovat" ends the connection.
    choose(IDC_NONE, sim.portName(), 5010);
    EXPECT_TRUE(pumpUntil([this] { return statusText(1) == "Rozpojeno"; }));
}

// An open port is not a gateway: the status bar says "Připojeno" once the
// gateway has answered.
TEST_F(AdminWithGateway, ConnectedIsShownOnlyOnceTheGatewayAnswers) {
    ASSERT_TRUE(sim.command("drop-reply 1"));
    choose(IDC_DIRECT, sim.portName(), 5010);
    EXPECT_FALSE(pumpUntil([this] { return linkShown(); }, 3500));
    EXPECT_EQ("Rozpojeno", statusText(1));
    ASSERT_TRUE(sim.command("drop-reply off"));
    EXPECT_TRUE(pumpUntil([this] { return linkShown(); }, 15000));
    choose(IDC_NONE, sim.portName(), 5010);
}

TEST_F(AdminWithGateway, NetworkLinkThroughACentreThatGoesAwayAndComesBack) {
    // The centre in the same process: the gateway's port, this machine as
    // its permitted reader, TCP port 0 (the system picks one).
    const std::string settings = dir.file("tgserver.cfg");
    {
        std::string record(1 + 4 + 32 + 64, '\0');
        std::memcpy(&record[5], sim.portName().data(), sim.portName().size());
        std::memcpy(&record[37], "127.0.0.1", 9);
        std::ofstream(settings, std::ios::binary | std::ios::trunc) << record;
    }
    QuietHooks hooks;
    auto centre = std::make_unique<CentreApp>(hooks);
    auto listening = [&centre]() -> uint16_t {
        plat::SockAddr16 local = {};
        const plat::SocketHandle s = centre->server().currentHandle();
        return s != plat::kInvalidSocket && plat::socketLocalName(s, &local)
                   ? plat::netToHost16(local.portNet)
                   : 0;
    };
    centre->loadSettings(settings);
    ASSERT_TRUE(centre->start());
    ASSERT_TRUE(pumpUntil([&] { return listening() != 0; }));
    const uint16_t port = listening();

    choose(IDC_NETWORK, "COM1", port);
    ASSERT_TRUE(pumpUntil([this] { return linkShown(); }));
    EXPECT_EQ(ansi("Připojeno na 127.0.0.1"), statusText(1));
    write("604111222", ansi("Dobrý den"));
    ASSERT_TRUE(pumpUntil([this] { return sentStatus(0) == TX_SENT; }, kSendMs));
    std::vector<std::string> lines = taken();
    ASSERT_EQ(1u, lines.size());
    EXPECT_EQ("604111222 Dobrý den", lines[0]);

    receiveOne();
    EXPECT_TRUE(pumpUntil([&] { return centre->archive().count() == 0; }, kSendMs))
        << "the administrator deletes what it stored";

    // The centre goes away: the administrator shows it and keeps what is
    // written meanwhile.
    centre->stopServer(); // closes every client connection too
    ASSERT_TRUE(pumpUntil([this] { return statusText(1) == "Rozpojeno"; }, kSendMs));
    command(CMD_SHOW_SENT);
    write("604333444", ansi("po výpadku"));
    pumpUntil([] { return false; }, 1500);
    EXPECT_EQ(TX_QUEUED, sentStatus(1));

    // It comes back on the same port: the administrator connects again and
    // sends the message.
    CENTRE_SETTINGS values = centre->settings();
    values.tcpPort = port;
    centre->applySettings(values);
    ASSERT_TRUE(pumpUntil([&] { return listening() == port; }));
    ASSERT_TRUE(pumpUntil([this] { return linkShown(); }, kSendMs));
    ASSERT_TRUE(pumpUntil([this] { return sentStatus(1) == TX_SENT; }, kSendMs));
    lines = taken();
    ASSERT_EQ(2u, lines.size());
    EXPECT_EQ("604333444 po výpadku", lines[1]);
    EXPECT_EQ(2u, window().countSent());
    EXPECT_EQ(1u, window().countReceived());

    // Both programs share this process's socket library: the
    // administrator's link ends first, then the centre, then the rest of
    // the administrator.
    choose(IDC_NONE, "COM1", port);
    ASSERT_TRUE(pumpUntil([this] { return statusText(1) == "Rozpojeno"; }));
    centre->shutdown();
    stop();
}
