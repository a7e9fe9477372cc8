#include "platform/notify.h"

// No service manager watches a Win32 console program: nothing to tell.
namespace plat {

void notifyReady(const std::string&) {}
void notifyStatus(const std::string&) {}
void notifyReloading() {}
void notifyStopping() {}
uint32_t watchdogIntervalMs() {
    return 0;
}
void pingWatchdog() {}

} // namespace plat
