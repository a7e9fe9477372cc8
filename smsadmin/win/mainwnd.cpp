#include "smsadmin/win/mainwnd.h"

#include <cstdio>
#include <cstring>
#include <mutex>

#include "net/tgnet.h"
#include "platform/system.h"
#include "smsadmin/win/display.h"
#include "smsadmin/win/resource_ids.h"
#include "smsadmin/win/texts.h"

namespace {

constexpr int kCountPartRight = 100;
constexpr int kBannerWidth = 153;
constexpr int kBannerHeight = 24;
constexpr size_t kLinkTextChars = 127;

// kButtons refers to these pictures by position, 0 to 4, so a new one in the middle shifts the
// numbers there.
const int kToolbarBitmaps[] = {IDB_TB_NEW,  IDB_TB_EDIT,     IDB_TB_DELETE,
                               IDB_TB_SENT, IDB_TB_RECEIVED, -1};

// Separators count as buttons: createToolbar places the banner by index 6, the received button.
// The two view buttons form a check group, so pressing one releases the other.
const TBBUTTON kButtons[] = {
    {0, CMD_NEW, TBSTATE_ENABLED, BTNS_BUTTON, {}, 0, 0},
    {1, CMD_EDIT, TBSTATE_ENABLED, BTNS_BUTTON, {}, 0, 0},
    {0, 0, TBSTATE_ENABLED, BTNS_SEP, {}, 0, 0},
    {2, CMD_DELETE, TBSTATE_ENABLED, BTNS_BUTTON, {}, 0, 0},
    {0, 0, TBSTATE_ENABLED, BTNS_SEP, {}, 0, 0},
    {3, CMD_SHOW_SENT, TBSTATE_ENABLED, BTNS_CHECKGROUP, {}, 0, 0},
    {4, CMD_SHOW_RECEIVED, TBSTATE_ENABLED, BTNS_CHECKGROUP, {}, 0, 0},
    {0, -1, 0, 0, {}, 0, 0},
};

const MTOOLBAR::TipEntry kTips[] = {
    {CMD_NEW, IDS_HELP_NEW},
    {CMD_EDIT, IDS_HELP_EDIT},
    {CMD_DELETE, IDS_HELP_DELETE},
    {CMD_SHOW_SENT, IDS_HELP_SHOW_SENT},
    {CMD_SHOW_RECEIVED, IDS_HELP_SHOW_RECEIVED},
    {-1, 0},
};

const MSTATUS::HelpEntry kMenuHelp[] = {
    {CMD_LOAD, IDS_HELP_LOAD},
    {CMD_SAVE, IDS_HELP_SAVE},
    {CMD_EXPORT, IDS_HELP_EXPORT},
    {CMD_QUIT, IDS_HELP_QUIT},
    {CMD_NEW, IDS_HELP_NEW},
    {CMD_EDIT, IDS_HELP_EDIT},
    {CMD_DELETE, IDS_HELP_DELETE},
    {CMD_DELETE_ALL, IDS_HELP_DELETE_ALL},
    {CMD_SHOW_SENT, IDS_HELP_SHOW_SENT},
    {CMD_SHOW_RECEIVED, IDS_HELP_SHOW_RECEIVED},
    {CMD_SETTINGS, IDS_HELP_SETTINGS},
    {CMD_HELP, IDS_HELP_HELP},
    {CMD_ABOUT, IDS_HELP_ABOUT},
    {-1, 0},
};

// The order must match the IMAGE_ values in display.h, since statusImage returns a position in
// this list.
const MIMAGELIST::Entry kListImages[] = {
    {IDB_ENV_PLAIN, nullptr},  {IDB_ENV_QUEUED, nullptr}, {IDB_ENV_SENDING, nullptr},
    {IDB_ENV_FAILED, nullptr}, {IDB_ENV_NEW, nullptr},
};

// Same order as columnWidths and the sub-item cases in displayInfo.
const unsigned kColumnTitles[] = {IDS_COL_NUMBER, IDS_COL_TEXT, IDS_COL_TIME};

} // namespace

MAINWND::MAINWND() {
    className = SMS_WINDOW_CLASS;
    registerClass = 1;
    iconId = IDI_TGSMS;
    style = WS_OVERLAPPEDWINDOW;
    // The lock has to exist before initLinkSettings, which takes it through takeLinkSettings.
    settingsLock_.create();
    // The dialog works directly on the window's own buffers; these are members, so the pointers
    // hold as long as the window object.
    editDialog.editNumber = editNumber;
    editDialog.editText = editText;
    status.childId = IDC_STATUS;
    status.style = WS_CHILD | WS_VISIBLE | SBARS_SIZEGRIP;
    toolbar.childId = IDC_TOOLBAR;
    toolbar.style = WS_CHILD | WS_VISIBLE | TBSTYLE_FLAT | TBSTYLE_TOOLTIPS | CCS_TOP;
    list.childId = IDC_LIST;
    // With LVS_OWNERDATA the list knows just a row count and a selection, and requests the
    // contents through LVN_GETDISPINFO.
    list.style = WS_CHILD | WS_VISIBLE | WS_TABSTOP | LVS_REPORT | LVS_OWNERDATA |
                 LVS_NOSORTHEADER | LVS_SHOWSELALWAYS;
    list.exStyle = WS_EX_CLIENTEDGE;
    banner.childId = IDC_BANNER;
}

MAINWND::~MAINWND() {
    // The window's own onDestroy must still run while this is a MAINWND.
    destroy();
}

void MAINWND::fillClass(WNDCLASSEXA& record) {
    // Windows takes a system colour as a class background in the form of its index plus one.
    record.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<INT_PTR>(COLOR_BTNFACE + 1));
}

void MAINWND::onCreate() {
    setText(IDS_TITLE, nullptr);
    menu = LoadMenuA(ui::instance, MAKEINTRESOURCEA(IDM_MAIN));
    SetMenu(hwnd, menu);
    if (status.createWindow(hwnd)) {
        // The first part ends at pixel 100 and holds the message count; -1 stretches the second,
        // for the link text, to the right edge.
        const int edges[] = {kCountPartRight, -1};
        status.setParts(edges, 2, 0);
    }
    createToolbar();
    createList();
}

void MAINWND::createToolbar() {
    if (!toolbar.createWindow(hwnd)) {
        return;
    }
    toolbar.addBitmaps(22, 22, kToolbarBitmaps);
    toolbar.addButtons(24, 24, kButtons, nullptr);
    toolbar.setTooltips(kTips);
    // The bar must have its final size before the button and client rectangles are read for the
    // banner.
    SendMessageA(toolbar.hwnd, TB_AUTOSIZE, 0, 0);
    RECT button = {};
    SendMessageA(toolbar.hwnd, TB_GETITEMRECT, 6, reinterpret_cast<LPARAM>(&button));
    RECT client = {};
    GetClientRect(toolbar.hwnd, &client);
    banner.x = button.right + 10;
    // Centres the banner in the bar: a client height of 30 gives (30 - 24) / 2 = 3.
    banner.y = (client.bottom - kBannerHeight) / 2;
    banner.width = kBannerWidth;
    banner.height = kBannerHeight;
    banner.createWindow(toolbar.hwnd);
}

void MAINWND::createList() {
    if (!list.createWindow(hwnd)) {
        return;
    }
    imageList.load(24, 18, 5, true, true, kListImages);
    list.setImageLists(nullptr, imageList.handle);
    for (int column = 0; column < 3; ++column) {
        char title[ui::kTextBuffer];
        ui::loadText(kColumnTitles[column], title, sizeof title, ui::kTextChars);
        list.insertColumn(column, column, columnWidths[column], title);
    }
}

void MAINWND::started() {
    notifyWindow = hwnd;
    ui::mainHandle = hwnd;
    helpUsed = 0;
    show(showCommand);
    // Told, not left as a window that never shows its store.
    if (!startTransfer() && !transferRunning()) {
        messageBox(hwnd, IDS_TITLE, IDS_ERR_TRANSFER, MB_OK | MB_ICONSTOP);
    }
}

// Gives the list the space between the two bars: with a client height of 400 and bars of 30 and 20
// it starts at 30 and is 350 high.
void MAINWND::layout() {
    RECT client = {};
    GetClientRect(hwnd, &client);
    const int top = toolbar.barHeight();
    const int bottom = status.barHeight();
    // A size message can arrive before createList has run.
    if (list.hwnd != nullptr) {
        MoveWindow(list.hwnd, 0, top, client.right, client.bottom - top - bottom, TRUE);
    }
}

// Cases that break also go on to the base class; those that return are finished here.
LRESULT MAINWND::handleMessage(const MMSG& msg) {
    switch (msg.message) {
    case WM_SIZE:
        layout();
        break;
    case WM_SETFOCUS:
        // The window has no use for the keyboard itself, so the focus goes on to the list.
        if (list.hwnd != nullptr) {
            SetFocus(list.hwnd);
        }
        return 0;
    case WM_NOTIFY: {
        const auto* header = reinterpret_cast<const NMHDR*>(msg.lParam);
        if (header != nullptr && list.hwnd != nullptr && header->hwndFrom == list.hwnd) {
            return onNotify(msg, header);
        }
        break;
    }
    case WM_MENUSELECT: {
        const unsigned flags = HIWORD(msg.wParam);
        // For a submenu the low word is a position, not a command, and flags of 0xFFFF mean the
        // menu was closed. Both become -2, which matches no entry of kMenuHelp, nor its closing
        // -1.
        const int item = (flags & MF_POPUP) != 0 || flags == 0xFFFF ? -2 : LOWORD(msg.wParam);
        status.setMenuHelp(1, item, kMenuHelp);
        return 0;
    }
    case WM_EXITMENULOOP:
        // Menu help was shown in the status part that otherwise holds the link text.
        updateLinkText();
        return 0;
    case SMS_NOTIFY_MESSAGE:
        transferNotice(msg.wParam, msg.lParam);
        return 0;
    default:
        break;
    }
    return MWINDOW::handleMessage(msg);
}

LRESULT MAINWND::onNotify(const MMSG& msg, const NMHDR* header) {
    switch (header->code) {
    case LVN_GETDISPINFOA:
        displayInfo(reinterpret_cast<NMLVDISPINFOA*>(const_cast<NMHDR*>(header)));
        return 0;
    case LVN_ODCACHEHINT: {
        // The list announces the rows it is about to ask for, both ends included, so they can be
        // fetched in one go.
        const auto* hint = reinterpret_cast<const NMLVCACHEHINT*>(header);
        if (hint->iFrom >= 0 && hint->iTo >= 0) {
            fillWindow(static_cast<uint32_t>(hint->iFrom), static_cast<uint32_t>(hint->iTo));
        }
        return 0;
    }
    case LVN_ITEMCHANGED:
        selectionChanged();
        return 0;
    case LVN_ITEMACTIVATE:
        onCommand(nullptr, CMD_EDIT, 0);
        return 0;
    default:
        return MWINDOW::handleMessage(msg);
    }
}

void MAINWND::displayInfo(NMLVDISPINFOA* info) {
    LVITEMA& item = info->item;
    if (item.iItem < 0) {
        return;
    }
    if (item.iItem != formattedIndex) {
        if (!readForDisplay(static_cast<uint32_t>(item.iItem), &formattedRow.status,
                            formattedRow.time, formattedRow.number, formattedRow.text)) {
            return;
        }
        formatStamp(formattedRow.time, ' ', false, dateText);
        smsview::flattenControls(formattedRow.text);
        formattedIndex = item.iItem;
    }
    const char* text = "";
    switch (item.iSubItem) {
    case 0:
        text = formattedRow.number;
        if ((item.mask & LVIF_IMAGE) != 0) {
            item.iImage = smsview::statusImage(formattedRow.status);
        }
        break;
    case 1:
        text = formattedRow.text;
        break;
    case 2:
        text = dateText;
        break;
    default:
        break;
    }
    if ((item.mask & LVIF_TEXT) != 0 && item.pszText != nullptr && item.cchTextMax > 0) {
        lstrcpynA(item.pszText, text, item.cchTextMax);
    }
}

// Reads the focused row into editNumber and editText, and marks a new received message as read
// once it could be read.
void MAINWND::selectionChanged() {
    const int row = list.focusedItem();
    if (row < 0) {
        return;
    }
    if (!readForDisplay(static_cast<uint32_t>(row), &scratchStatus, scratchTime, editNumber,
                        editText)) {
        return;
    }
    if (!showSent && scratchStatus == RX_NEW) {
        // The order matters: the record changes first, then its entry is refreshed and the
        // formatted row forgotten. A redraw before that could still show the envelope of a new
        // message.
        markReceivedRead(static_cast<uint32_t>(row));
        refreshEntry(static_cast<uint32_t>(row));
        formattedIndex = -1;
        list.redrawItem(row);
    }
}

// Also used to reload the current view, when the transfer reports SN_STORE. The old rows go first,
// then showSent and recordCount change together, and updateCount tells the list its new size last.
void MAINWND::showView(bool sent) {
    freeWindow();
    showSent = sent ? 1 : 0;
    list.deleteAllItems();
    recordCount = sent ? countSent() : countReceived();
    if (menu != nullptr) {
        CheckMenuItem(menu, CMD_SHOW_SENT, MF_BYCOMMAND | (sent ? MF_CHECKED : MF_UNCHECKED));
        CheckMenuItem(menu, CMD_SHOW_RECEIVED, MF_BYCOMMAND | (sent ? MF_UNCHECKED : MF_CHECKED));
    }
    toolbar.checkButton(CMD_SHOW_SENT, sent);
    toolbar.checkButton(CMD_SHOW_RECEIVED, !sent);
    // The same row number now means a record of the other store, so the formatted row no longer
    // fits.
    formattedIndex = -1;
    formattedRow.number[0] = '\0';
    formattedRow.text[0] = '\0';
    dateText[0] = '\0';
    banner.setBitmap(sent ? IDB_BANNER_SENT : IDB_BANNER_RECEIVED);
    updateCount();
    if (hwnd != nullptr) {
        InvalidateRect(hwnd, nullptr, TRUE);
    }
}

// Both the list's size and the status text come from recordCount, so callers set that first.
void MAINWND::updateCount() {
    list.setItemCount(static_cast<int>(recordCount));
    char label[ui::kTextBuffer];
    ui::loadText(IDS_COUNT, label, sizeof label, ui::kTextChars);
    // The 16 extra bytes cover the space and the ten digits of the largest 32-bit count.
    char text[ui::kTextBuffer + 16];
    std::snprintf(text, sizeof text, "%s %u", label, static_cast<unsigned>(recordCount));
    status.setPartText(0, text);
}

// Uses shown_ without the lock, so it must run on the thread that calls changeLinkSettings, which
// writes shown_ outside the lock too.
void MAINWND::updateLinkText() {
    if (linkUp.load(std::memory_order_acquire) == 0) {
        status.setPartTextId(1, IDS_DISCONNECTED);
        return;
    }
    char label[ui::kTextBuffer];
    ui::loadText(IDS_CONNECTED, label, sizeof label, ui::kTextChars);
    const uint8_t mode = connectionMode.load(std::memory_order_acquire);
    const char* where = mode == LINK_DIRECT    ? shown_.comPortName
                        : mode == LINK_NETWORK ? shown_.hostAddress
                                               : "";
    char text[kLinkTextChars + 1];
    // A long host name is cut at 127 characters.
    std::snprintf(text, sizeof text, "%s%s", label, where);
    status.setPartText(1, text);
}

void MAINWND::beep() {
    ++beeps;
    MessageBeep(MB_OK);
}

// For SN_SENDING and SN_FINISHED, value is the record's row in the sent store; a negative value
// redraws nothing, though the beep still sounds.
void MAINWND::transferNotice(WPARAM code, LPARAM value) {
    switch (code) {
    case SN_STORE:
        showView(showSent != 0);
        break;
    case SN_LINK:
        updateLinkText();
        break;
    case SN_IN_USE:
        tellStoreInUse();
        break;
    case SN_STORE_FAILED:
        tellStoreFailed();
        break;
    case SN_RECEIVED:
        beep();
        // While the sent messages are shown, recordCount is their count, so a new arrival only
        // beeps.
        if (!showSent) {
            recordCount = countReceived();
            updateCount();
            if (recordCount > 0) {
                list.ensureVisible(static_cast<int>(recordCount - 1), false);
            }
            if (IsIconic(hwnd)) {
                ShowWindow(hwnd, SW_RESTORE);
                SetForegroundWindow(hwnd);
            }
        }
        break;
    case SN_SENDING:
    case SN_FINISHED:
        if (showSent && value >= 0) {
            refreshEntry(static_cast<uint32_t>(value));
            // Without this the redraw would reuse the formatted row with its old status image.
            formattedIndex = -1;
            list.redrawItem(static_cast<int>(value));
        }
        beep();
        break;
    default:
        break;
    }
}

// The transfer thread has left the store to the program that holds it: the
// user learns why nothing is shown and which folder it is.
void MAINWND::tellStoreInUse() {
    std::string folder;
    if (!storeInUse(&folder)) {
        return;
    }
    char caption[ui::kTextBuffer];
    char text[ui::kTextBuffer];
    ui::loadText(IDS_TITLE, caption, sizeof caption, ui::kTextChars);
    ui::loadText(IDS_ERR_IN_USE, text, sizeof text, ui::kTextChars);
    const std::string message = std::string(text) + "\n" + folder;
    MWINDOW::centredMessageBox(hwnd, message.c_str(), caption, MB_OK | MB_ICONSTOP);
}

// The transfer thread could not open the store, or only for reading (a
// folder or files the user may not write): the file and the system's reason.
void MAINWND::tellStoreFailed() {
    std::string path;
    uint32_t code = 0;
    storeError(&path, &code);
    char caption[ui::kTextBuffer];
    char text[ui::kTextBuffer];
    ui::loadText(IDS_TITLE, caption, sizeof caption, ui::kTextChars);
    ui::loadText(IDS_ERR_FILE, text, sizeof text, ui::kTextChars);
    std::string message = std::string(text) + "\n" + plat::fullPath(path);
    if (code != 0)
        message += "\n" + plat::errorText(code);
    MWINDOW::centredMessageBox(hwnd, message.c_str(), caption, MB_OK | MB_ICONSTOP);
}

void MAINWND::changeLinkSettings(const LINK_SETTINGS& link) {
    shown_ = link;
    {
        std::lock_guard<plat::CriticalSection> guard(settingsLock_);
        pending_ = link;
    }
    connectionMode.store(link.connectionMode, std::memory_order_release);
    requestRestart();
}

void MAINWND::takeLinkSettings() {
    std::lock_guard<plat::CriticalSection> guard(settingsLock_);
    std::memcpy(activePortName, pending_.comPortName, sizeof activePortName);
    activePortName[sizeof activePortName - 1] = '\0';
    if (centreClient != nullptr) {
        std::memcpy(centreClient->hostAddress, pending_.hostAddress,
                    sizeof centreClient->hostAddress);
        centreClient->hostAddress[sizeof centreClient->hostAddress - 1] = '\0';
        centreClient->port = pending_.port;
    }
}

// For use before the transfer starts: pending_ is written without the lock, the settings are taken
// at once and no restart is requested.
void MAINWND::initLinkSettings(const LINK_SETTINGS& link) {
    shown_ = link;
    pending_ = link;
    connectionMode.store(link.connectionMode, std::memory_order_release);
    takeLinkSettings();
}

// Position and column widths are saved first, while the window and the list can still be asked.
void MAINWND::onDestroy() {
    WINDOWPLACEMENT placement = {};
    placement.length = sizeof placement;
    if (GetWindowPlacement(hwnd, &placement)) {
        // The normal rectangle is that of the restored window, so a maximised or minimised one
        // keeps its ordinary size; left 100 and right 740 give a width of 640.
        const RECT& r = placement.rcNormalPosition;
        x = r.left;
        y = r.top;
        width = r.right - r.left;
        height = r.bottom - r.top;
        showCommand = static_cast<int32_t>(placement.showCmd);
    }
    for (int column = 0; column < 3; ++column) {
        if (list.hwnd != nullptr) {
            columnWidths[column] = list.columnWidth(column);
        }
    }
    notifyWindow = nullptr;
    if (ui::mainHandle == hwnd) {
        ui::mainHandle = nullptr;
    }
    // Windows destroys a menu together with the window it is attached to, so just the handle is
    // forgotten.
    menu = nullptr;
    status.destroy();
    banner.destroy(); // before the toolbar, its parent
    toolbar.destroy();
    list.destroy();
    // Released once the list that draws from it is gone.
    imageList.release();
    banner.deleteBitmap();
    stopTransfer();
    if (helpUsed) {
        WinHelpA(hwnd, "TGSMS.HLP", HELP_QUIT, 0);
    }
    PostQuitMessage(0);
}
