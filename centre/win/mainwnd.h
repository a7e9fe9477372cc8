// The centre's main window: the log of socket notifications in a list box,
// the menu that starts and stops the server and opens the dialogs, and the
// notification icon in the tray.
//
// Threads: everything here runs on the main thread. Server, client and serial
// threads reach the window only through queued notifications announced by a
// posted WM_SOCKNOTIFY; the shell posts WM_TRAYICON. clientCount, changed by
// client threads, is only read here.
#pragma once
#include <windows.h>

#include <cstdint>

#include "centre/log_text.h"
#include "ui/mwindow.h"

class CentreApp;
class SETUPDLG;
class INFODLG;

// Callback message of the notification icon.
constexpr UINT WM_TRAYICON = 0x440;
constexpr const char* CENTRE_WINDOW_CLASS = "TGCENTRUM_WINDOW";

class MAINWND : public MWINDOW {
public:
    // The application object gives the server, the SMS service and the
    // settings the window works with.
    MAINWND(SETUPDLG& setupDialog, INFODLG& infoDialog, CentreApp& app);
    ~MAINWND() { destroy(); }

    LRESULT handleMessage(const MMSG& msg) override;
    void onCreate() override;
    void onCommand(HWND control, unsigned id, unsigned code) override;
    void onDestroy() override;

    // Running: "&Zapnout" grey and "&Vypnout" enabled; stopped: the reverse.
    void setMenuState(bool running);
    // Takes every queued notification into the log (up to a kind without text).
    void drainLog();
    void clearLog();
    // One line of the program's own into the log.
    void logText(const char* line) { appendLine(line); }

    SETUPDLG& setupDialog;
    INFODLG& infoDialog;
    CentreApp& app;
    HWND logList = nullptr;
    LogLineCount logCount;

private:
    // False when the list refused the line.
    bool appendLine(const char* line);
    void addTrayIcon();
    void removeTrayIcon();
    // Asks IDS_ASK_QUIT or IDS_ASK_STOP while clients are connected; true when
    // the user goes on (or nobody is connected).
    bool confirmWithClients(unsigned questionId);

    bool trayIcon_ = false;
};
