// tgserver.exe as a whole: the application object, its windows and dialogs,
// and the start-up and shutdown around the message loop. Tests build one in
// process and drive it step by step; WinMain calls runCentreProgram.
#pragma once
#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

#include "centre/centre_app.h"
#include "centre/win/infodlg.h"
#include "centre/win/mainwnd.h"
#include "centre/win/setupdlg.h"

class CENTRE_PROGRAM : private CentreHooks {
public:
    CENTRE_PROGRAM();
    ~CENTRE_PROGRAM();
    CENTRE_PROGRAM(const CENTRE_PROGRAM&) = delete;
    CENTRE_PROGRAM& operator=(const CENTRE_PROGRAM&) = delete;

    // Start-up up to the message loop (ui::instance must be set):
    // createWindows, then startCentre. settingsPath empty: no settings
    // file. False when the program cannot run (no main window, archive or
    // socket library); shutDown follows.
    bool startUp(const std::string& settingsPath);
    // Settings, then the main window, still hidden.
    bool createWindows(const std::string& settingsPath);
    // Archive, socket library, SMS service, server.
    bool startCentre();
    // Shows the main window and runs the message loop until the quit message;
    // returns its exit code.
    int run(int showCode);
    // Destroys the main window if it still exists, then the centre's shutdown.
    void shutDown();

    CentreApp app;
    SETUPDLG setupDialog;
    INFODLG infoDialog;
    MAINWND mainWindow;

private:
    void showMessage(uint32_t textId, const std::string& detail) override;
    void serverStateChanged(bool running) override;
    void serverFailed(uint32_t port, uint32_t code, bool retrying) override;
    // Into the log; what comes before the log window exists waits for it.
    void note(const std::string& text) override;

    std::vector<std::string> pendingNotes_;
};

// The whole program: start-up, message loop, shutdown. Returns the exit code.
int runCentreProgram(HINSTANCE instance, int showCode, const std::string& settingsPath);
