#include "centre/centre_app.h"

#include <cstring>

#include "centre/texts.h"
#include "net/msocket.h"

namespace {

constexpr uint32_t kWaitStepMs = 1000;
// Binding and listening take a moment; a loop that takes longer is left to
// report through the log.
constexpr uint32_t kListenWaitMs = 10000;
constexpr uint32_t kCloseRetryMs = 20;

} // namespace

CentreApp::CentreApp(CentreHooks& hooks) : hooks_(hooks), server_(smsService_, archive_) {
    smsService_.com = &com_;
    smsService_.archive = &archive_;
    defaultSettings(&settings_);
    com_.portName = settings_.comPort;
}

CentreApp::~CentreApp() {
    shutdown();
}

void CentreApp::loadSettings(const std::string& settingsPath) {
    settingsPath_ = settingsPath;
    defaultSettings(&settings_);
    ::loadSettings(settingsPath_, &settings_);
    takeServerSettings();
}

void CentreApp::takeServerSettings() {
    server_.port = settings_.tcpPort;
    server_.setReaderAddress(settings_.readClient);
}

bool CentreApp::start() {
    // Without its lock the archive would be used unserialised by several
    // threads, so a missing lock counts as an archive that cannot be opened.
    archiveLock_ = archive_.createLock();
    if (!archiveLock_ || !archive_.open()) {
        hooks_.showMessage(IDS_ERR_ARCHIVE);
        return false;
    }
    if (!socketsStartup()) {
        hooks_.showMessage(IDS_ERR_SOCKETS);
        return false;
    }
    if (!smsService_.open()) {
        hooks_.showMessage(IDS_ERR_COMPORT);
    }
    startServer();
    return true;
}

bool CentreApp::serverRunning() {
    return server_.isOpen();
}

uint32_t CentreApp::clients() const {
    return server_.clients();
}

bool CentreApp::startServer() {
    if (server_.isOpen()) {
        return true;
    }
    if (server_.loopActive()) {
        return true; // started, its socket not made yet
    }
    if (!server_.start()) {
        hooks_.serverStateChanged(false);
        hooks_.showMessage(IDS_ERR_SERVER);
        return false;
    }
    return awaitListening();
}

bool CentreApp::serverListening() const {
    return server_.listenState() == MSOCKSRV::LISTEN_UP;
}

// A server that cannot listen must not look as if it ran: it is reported
// with its port and the system's reason and shown stopped, so that a new
// start tries again with a new socket.
bool CentreApp::awaitListening() {
    const MSOCKSRV::ListenState state = server_.waitListenOutcome(kListenWaitMs);
    if (state == MSOCKSRV::LISTEN_UP || state == MSOCKSRV::LISTEN_STARTING) {
        hooks_.serverStateChanged(true);
        return true;
    }
    const bool retrying = server_.listenRetryMs != 0 && server_.loopActive();
    hooks_.serverFailed(server_.port & 0xFFFF, server_.listenError(), retrying);
    if (!retrying) {
        closeServer();
    }
    hooks_.serverStateChanged(false);
    return false;
}

void CentreApp::stopServer() {
    if (server_.isOpen()) {
        closeServer();
        hooks_.serverStateChanged(false);
    }
}

// Stopping the server. A loop started just before may not have made its socket
// yet, so close() finds nothing to close and the loop would then listen on: the
// close is repeated until the loop has ended. A connection accepted just before
// close() is started and listed by the loop after the first closeAll; the last
// one, once the loop has ended, closes it too, so no client outlives a stopped
// server.
void CentreApp::closeServer() {
    do {
        server_.close();
        server_.closeAll();
    } while (!server_.waitStopped(kCloseRetryMs));
    server_.closeAll();
}

// Re-checks until every connection has ended: giving up would let one touch
// what the caller is about to change or close. They end soon: their sockets
// are closed and the SMS service, closed before this, has reported every
// waiting send.
void CentreApp::waitForThreads() {
    while (!server_.waitConnectionsEnded(kWaitStepMs)) {
    }
}

void CentreApp::applySettings() {
    applySettings(settings_);
}

void CentreApp::applySettings(const CENTRE_SETTINGS& values) {
    closeServer();
    smsService_.close();
    // The reader address and the port may change only while no connection can
    // read them and no accept loop runs.
    waitForThreads();
    if (&values != &settings_) {
        std::memcpy(&settings_, &values, sizeof(settings_));
    }
    takeServerSettings();
    if (!smsService_.open()) {
        hooks_.showMessage(IDS_ERR_COMPORT);
    }
    startServer();
}

void CentreApp::stopThreads() {
    if (threadsStopped_) {
        return;
    }
    threadsStopped_ = true;
    closeServer();
    smsService_.close();
    waitForThreads();
}

void CentreApp::shutdown() {
    if (shutDown_) {
        return;
    }
    shutDown_ = true;
    stopThreads();
    archive_.close();
    socketsCleanup();
    if (archiveLock_) {
        archive_.deleteLock();
        archiveLock_ = false;
    }
    saveSettings(settingsPath_, settings_);
}
