// tgserver.exe in process with the simulated gateway on a COM port of the
// prefix (TG_WANT_SIM=1): the settings dialog moves the SMS service to that
// port, and an SMS the gateway then delivers lands in the archive.
#include <gtest/gtest.h>

#include "centre/sms_archive.h"
#include "centre/win/resource_ids.h"
#include "tests/centre/win/centre_win_support.h"
#include "tests/serial/sim_link.h"

namespace {

class WithGateway : public ProgramFixture, public testing::Test {};

} // namespace

TEST_F(WithGateway, SettingsDialogReopensTheServiceOnTheNewPort) {
    SimLink sim;
    ASSERT_TRUE(sim.start()) << sim.error();
    writeQuietSettings();
    ASSERT_TRUE(start()); // IDS_ERR_COMPORT: kNoPort, which is tried again every 2 s
    ASSERT_TRUE(pumpUntil([this] { return listeningPort() != 0; }));
    const std::string tcpPort = std::to_string(listeningPort());

    DialogAnswer answer(IDOK, [&](HWND dialog) {
        if (windowText(dialog) == ansi("TG Centrum - Nastavení")) {
            SetDlgItemTextA(dialog, IDC_COM_PORT, sim.portName().c_str());
            SetDlgItemTextA(dialog, IDC_TCP_PORT, tcpPort.c_str());
        }
        DialogAnswer::press(dialog, IDOK);
    });
    command(CMD_SETTINGS);
    ASSERT_EQ(answer.seen.size(), 1u) << answer.describe(); // no IDS_ERR_COMPORT this time
    EXPECT_STREQ(program.app.settings().comPort, sim.portName().c_str());
    EXPECT_EQ(program.app.smsService().accepting.load(), 1);
    ASSERT_TRUE(pumpUntil([this] { return listeningPort() != 0; }));

    ASSERT_TRUE(sim.command("sms --time 240105090703 +420777000111 Dobrý den"));
    ASSERT_TRUE(pumpUntil([this] { return program.app.archive().count() == 1; }, 30000));
}
