#include "platform/signals.h"
#include "platform/signals_state.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <mutex>
#include <pthread.h>

namespace plat {

namespace {

void controlSignals(sigset_t* set) {
    sigemptyset(set);
    sigaddset(set, SIGINT);
    sigaddset(set, SIGTERM);
    sigaddset(set, SIGHUP);
}

// Never runs while the signals are blocked; it is there so that a disposition
// of "ignore" inherited from the parent does not discard them.
extern "C" void onControlSignal(int) {}

extern "C" void* signalThread(void*) {
    sigset_t set;
    controlSignals(&set);
    for (;;) {
        int sig = 0;
        if (sigwait(&set, &sig) != 0)
            continue;
        if (sig == SIGHUP)
            signals::requestReload();
        else
            signals::requestStop(sig == SIGINT ? signals::kInterrupt : signals::kStop);
    }
    return nullptr;
}

} // namespace

bool installControlHandlers() {
    // Later calls return the first outcome; a failed installation is not retried.
    static std::once_flag once;
    static bool ok = false;
    std::call_once(once, [] {
        sigset_t set;
        controlSignals(&set);
        // Blocked first: a signal that comes now waits for the thread below.
        if (pthread_sigmask(SIG_BLOCK, &set, nullptr) != 0)
            return;
        struct sigaction sa;
        std::memset(&sa, 0, sizeof(sa));
        sa.sa_handler = onControlSignal;
        sigemptyset(&sa.sa_mask);
        sa.sa_flags = SA_RESTART;
        for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
            if (sigaction(sig, &sa, nullptr) != 0)
                return;
        }
        pthread_t thread;
        pthread_attr_t attr;
        pthread_attr_init(&attr);
        pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
        ok = pthread_create(&thread, &attr, signalThread, nullptr) == 0;
        pthread_attr_destroy(&attr);
    });
    return ok;
}

void ignoreBrokenPipe() {
    std::signal(SIGPIPE, SIG_IGN);
}

} // namespace plat
