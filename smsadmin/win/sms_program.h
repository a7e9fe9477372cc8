// tgsms.exe as a whole: the application object with the main window, the
// centre client, the direct link's SMS service and port, and the start-up and
// shutdown around the message loop. Tests build one in process and drive it
// step by step; WinMain calls runSmsProgram.
#pragma once
#include <windows.h>

#include <cstdint>
#include <string>

#include "net/tgnet.h"
#include "serial/sms_service_admin.h"
#include "serial/tgcom.h"
#include "smsadmin/adm_settings.h"
#include "smsadmin/smslink.h"
#include "smsadmin/win/mainwnd.h"

// A link that, each time a connection starts, first has the main window hand
// the link settings over (on the transfer thread, so the port name and the
// centre's address never change under a starting link).
class SETTLED_LINK : public SMSLINK {
public:
    SETTLED_LINK(SMSLINK& inner, MAINWND& owner) : inner_(inner), owner_(owner) {}
    bool start(plat::Event* wake) override {
        owner_.takeLinkSettings();
        return inner_.start(wake);
    }
    bool connected() override { return inner_.connected(); }
    bool active() override { return inner_.active(); }
    bool lost() override { return inner_.lost(); }
    bool keepsPendingSend() const override { return inner_.keepsPendingSend(); }
    bool answering() override { return inner_.answering(); }
    void stop() override { inner_.stop(); }
    uint32_t stopBoundMs() const override { return inner_.stopBoundMs(); }
    void wake() override { inner_.wake(); }
    LINK_HANDOVER& handover() override { return inner_.handover(); }
    HANDOVER_LOCK& linkLock() override { return inner_.linkLock(); }
    uint32_t numberCut() const override { return inner_.numberCut(); }
    uint32_t textCut() const override { return inner_.textCut(); }

private:
    SMSLINK& inner_;
    MAINWND& owner_;
};

class APP : public MWINBASE {
public:
    APP();
    ~APP();
    APP(const APP&) = delete;
    APP& operator=(const APP&) = delete;

    // Settings (path empty: none), then the main window, still hidden. False
    // when the socket library or the window cannot be had.
    bool startUp(const std::string& settingsPath);
    // Shows the window, starts the transfer thread, runs the message loop
    // with accelerator table 1 until the quit message; its exit code.
    int run();
    // Destroys the main window if it still exists, the socket library, then
    // writes the settings.
    void shutDown();

    // The settings file's values into their owners, and back.
    void applySettings(const SMS_SETTINGS& settings);
    SMS_SETTINGS collectSettings() const;

    MAINWND mainWindow;
    TGNET centreClient;
    SMSSERV_ADMIN smsLink;
    TGCOM gatewayPort;
    uint8_t settingsChanged = 1;

    DIRECT_LINK directLink;
    NETWORK_LINK networkLink;
    SETTLED_LINK settledDirect;
    SETTLED_LINK settledNetwork;
    std::string settingsPath;

private:
    bool socketsStarted_ = false;
    bool shutDown_ = false;
};

int runSmsProgram(HINSTANCE instance);
