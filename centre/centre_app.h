// The SMS centre without its windows: the objects of the program, the order in
// which they start and stop, and applying new settings. The native daemon and
// the Windows program both drive it on their main thread; what the user sees
// (message boxes or stderr, the menu state) goes through CentreHooks.
//
// Threads: every operation here runs on the program's main thread. The
// server's accept thread, the client connection threads and the serial reader
// thread only reach the program through queued notifications; clientCount is
// the one value read here that they change.
#pragma once
#include <cstdint>
#include <string>

#include "centre/centre_com.h"
#include "centre/netserver.h"
#include "centre/settings.h"
#include "centre/sms_archive.h"
#include "centre/sms_service_centre.h"
#include "serial/tgcom.h"

class CentreHooks {
public:
    // A message of the string table (ids 8 to 11; 8 is shown without owner
    // window) and what it is about: "NAME: the system's reason" (cp1250; may
    // be empty).
    virtual void showMessage(uint32_t textId, const std::string& detail) = 0;
    // The server was started (running) or stopped: the menu state.
    virtual void serverStateChanged(bool running) = 0;
    // The server could not listen on port (bind or listen failed with the
    // Windows Sockets code); it is stopped, or retrying when retrying is true.
    virtual void serverFailed(uint32_t port, uint32_t code, bool retrying) = 0;
    // Something about the settings the user should know (a file that cannot
    // be written, a short file, an address that is not one), with what is
    // used instead; cp1250.
    virtual void note(const std::string&) {}

protected:
    ~CentreHooks() = default;
};

class CentreApp {
public:
    // Wires the objects (service, archive, server) and fills the default settings.
    explicit CentreApp(CentreHooks& hooks);
    // Runs the shutdown if the program did not.
    ~CentreApp();
    CentreApp(const CentreApp&) = delete;
    CentreApp& operator=(const CentreApp&) = delete;

    // Defaults, then the settings file (empty path: no file), then the
    // server's port and permitted reader.
    void loadSettings(const std::string& settingsPath);
    // Opens the archive and the socket library, then the SMS service and the
    // server, after the program set its notify window. False when the centre
    // cannot run (IDS_ERR_ARCHIVE or IDS_ERR_SOCKETS shown); the program then
    // goes to shutdown. A COM port or server that fails to start is shown
    // (IDS_ERR_COMPORT, IDS_ERR_SERVER) and the centre carries on.
    bool start();
    // Before start: with no bind address, listen on IPv6 and IPv4 with one
    // dual-stack socket (the native daemon does; the Windows program keeps
    // to IPv4).
    void listenDualStack(bool on) { server_.dualStack = on; }

    // Menu "start": nothing while the server's socket is open; otherwise start
    // it (IDS_ERR_SERVER when its thread cannot start) and wait until it listens.
    // A server that cannot listen is reported through serverFailed and stopped
    // again, unless server().listenRetryMs lets it keep trying. Returns
    // whether the server now listens (or is still on its way to).
    bool startServer();
    // Whether the server listens now (not only has a socket).
    bool serverListening() const;
    // Menu "stop" (the question about connected clients is the program's).
    void stopServer();
    // After the settings were confirmed: take the new values, restarting only
    // what they change (the server for a new TCP port or listening address,
    // the SMS service for a new COM port; a new reader changes the rule the
    // connections check); a service or server that is not running is started
    // again. A dialog may write settings() directly before: no worker thread
    // reads the record (the port reader has its own copy of the name).
    // Returns what it did (APPLIED_*).
    uint32_t applySettings();
    // The same with values from elsewhere (a re-read settings file).
    uint32_t applySettings(const CENTRE_SETTINGS& values);
    enum : uint32_t {
        APPLIED_SERVER = 1, // the server was (re)started
        APPLIED_LINE = 2,   // the SMS service was (re)opened, or tried
        APPLIED_READER = 4, // the reader rule changed
    };

    // The threads' part of the shutdown (closing the window comes first and is
    // the program's): stops the server and the SMS service and waits for the
    // accept loop and every client connection to end. Notifications they
    // posted are still queued after it.
    void stopThreads();
    // Shutdown: stopThreads if not done, then closes the archive, the socket
    // library, the archive lock and the settings file. Runs once; later calls
    // do nothing.
    void shutdown();

    bool serverRunning();
    uint32_t clients() const;
    CENTRE_SETTINGS& settings() { return settings_; }
    const std::string& settingsPath() const { return settingsPath_; }
    TGNETSRV& server() { return server_; }
    SMSSERV_CENTRE& smsService() { return smsService_; }
    SMS_ARCHIVE& archive() { return archive_; }

    // "NAME: reason" of the archive or COM port that just failed to open.
    std::string archiveFailure() const;
    std::string portFailure();

private:
    void takeServerSettings();
    bool awaitListening();
    uint32_t readBindAddress();
    void takeReader();
    void openSmsService();
    void reportSettingsLoad(const SettingsLoad& found, bool read);
    void closeServer();
    void waitForThreads();

    CentreHooks& hooks_;
    CENTRE_SETTINGS settings_;
    std::string settingsPath_;
    SMS_ARCHIVE archive_;
    char portName_[sizeof(CENTRE_SETTINGS::comPort)] = {}; // the port reader's
    TGCOM_CENTRE com_;
    SMSSERV_CENTRE smsService_;
    TGNETSRV server_;
    bool archiveLock_ = false;
    bool threadsStopped_ = false;
    bool shutDown_ = false;
};
