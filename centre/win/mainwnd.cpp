/*
 * Runs the centre's main window: a list box filled with log lines, a tray icon and the command
 * menu. Log lines arrive indirectly: a notify message makes the window drain the waiting lines
 * into the list. Commands that would cut off connected clients ask first, then call the
 * application object. Creation registers the window for notifications and the tray, and
 * destruction undoes both before ending the message loop.
 */
#include "centre/win/mainwnd.h"

#include <shellapi.h>

#include <cstring>

#include "centre/centre_app.h"
#include "centre/log_text.h"
#include "centre/texts.h"
#include "centre/win/infodlg.h"
#include "centre/win/resource_ids.h"
#include "centre/win/setupdlg.h"
#include "net/msocket.h"

namespace {

constexpr UINT kTrayIconId = 1;
constexpr size_t kTipChars = 63;

} // namespace

MAINWND::MAINWND(SETUPDLG& setup, INFODLG& info, CentreApp& centre)
    : setupDialog(setup), infoDialog(info), app(centre) {
    className = CENTRE_WINDOW_CLASS;
    iconId = IDI_CENTRE;
    style = WS_OVERLAPPEDWINDOW;
    exStyle = WS_EX_CLIENTEDGE;
}

LRESULT MAINWND::handleMessage(const MMSG& msg) {
    switch (msg.message) {
    case WM_SIZE:
        if (logList != nullptr) {
            MoveWindow(logList, 0, 0, LOWORD(msg.lParam), HIWORD(msg.lParam), TRUE);
        }
        break;
    case WM_CLOSE:
        if (!confirmWithClients(IDS_ASK_QUIT)) {
            // Returning here keeps the message from the base class, so the window stays open.
            return 0;
        }
        break;
    case WM_SYSCOMMAND:
        // Only the exact code: minimising hides the window, it lives on in the tray.
        if (msg.wParam == SC_MINIMIZE) {
            ShowWindow(hwnd, SW_HIDE);
            return 0;
        }
        break;
    case WM_SOCKNOTIFY:
        drainLog();
        return 0;
    case WM_TRAYICON:
        if (static_cast<UINT>(msg.lParam) == WM_LBUTTONDOWN) {
            show(SW_SHOW);
            SetForegroundWindow(hwnd);
        }
        return 0;
    default:
        break;
    }
    return MWINDOW::handleMessage(msg);
}

void MAINWND::onCreate() {
    // The menu must be attached before setMenuState, which finds it through the window.
    SetMenu(hwnd, LoadMenuA(ui::instance, MAKEINTRESOURCEA(IDM_MAIN)));
    setMenuState(app.serverRunning());
    // The title must be set before addTrayIcon, which copies it as the icon's tip.
    setText(IDS_TITLE, nullptr);
    setNotifyWindow(hwnd);
    ui::mainHandle = hwnd;
    addTrayIcon();
    logList = CreateWindowExA(
        0, "LISTBOX", nullptr, WS_CHILD | WS_VISIBLE | WS_VSCROLL | LBS_NOINTEGRALHEIGHT, 0, 0, 1,
        1, hwnd, reinterpret_cast<HMENU>(static_cast<uintptr_t>(IDC_LOG)), ui::instance, nullptr);
    if (logList != nullptr) {
        SendMessageA(logList, WM_SETFONT,
                     reinterpret_cast<WPARAM>(GetStockObject(DEFAULT_GUI_FONT)), FALSE);
    }
}

void MAINWND::onDestroy() {
    // Notifications are turned off first, while the handle is still valid.
    setNotifyWindow(nullptr);
    removeTrayIcon();
    if (ui::mainHandle == hwnd) {
        ui::mainHandle = nullptr;
    }
    logList = nullptr; // destroyed with its parent
    PostQuitMessage(0);
}

void MAINWND::addTrayIcon() {
    NOTIFYICONDATAA data;
    std::memset(&data, 0, sizeof(data));
    data.cbSize = sizeof(data);
    data.hWnd = hwnd;
    data.uID = kTrayIconId;
    data.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP;
    data.uCallbackMessage = WM_TRAYICON;
    data.hIcon = reinterpret_cast<HICON>(GetClassLongPtrA(hwnd, GCLP_HICONSM));
    // The size passed counts the terminating zero: 63 characters and the zero make 64, and a
    // longer title is cut.
    GetWindowTextA(hwnd, data.szTip, static_cast<int>(kTipChars + 1));
    trayIcon_ = Shell_NotifyIconA(NIM_ADD, &data) != FALSE;
}

void MAINWND::removeTrayIcon() {
    if (!trayIcon_) {
        return;
    }
    NOTIFYICONDATAA data;
    std::memset(&data, 0, sizeof(data));
    data.cbSize = sizeof(data);
    data.hWnd = hwnd;
    data.uID = kTrayIconId;
    // The window and id together name the icon, so both must match those given when it was added.
    Shell_NotifyIconA(NIM_DELETE, &data);
    trayIcon_ = false;
}

void MAINWND::setMenuState(bool running) {
    HMENU menu = hwnd != nullptr ? GetMenu(hwnd) : nullptr;
    if (menu == nullptr) {
        return;
    }
    EnableMenuItem(menu, CMD_START, MF_BYCOMMAND | (running ? MF_GRAYED : MF_ENABLED));
    EnableMenuItem(menu, CMD_STOP, MF_BYCOMMAND | (running ? MF_ENABLED : MF_GRAYED));
}

void MAINWND::drainLog() {
    // With no list box a line counts as taken and is dropped; false is returned only when the list
    // box refuses it.
    drainLogLines([this](const char* line) { return logList == nullptr || appendLine(line); });
}

bool MAINWND::appendLine(const char* line) {
    // The list box has no sort style, so a new line goes to the end and index 0 is the oldest.
    const LRESULT index = SendMessageA(logList, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(line));
    if (index == LB_ERR || index == LB_ERRSPACE) {
        return false;
    }
    SendMessageA(logList, LB_SETCARETINDEX, static_cast<WPARAM>(index), FALSE);
    // Selecting the new line also scrolls it into view.
    SendMessageA(logList, LB_SETCURSEL, static_cast<WPARAM>(index), 0);
    if (logCount.added()) {
        // The oldest line goes last of all, since removing it moves the others down by one and
        // would make index stale.
        SendMessageA(logList, LB_DELETESTRING, 0, 0);
    }
    return true;
}

void MAINWND::clearLog() {
    if (logList != nullptr) {
        SendMessageA(logList, LB_RESETCONTENT, 0, 0);
    }
    // The count must be reset with the list, or appendLine would judge by lines that are gone.
    logCount.cleared();
}

bool MAINWND::confirmWithClients(unsigned questionId) {
    if (app.clients() == 0) {
        return true;
    }
    return messageBox(IDS_TITLE, questionId, MB_YESNO | MB_ICONQUESTION) == IDYES;
}

void MAINWND::onCommand(HWND, unsigned id, unsigned) {
    switch (id) {
    case CMD_START:
        app.startServer(); // the menu state follows through the program's hooks
        break;
    case CMD_STOP:
        if (confirmWithClients(IDS_ASK_STOP)) {
            app.stopServer();
        }
        break;
    case CMD_SETTINGS:
        // The dialog opens only after the user agrees, and the settings are applied only when it
        // ends with OK.
        if (confirmWithClients(IDS_ASK_STOP) && setupDialog.runModal(hwnd) == IDOK) {
            app.applySettings();
        }
        break;
    case CMD_CLEAR_LOG:
        clearLog();
        break;
    case CMD_QUIT:
        // Quitting goes through WM_CLOSE, so it asks the same question as closing the window.
        PostMessageA(hwnd, WM_CLOSE, 0, 0);
        break;
    case CMD_INFO:
        infoDialog.runModal(hwnd);
        break;
    default:
        break;
    }
}
