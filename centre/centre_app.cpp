#include "centre/centre_app.h"

#include <cstdio>
#include <cstring>

#include "centre/request_handler.h"
#include "centre/texts.h"
#include "net/ipv4.h"
#include "net/msocket.h"
#include "platform/serial_port.h"
#include "platform/system.h"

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
    // The port reader reads the name whenever it opens the port again (after
    // a lost line): its own copy, changed only while the service is closed,
    // not the record a dialog writes into.
    std::memcpy(portName_, settings_.comPort, sizeof portName_);
    com_.portName = portName_;
}

CentreApp::~CentreApp() {
    shutdown();
}

void CentreApp::loadSettings(const std::string& settingsPath) {
    settingsPath_ = settingsPath;
    defaultSettings(&settings_);
    SettingsLoad found;
    const bool read = ::loadSettings(settingsPath_, &settings_, &found);
    reportSettingsLoad(found, read);
    takeServerSettings();
}

// A listening address that is not one is not widened to every address: the
// centre then listens on the loopback address only.
uint32_t CentreApp::readBindAddress() {
    const std::string address = loadBindAddress(settingsPath_);
    uint32_t bind = 0;
    if (!address.empty() && !parseIpv4(address.c_str(), address.size(), &bind)) {
        parseIpv4("127.0.0.1", 9, &bind);
        hooks_.note("bind address '" + address +
                    "' is not a dotted IPv4 address: listening on 127.0.0.1 only");
    }
    return bind;
}

void CentreApp::reportSettingsLoad(const SettingsLoad& found, bool read) {
    if (settingsPath_.empty()) {
        return;
    }
    const std::string file = "settings file " + settingsPath_;
    char values[160];
    std::snprintf(values, sizeof values, "tcp port %u, com port %s, reader %s",
                  static_cast<unsigned>(settings_.tcpPort), settings_.comPort,
                  settings_.readClient);
    if (!read) {
        hooks_.note(file + " cannot be read: " + plat::errorText(found.error) +
                    "; using the defaults: " + values);
        return;
    }
    if (found.readOnly) {
        hooks_.note(file + " cannot be written: " + plat::errorText(found.error) +
                    "; it is used read-only, changes will not be saved");
    }
    // A missing file is made with the defaults, as on every first start.
    if (!found.created && found.bytes < CENTRE_SETTINGS_SIZE) {
        hooks_.note(file + " is short (" + std::to_string(found.bytes) + " of " +
                    std::to_string(CENTRE_SETTINGS_SIZE) +
                    " bytes); the rest is taken from the defaults: " + values);
    }
}

void CentreApp::takeServerSettings() {
    server_.port = settings_.tcpPort;
    server_.bindAddressNet = readBindAddress();
    takeReader();
    std::memcpy(portName_, settings_.comPort, sizeof portName_);
    portName_[sizeof portName_ - 1] = 0;
}

void CentreApp::takeReader() {
    server_.setReaderAddress(settings_.readClient);
    uint32_t reader = 0;
    if (!parseIpv4(settings_.readClient, sizeof(settings_.readClient), &reader)) {
        hooks_.note(std::string("reader address '") + settings_.readClient +
                    "' is not a dotted IPv4 address: no client may read SMS");
    }
}

bool CentreApp::start() {
    // Without its lock the archive would be used unserialised by several
    // threads, so a missing lock counts as an archive that cannot be opened.
    archiveLock_ = archive_.createLock();
    if (!archiveLock_ || !archive_.open()) {
        hooks_.showMessage(IDS_ERR_ARCHIVE, archiveFailure());
        return false;
    }
    if (!socketsStartup()) {
        hooks_.showMessage(IDS_ERR_SOCKETS, std::string());
        return false;
    }
    openSmsService();
    startServer();
    return true;
}

void CentreApp::openSmsService() {
    // A port that is missing is said once; the reader then tries it every
    // 2 s and logs when the line is there.
    if (!smsService_.open() || com_.lineDown.load(std::memory_order_acquire) != 0) {
        hooks_.showMessage(IDS_ERR_COMPORT, portFailure());
    }
}

std::string CentreApp::archiveFailure() const {
    std::string text = SMS_ARCHIVE_NAME;
    text += ": ";
    if (!archiveLock_) {
        text.resize(text.size() - 2);
    } else if (archive_.notRegularFile()) {
        text += centreText(IDS_NOT_REGULAR_FILE);
    } else if (archive_.journalMismatch()) {
        text += centreText(IDS_JOURNAL_MISMATCH);
    } else {
        text += plat::errorText(archive_.lastError());
    }
    return text;
}

std::string CentreApp::portFailure() {
    std::string text = settings_.comPort;
    const std::string device = plat::SerialPort::systemName(settings_.comPort);
    if (!device.empty() && device != settings_.comPort) {
        text += " (" + device + ")";
    }
    return text + ": " + plat::errorText(com_.openError);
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
        hooks_.showMessage(IDS_ERR_SERVER, std::string());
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

uint32_t CentreApp::applySettings() {
    return applySettings(settings_);
}

// Only what changed is restarted, so that a reload is no outage: a new TCP
// port or listening address restarts the server (its clients with it), a new
// COM port the SMS service (the sends waiting on it end failed), a new reader
// only the rule each connection checks. A service or server that is not
// running is started again either way, as the user asked for the settings.
uint32_t CentreApp::applySettings(const CENTRE_SETTINGS& values) {
    uint32_t applied = 0;
    const uint32_t bind = readBindAddress();
    const bool serverChanged =
        (values.tcpPort & 0xFFFF) != (server_.port & 0xFFFF) || bind != server_.bindAddressNet;
    const bool lineChanged = std::strncmp(values.comPort, portName_, sizeof portName_ - 1) != 0;
    const bool readerChanged =
        std::strncmp(values.readClient, server_.readerAddress, READER_ADDRESS_SIZE - 1) != 0;
    if (serverChanged) {
        closeServer();
    }
    if (lineChanged) {
        smsService_.close();
    }
    if (&values != &settings_) {
        std::memcpy(&settings_, &values, sizeof(settings_));
    }
    if (serverChanged) {
        // The accept loop has ended: nothing else reads these.
        server_.port = settings_.tcpPort;
        server_.bindAddressNet = bind;
    }
    if (readerChanged) {
        takeReader();
        applied |= APPLIED_READER;
    }
    if (lineChanged) {
        std::memcpy(portName_, settings_.comPort, sizeof portName_);
        portName_[sizeof portName_ - 1] = 0;
    }
    if (lineChanged || smsService_.accepting.load(std::memory_order_acquire) == 0) {
        openSmsService();
        applied |= APPLIED_LINE;
    }
    if (serverChanged || (!server_.isOpen() && !server_.loopActive())) {
        startServer();
        applied |= APPLIED_SERVER;
    }
    return applied;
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
