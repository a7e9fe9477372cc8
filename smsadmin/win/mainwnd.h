// The administrator's main window: menu, toolbar with the banner naming the
// shown store, the owner-data list of the sent or the received store, and the
// status bar with the message count and the connection state. It runs every
// command and reacts to the transfer thread's notifications (WM_USER).
//
// Threads: everything here runs on the user-interface thread, except
// takeLinkSettings, which the transfer thread calls when it starts a
// connection. The settings dialog writes the link's settings into `pending`
// under settingsLock; the transfer thread copies them from there into the
// port name the TGCOM uses and into the TGNET, so a link never reads a
// half-written name or address.
#pragma once
#include <windows.h>

#include <commctrl.h>

#include <cstdint>
#include <functional>
#include <string>

#include "platform/sync.h"
#include "smsadmin/smscache.h"
#include "smsadmin/win/aboutdlg.h"
#include "smsadmin/win/bmpwnd.h"
#include "smsadmin/win/editdlg.h"
#include "smsadmin/win/setupdlg.h"
#include "ui/mimagelist.h"
#include "ui/mlistview.h"
#include "ui/mstatus.h"
#include "ui/mtoolbar.h"
#include "util/stamp.h"

constexpr const char* SMS_WINDOW_CLASS = "TGSMS_WND";

// What the settings dialog edits of the links.
struct LINK_SETTINGS {
    uint8_t connectionMode = 0;
    char comPortName[10] = "COM1";
    char hostAddress[64] = "127.0.0.1";
    uint32_t port = 5010;
};

// One record as the list shows it.
struct SHOWN_ROW {
    uint8_t status = 0;
    uint8_t time[6] = {};
    char number[SMS_STRING_SIZE] = {};
    char text[SMS_STRING_SIZE] = {};
};

class MAINWND : public MWINDOW, public SMSCACHE {
public:
    MAINWND();
    ~MAINWND();

    LRESULT handleMessage(const MMSG& msg) override;
    void fillClass(WNDCLASSEXA& record) override;
    void onCreate() override;
    void onCommand(HWND control, unsigned id, unsigned code) override;
    void onDestroy() override;

    // After creation: the notification target, the transfer thread, showing.
    void started();
    void showView(bool sent);
    void updateCount();
    void updateLinkText();
    // Another program holds the store folder (SN_IN_USE): a message box says so.
    void tellStoreInUse();
    // The store could not be opened or written (SN_STORE_FAILED): the file and why.
    void tellStoreFailed();

    // The settings dialog's OK: the new values for the next connection, then
    // a restart request.
    void changeLinkSettings(const LINK_SETTINGS& link);
    // Transfer thread, at the start of each connection.
    void takeLinkSettings();
    // The settings as the user interface last set them (UI thread).
    const LINK_SETTINGS& linkSettings() const { return shown_; }
    // Start-up only, before any thread: the loaded values everywhere.
    void initLinkSettings(const LINK_SETTINGS& link);

    // Commands 100, 101, 51682.
    void loadMessage();
    void saveMessages();
    void exportMessages();

    // Asks for a file name (open or save dialog); false when cancelled.
    // Tests replace it.
    bool (*askFileName)(HWND owner, bool save, char* name, size_t size) = nullptr;
    // Opens a document with the shell (the help page). Tests replace it.
    bool (*openDocument)(HWND owner, const char* path) = nullptr;

    int32_t formattedIndex = -1;
    SHOWN_ROW formattedRow;
    char dateText[STAMP_TEXT_SIZE] = {};
    char editNumber[SMS_STRING_SIZE] = {};
    char editText[SMS_STRING_SIZE] = {};
    char startDirectory[256] = {};
    uint8_t helpUsed = 0;
    uint32_t recordCount = 0;
    int32_t showCommand = SW_SHOW;
    int32_t columnWidths[3] = {120, 160, 100};
    HMENU menu = nullptr;
    BMPWND banner;
    MIMAGELIST imageList;
    MTOOLBAR toolbar;
    MSTATUS status;
    MLISTVIEW list;
    ABOUTDLG aboutDialog;
    SETUPDLG setupDialog;
    EDITDLG editDialog;

    // The port name the direct link opens (TGCOM's portName points here);
    // written by the transfer thread only, once threads run.
    char activePortName[10] = "COM1";
    TGNET* centreClient = nullptr;
    // Default beeps sounded (notifications), for tests.
    uint32_t beeps = 0;

private:
    void layout();
    void createToolbar();
    void createList();
    LRESULT onNotify(const MMSG& msg, const NMHDR* header);
    void displayInfo(NMLVDISPINFOA* info);
    void selectionChanged();
    void transferNotice(WPARAM code, LPARAM value);
    void beep();
    // Edit dialog on editNumber/editText; on 1 a new queued record.
    void runEditDialog();
    void deleteSelected();
    void deleteAll();
    void openHelp();
    void restoreDirectory();
    bool readRow(int row, uint8_t* statusOut, uint8_t* timeOut);
    // Save and Export: a focused row to start from, then the file name.
    void tellDeleteFailed();
    bool chooseOutput(char* name, size_t size);
    // Creates the file and writes line(time) of each selected row in list
    // order (editNumber and editText hold the row), until a read or write fails.
    void writeSelectedRows(const char* name,
                           const std::function<std::string(const uint8_t* time)>& line);
    std::string helpPagePath() const;

    plat::CriticalSection settingsLock_;
    LINK_SETTINGS pending_;
    LINK_SETTINGS shown_;
};
