// The notify protocol on Win32: no service manager, so nothing is sent and no
// watchdog is asked for, whatever the environment says.
#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/notify.h"

TEST(NotifyTest, Win32HasNoServiceManager) {
    _putenv("WATCHDOG_USEC=1000000");
    _putenv("NOTIFY_SOCKET=@tg500-notify-test");
    EXPECT_EQ(plat::watchdogIntervalMs(), 0u);
    plat::notifyReady("gateway connected on COM1");
    plat::notifyStatus("gateway line lost");
    plat::notifyReloading();
    plat::notifyStopping();
    plat::pingWatchdog();
    EXPECT_EQ(plat::watchdogIntervalMs(), 0u);
}
