#include "config/win/tgcfg.h"

#include <commctrl.h>

#include <cstring>

#include <string>

#include "config/win/cfg_data.h"
#include "config/win/resource_ids.h"
#include "config/win/texts.h"
#include "platform/system.h"
#include "ui/framework.h"

using namespace cfgwin;

namespace {

// Tree items in display order: string, image, page row (-1: a group).
const MTREEVIEW::Item kTreeTable[] = {{IDS_TREE_IDENT, 0, 0, 0},      {IDS_TREE_DIALLING, 1, -1, 0},
                                      {IDS_TREE_DIRECTIONS, 1, 1, 1}, {IDS_TREE_PREFIXES, 1, 2, 1},
                                      {IDS_TREE_SIMS, 6, -1, 0},      {IDS_TREE_SIM1, 6, 14, 1},
                                      {IDS_TREE_SIM2, 6, 15, 1},      {IDS_TREE_TIMES, 2, 3, 0},
                                      {IDS_TREE_COMMON, 3, 4, 0},     {IDS_TREE_SMS, 4, 5, 0},
                                      {IDS_TREE_ALARMS, 5, -1, 0},    {IDS_TREE_ALARM1, 5, 6, 1},
                                      {IDS_TREE_ALARM2, 5, 7, 1},     {IDS_TREE_ALARM3, 5, 8, 1},
                                      {IDS_TREE_ALARM4, 5, 9, 1},     {IDS_TREE_ALARM5, 5, 10, 1},
                                      {IDS_TREE_ALARM6, 5, 11, 1},    {IDS_TREE_ALARM7, 5, 12, 1},
                                      {IDS_TREE_ALARM8, 5, 13, 1},    {0, 0, 0, 0}};

// The order matters: the second column of kTreeTable is an index into this list, so 6 is the SIM
// picture.
const MIMAGELIST::Entry kTreeImages[] = {{IDB_TREE_INFO, nullptr},    {IDB_TREE_PHONE, nullptr},
                                         {IDB_TREE_CLOCK, nullptr},   {IDB_TREE_CHECK, nullptr},
                                         {IDB_TREE_MESSAGE, nullptr}, {IDB_TREE_ALARM, nullptr},
                                         {IDB_TREE_SIM, nullptr}};

// The position equals the SIM byte of a direction: 0 both cards, 1 the first, 2 the second.
// Reordering would show the wrong card in the direction list.
const MIMAGELIST::Entry kSimImages[] = {
    {IDB_SIM_BOTH, nullptr}, {IDB_SIM_1, nullptr}, {IDB_SIM_2, nullptr}};

// The first column picks a picture from the five-image strip that createChildren adds, so 4 is the
// picture of Stop.
const TBBUTTON kButtons[] = {{0, CMD_OPEN, TBSTATE_ENABLED, BTNS_BUTTON, {}, 0, -1},
                             {1, CMD_SAVE, TBSTATE_ENABLED, BTNS_BUTTON, {}, 0, -1},
                             {0, 0, TBSTATE_ENABLED, BTNS_SEP, {}, 0, -1},
                             {2, CMD_WRITE, TBSTATE_ENABLED, BTNS_BUTTON, {}, 0, -1},
                             {3, CMD_READ, TBSTATE_ENABLED, BTNS_BUTTON, {}, 0, -1},
                             {4, CMD_STOP, TBSTATE_ENABLED, BTNS_BUTTON, {}, 0, -1},
                             {0, -1, 0, 0, {}, 0, 0}};

const MSTATUS::HelpEntry kMenuHints[] = {{CMD_NEW, IDS_HINT_NEW},
                                         {CMD_OPEN, IDS_HINT_OPEN},
                                         {CMD_SAVE, IDS_HINT_SAVE},
                                         {CMD_SAVE_AS, IDS_HINT_SAVE_AS},
                                         {CMD_WRITE, IDS_HINT_WRITE},
                                         {CMD_READ, IDS_HINT_READ},
                                         {CMD_STOP, IDS_HINT_STOP},
                                         {CMD_EXIT, IDS_HINT_EXIT},
                                         {CMD_SHOW_SIGNAL, IDS_HINT_SIGNAL},
                                         {CMD_CONNECT, IDS_HINT_CONNECT},
                                         {CMD_ABOUT, IDS_HINT_ABOUT},
                                         {-1, 0}};

// Pairs a toolbar command with its string. The tooltip control asks by command id, and onNotify
// searches this table for it.
struct ToolTip {
    unsigned command;
    unsigned text;
};
const ToolTip kToolTips[] = {{CMD_OPEN, IDS_HINT_OPEN},
                             {CMD_SAVE, IDS_HINT_SAVE},
                             {CMD_WRITE, IDS_HINT_WRITE},
                             {CMD_READ, IDS_HINT_READ},
                             {CMD_STOP, IDS_HINT_STOP}};

// Right edges of the three status parts in pixels. Part 0 is 18 wide, enough for a 16-pixel mark,
// part 1 ends at 170, and -1 extends the last part to the window's edge.
constexpr int kPartEdges[] = {18, 170, -1};

} // namespace

TGCFG::TGCFG()
    : document(*this), identPage(*this), directionsPage(*this, direct, simImages), dialPage(*this),
      timePage(*this), commonPage(*this), smsPage(*this), alarmPage(*this), simPage(*this) {
    className = kClassName;
    iconId = IDI_CFG;
    menuId = IDM_CFG;
    style = WS_OVERLAPPEDWINDOW;
    exStyle = WS_EX_WINDOWEDGE;
    document.filePattern = "*.TG";
    document.filterName = "TG500 Config. [*.TG]";
    document.filterPattern = "*.TG";
    document.idCannotOpen = IDS_ERR_OPEN;
    document.idCannotRead = IDS_ERR_READ;
    document.idCannotWrite = IDS_ERR_WRITE;
    document.idAskSave = IDS_ASK_SAVE;
    document.idTitle = IDS_TITLE;
    document.idUntitled = IDS_UNTITLED;
    document.expectedSize = cfgwin::kRecordSize;
    document.idAskSize = IDS_ASK_SIZE;
    simImages.load(16, 16, 3, true, false, kSimImages);
}

// The window goes here, while the members and the message handlers of this class still exist; in a
// base class destructor they would already be gone.
TGCFG::~TGCFG() {
    destroy();
}

void TGCFG::fillClass(WNDCLASSEXA& record) {
    record.hIcon = LoadIconA(ui::instance, MAKEINTRESOURCEA(IDI_CFG));
    record.hIconSm = static_cast<HICON>(
        LoadImageA(ui::instance, MAKEINTRESOURCEA(IDI_CFG), IMAGE_ICON, 16, 16, 0));
    // Windows takes a system colour as a class background in the form of its index plus one.
    record.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_MENU + 1);
}

bool TGCFG::createChildren() {
    // TBSTYLE_TOOLTIPS makes the toolbar create the tooltip control whose handle is fetched below,
    // so the style must be set before the window is created.
    toolbar.style = WS_CHILD | WS_VISIBLE | TBSTYLE_TOOLTIPS | CCS_TOP;
    toolbar.childId = IDC_TOOLBAR;
    if (!toolbar.createWindow(hwnd))
        return false;
    toolbar.addStrip(16, 16, IDB_TOOLBAR, 5);
    toolbar.addButtons(24, 22, kButtons, nullptr);
    // onNotify recognises requests for tooltip text by this handle.
    toolbarTips = reinterpret_cast<HWND>(SendMessageA(toolbar.hwnd, TB_GETTOOLTIPS, 0, 0));
    toolbarWindow = toolbar.hwnd;

    status.style = WS_CHILD | WS_VISIBLE;
    status.childId = IDC_STATUS;
    if (!status.createWindow(hwnd))
        return false;
    statusWindow = status.hwnd;
    // Needs the finished status window, since the positions are measured from its parts.
    setUpStatusGraphics();

    tree.style |= TVS_HASBUTTONS | TVS_HASLINES | TVS_LINESATROOT | TVS_SHOWSELALWAYS;
    if (!tree.createWindow(hwnd))
        return false;
    treeWindow = tree.hwnd;
    // The list must be loaded before its handle is given to the tree.
    treeImages.loadMasked(16, 12, 7, RGB(255, 255, 255), kTreeImages);
    tree.setImageList(treeImages.handle);
    return tree.insertTable(kTreeTable);
}

void TGCFG::setUpStatusGraphics() {
    // The parts are set first, because the rectangles read below depend on them.
    status.setParts(kPartEdges, 3, 16);
    RECT part0 = {};
    SendMessageA(status.hwnd, SB_GETRECT, 0, reinterpret_cast<LPARAM>(&part0));
    modifiedMark.loadBitmap(ui::instance, IDB_MODIFIED, true, true);
    modifiedMark.x = part0.left;
    // Centres the 16-pixel mark: in a part 22 pixels high it starts 3 below the top.
    modifiedMark.y = part0.top + (part0.bottom - part0.top - 16) / 2;
    modifiedMark.width = modifiedMark.height = 16;

    SendMessageA(status.hwnd, SB_GETRECT, 1, reinterpret_cast<LPARAM>(&part1));
    transferMark.x = part1.left;
    transferMark.y = part1.top + (part1.bottom - part1.top - 16) / 2;
    transferMark.width = transferMark.height = 16;
    transferMark.loadBitmap(ui::instance, IDB_TRANSFER, true, true);
    // The antenna takes the same place as the transfer mark; drawItem draws one or the other.
    antennaMark.x = transferMark.x;
    antennaMark.y = transferMark.y;
    antennaMark.width = antennaMark.height = 16;
    antennaMark.loadBitmap(ui::instance, IDB_ANTENNA, true, true);

    const int barY = part1.top + (part1.bottom - part1.top - 8) / 2;
    progressBar.colour = RGB(128, 0, 0);
    // 16 pixels of mark and a gap of 2.
    progressBar.x = transferMark.x + 18;
    progressBar.y = barY;
    progressBar.width = 1;
    progressBar.height = 8;
    // The full length of the bar: the part's width less 18 on the left and 2 on the right. A part
    // 150 wide leaves 130.
    progressWidth = (part1.right - part1.left) - 20;
    for (int i = 0; i < strength::kBars; ++i) {
        signalBars[i].colour = strength::kUnlit;
        // Bars are 8 wide and start every 10 pixels, so they stand 2 apart, beginning at 18, 28
        // and 38 from the antenna's left edge.
        signalBars[i].x = antennaMark.x + 18 + 10 * i;
        signalBars[i].y = barY;
        signalBars[i].width = signalBars[i].height = 8;
    }
}

bool TGCFG::initialise() {
    if (appState.valid) {
        WINDOWPLACEMENT placement = {};
        placement.length = sizeof placement;
        // Reads the current placement first, so the fields that are not replaced below keep valid
        // values.
        GetWindowPlacement(hwnd, &placement);
        treeWidth = appState.treeWidth;
        // The value comes from the registry, where anyone may have edited
        // it: a rectangle inside out or too small to work in is not taken.
        const int32_t* r = appState.normalRect;
        // Widened to 64 bits because the difference of two extreme 32-bit values overflows:
        // 2147483647 minus -1 would not fit. A rejected rectangle leaves the window's current one
        // in place.
        if (int64_t{r[2]} - r[0] >= kMinWidth && int64_t{r[3]} - r[1] >= kMinHeight)
            placement.rcNormalPosition = {r[0], r[1], r[2], r[3]};
        // A frame closed minimised comes back restored.
        placement.showCmd =
            appState.showState == SW_SHOWMAXIMIZED ? SW_SHOWMAXIMIZED : SW_SHOWNORMAL;
        placement.flags = 0;
        SetWindowPlacement(hwnd, &placement);
        // A tree width the splitter could never reach again (negative, or
        // past the frame) starts over at the default third.
        RECT client = {};
        // Measured after SetWindowPlacement, so the tree width is checked against the restored
        // frame. In a client area 900 wide, a width out of range becomes 300.
        GetClientRect(hwnd, &client);
        if (treeWidth < kMargin || treeWidth > client.right - kMargin) {
            treeWidth = client.right / 3;
            layout();
        }
    }
    menu = GetMenu(hwnd);
    ui::mainHandle = hwnd;
    // From here on busy, signalOn and the transfer methods have an object to work with; before
    // this they report false or do nothing. The endTransfer call below therefore has to come
    // later.
    tran = std::make_unique<TRAN>(&cfg, &identification, &appState, hwnd, this);
    showPart1();
    endTransfer(false);
    // The document needs its owner window and a clear modified flag before newDocument starts the
    // first empty record.
    document.owner = hwnd;
    document.modified = false;
    document.newDocument();
    showModifiedMark();
    return true;
}

bool TGCFG::canClose() {
    return document.querySave();
}

void TGCFG::onDestroy() {
    WINDOWPLACEMENT placement = {};
    placement.length = sizeof placement;
    // Saved for the next start. initialise takes just the maximised state from showState and
    // treats the others as normal.
    if (GetWindowPlacement(hwnd, &placement)) {
        appState.showState = placement.showCmd;
        appState.normalRect[0] = placement.rcNormalPosition.left;
        appState.normalRect[1] = placement.rcNormalPosition.top;
        appState.normalRect[2] = placement.rcNormalPosition.right;
        appState.normalRect[3] = placement.rcNormalPosition.bottom;
    }
    appState.treeWidth = treeWidth;
    // Both flags are cleared before syncThread, so that call finds neither a transfer nor the
    // signal display wanted. This happens while the window still exists.
    if (tran) {
        tran->signalMode.store(0, std::memory_order_release);
        tran->busy.store(0, std::memory_order_release);
        tran->syncThread();
    }
    toolbar.destroy();
    toolbarWindow = nullptr;
    // The tree goes before the page: no selection change may show a page now.
    HWND oldTree = treeWindow;
    // With treeWindow null, onNotify and onTreeSelection ignore what the tree sends while it is
    // being destroyed. The saved handle is put back into the tree object so that destroy has a
    // window to work on.
    treeWindow = nullptr;
    tree.hwnd = oldTree;
    tree.destroy();
    if (pageWindow != nullptr)
        DestroyWindow(pageWindow);
    pageWindow = nullptr;
    currentPage = nullptr;
    status.destroy();
    statusWindow = nullptr;
    // Cleared if it still names this window; another window's handle is left alone.
    if (ui::mainHandle == hwnd)
        ui::mainHandle = nullptr;
    // Ends the message loop, after all child windows are gone.
    PostQuitMessage(0);
}

// Maps a tree value to a page and to the entry that page should show. 6 to 13 share the alarm page
// with entries 0 to 7, so 9 gives entry 3; 14 and 15 share the SIM page with entries 0 and 1.
// Other pages get entry 0, and an unknown value gives null.
DLGPAGE* TGCFG::pageAt(int index, int* indexOut) {
    *indexOut = 0;
    switch (index) {
    case 0:
        return &identPage;
    case 1:
        return &directionsPage;
    case 2:
        return &dialPage;
    case 3:
        return &timePage;
    case 4:
        return &commonPage;
    case 5:
        return &smsPage;
    case 14:
    case 15:
        *indexOut = index - 14;
        return &simPage;
    default:
        if (index >= 6 && index <= 13) {
            *indexOut = index - 6;
            return &alarmPage;
        }
        return nullptr;
    }
}

// The page itself is created by onTreeSelection, which runs when the tree reports the new
// selection. A value that is not in the tree changes nothing.
void TGCFG::selectPage(int index) {
    HTREEITEM item = tree.findValue(index);
    if (item != nullptr)
        tree.select(item);
}

void TGCFG::onTreeSelection() {
    if (treeWindow == nullptr)
        return;
    // The old page goes before currentIndex changes. Alarm and SIM pages work out their record
    // offsets from that index, so a changed index would make a page that is closing use another
    // entry.
    if (pageWindow != nullptr)
        DestroyWindow(pageWindow);
    pageWindow = nullptr;
    currentPage = nullptr;
    // Group rows carry -1 and have no page, so selecting one leaves the page area empty.
    const intptr_t value = tree.itemValue(tree.selected());
    if (value < 0 || value >= 16)
        return;
    int index = 0;
    DLGPAGE* page = pageAt(static_cast<int>(value), &index);
    if (page == nullptr)
        return;
    // Page and index are set before the window is created, because the page reads the index when
    // it loads its fields.
    currentPage = page;
    currentIndex = index;
    // Filling edit fields sends EN_CHANGE just as typing does. While pagesLive is 0, markModified
    // ignores it, so opening a page does not make the document count as changed.
    pagesLive = 0;
    const bool made = page->createWindow(hwnd);
    pagesLive = 1;
    // A page that could not be created must not stay current. pageWindow is already null here.
    if (!made) {
        currentPage = nullptr;
        return;
    }
    pageWindow = page->hwnd;
    MoveWindow(pageWindow, pageArea.x, pageArea.y, pageArea.width, pageArea.height, TRUE);
    ShowWindow(pageWindow, SW_SHOW);
    UpdateWindow(pageWindow);
    // The focus stays in the tree, so the arrow keys go on moving from page to page.
    SetFocus(treeWindow);
}

// Called for every edit, but the mark is redrawn just for the first one after the flag was
// cleared.
void TGCFG::markModified() {
    if (!document.modified && pagesLive) {
        document.modified = true;
        showModifiedMark();
    }
}

void TGCFG::onCommand(HWND, unsigned id, unsigned) {
    switch (id) {
    case CMD_NEW:
        document.newDocument();
        // The mark is refreshed whatever the outcome, since each of these document commands may
        // have changed the flag or been cancelled.
        showModifiedMark();
        break;
    case CMD_OPEN:
        document.openDocument();
        showModifiedMark();
        break;
    case CMD_SAVE:
        document.saveDocument();
        showModifiedMark();
        break;
    case CMD_SAVE_AS:
        document.saveDocumentAs();
        showModifiedMark();
        break;
    case CMD_WRITE:
        beginTransfer(true);
        break;
    // The document counts as modified as soon as a read is requested, before any contents have
    // arrived.
    case CMD_READ:
        beginTransfer(false);
        markModified();
        break;
    case CMD_STOP:
        // Passing false means that nothing received so far is applied.
        endTransfer(false);
        break;
    case CMD_SHOW_SIGNAL:
        setSignalDisplay(!signalOn());
        break;
    case CMD_CONNECT:
        connect.runModal(hwnd);
        break;
    case CMD_ONLINE_HELP:
        onlineHelp = !onlineHelp;
        CheckMenuItem(menu, CMD_ONLINE_HELP, MF_BYCOMMAND | (onlineHelp ? MF_CHECKED : 0));
        break;
    case CMD_ABOUT:
        about.runModal(hwnd);
        break;
    case CMD_EXIT:
        // Posted rather than sent, so this command handler returns before closing begins.
        PostMessageA(hwnd, WM_CLOSE, 0, 0);
        break;
    default:
        break;
    }
}

bool TGCFG::onNotify(NMHDR* header, LRESULT* result) {
    *result = 0;
    if (header == nullptr)
        return false;
    // Both the ANSI and the Unicode code are accepted, since either can arrive depending on the
    // format the control uses for notifications.
    if (treeWindow != nullptr && header->hwndFrom == treeWindow &&
        (header->code == TVN_SELCHANGEDA || header->code == TVN_SELCHANGEDW)) {
        onTreeSelection();
        return true;
    }
    if (toolbarTips != nullptr && header->hwndFrom == toolbarTips &&
        header->code == TTN_GETDISPINFOA) {
        auto* info = reinterpret_cast<NMTTDISPINFOA*>(header);
        for (const ToolTip& tip : kToolTips) {
            if (tip.command == header->idFrom) {
                // The text goes into the buffer inside the notification itself, so it needs no
                // storage of its own. A null hinst tells the tooltip that lpszText is a string and
                // not a resource.
                ui::loadText(tip.text, info->szText, sizeof info->szText, 63);
                info->lpszText = info->szText;
                info->hinst = nullptr;
                return true;
            }
        }
        // A request for a command without a row is still reported as handled, with no text filled
        // in.
        return true;
    }
    return false;
}

// For a status bar, itemID is the part number. Parts 0 and 1 get here while showModifiedMark or
// showPart1 has made them owner-drawn. A running transfer takes part 1 even when the signal
// display is on.
void TGCFG::drawItem(const DRAWITEMSTRUCT* item) {
    if (item->itemID == 0) {
        modifiedMark.draw(item->hDC);
    } else if (item->itemID == 1) {
        if (busy()) {
            transferMark.draw(item->hDC);
            progressBar.draw(item->hDC);
        } else {
            antennaMark.draw(item->hDC);
            for (GRECT& bar : signalBars)
                bar.draw(item->hDC);
        }
    }
}

LRESULT TGCFG::handleMessage(const MMSG& msg) {
    switch (msg.message) {
    case WM_CREATE:
        return 0;
    case WM_SETCURSOR:
        // Limited to the client area, so the borders keep their sizing pointers. Returning TRUE
        // stops Windows from setting another pointer.
        if (LOWORD(msg.lParam) == HTCLIENT && pointer != nullptr) {
            SetCursor(pointer);
            return TRUE;
        }
        return defaultMessage(msg);
    case WM_DRAWITEM: {
        auto* item = reinterpret_cast<const DRAWITEMSTRUCT*>(msg.lParam);
        if (msg.wParam == IDC_STATUS && item != nullptr && item->hwndItem == statusWindow) {
            drawItem(item);
            return TRUE;
        }
        return defaultMessage(msg);
    }
    case WM_NOTIFY: {
        LRESULT result;
        if (onNotify(reinterpret_cast<NMHDR*>(msg.lParam), &result))
            return result;
        return defaultMessage(msg);
    }
    case WM_MENUSELECT:
        // 0xFFFF with a null menu handle means that the menu has closed. For a popup the low word
        // is a position and not a command id, so looking it up could show the wrong hint; both
        // cases clear the text.
        if (HIWORD(msg.wParam) == 0xFFFF && msg.lParam == 0)
            status.setPartText(2, "");
        else if (HIWORD(msg.wParam) & MF_POPUP)
            status.setPartText(2, "");
        else
            status.setMenuHelp(2, LOWORD(msg.wParam), kMenuHints);
        return 0;
    case WM_EXITMENULOOP:
        status.setPartText(2, "");
        return 0;
    case WM_TRANSFER:
        onTransfer(msg.wParam, msg.lParam);
        return 0;
    default:
        return MFRAME::handleMessage(msg);
    }
}

// An owner-drawn part makes Windows send WM_DRAWITEM, which paints the mark; empty text removes
// it.
void TGCFG::showModifiedMark() {
    if (document.modified)
        status.setPartText(0 | SBT_OWNERDRAW, nullptr);
    else
        status.setPartText(0, "");
}

void TGCFG::showPart1() {
    // Either state needs drawing by drawItem. When both are off, empty text clears the part.
    if (busy() || signalOn())
        status.setPartText(1 | SBT_OWNERDRAW, nullptr);
    else
        status.setPartText(1, "");
}

void TGCFG::setStrength(int32_t value) {
    lastStrength = value;
    const int lit = litBars(value);
    for (int i = 0; i < strength::kBars; ++i)
        signalBars[i].colour = i < lit ? strength::kColours[i] : strength::kUnlit;
}

void TGCFG::setProgress(uint32_t bytes) {
    // The limit keeps the bar inside its part: with a full length of 130, half a record gives 65
    // and a larger count stays at 130.
    if (bytes > kRecordSize)
        bytes = kRecordSize;
    progressBar.width =
        static_cast<int32_t>(bytes * static_cast<uint32_t>(progressWidth) / kRecordSize);
}

bool TGCFG::busy() const {
    // Atomic, since the flag is shared with the transfer thread. Before initialise has created the
    // object the answer is false.
    return tran && tran->busy.load(std::memory_order_acquire) != 0;
}

bool TGCFG::signalOn() const {
    return tran && tran->signalMode.load(std::memory_order_acquire) != 0;
}

bool TGCFG::syncThread() {
    return tran && tran->syncThread();
}

// "Komunikační port nelze otevřít", then which port and the system's reason.
void TGCFG::portFailed() {
    char title[MWINDOW::kCaptionChars + 2];
    char text[ui::kTextBuffer];
    ui::loadText(IDS_TITLE, title, sizeof title, MWINDOW::kCaptionChars);
    ui::loadText(IDS_ERR_PORT, text, sizeof text, ui::kTextChars);
    char port[sizeof appState.portName + 1] = {};
    std::memcpy(port, appState.portName, sizeof appState.portName);
    const uint32_t code = tran ? tran->portError.load(std::memory_order_acquire) : 0;
    std::string message = std::string(text) + "\n\n" + port;
    if (code != 0)
        message += ": " + plat::errorText(code);
    MWINDOW::centredMessageBox(hwnd, message.c_str(), title, MB_OK | MB_ICONERROR);
}

void TGCFG::beginTransfer(bool write) {
    if (!tran)
        return;
    status.setPartText(2, "");
    writing_ = write;
    inFlight_ = true;
    tran->beginTransfer(write);
    inFlight_ = busy();
}

void TGCFG::endTransfer(bool apply) {
    if (!tran)
        return;
    // Only a completed read brings new contents: after a write the record
    // stays as the user has it (edits made while the write ran are kept), and
    // a completion that arrives after Stop applies nothing.
    const bool completedRead = apply && inFlight_ && !writing_;
    // Cleared whatever the outcome. When Stop comes first and TN_DONE is handled afterwards, that
    // second call finds the flag false and passes false on.
    inFlight_ = false;
    tran->endTransfer(completedRead);
}

void TGCFG::setSignalDisplay(bool on) {
    if (tran)
        tran->setSignalDisplay(on);
}

void TGCFG::storePage() {
    // Without an open page there are no controls to read, so the record stays as it is.
    if (currentPage != nullptr && currentPage->hwnd != nullptr)
        currentPage->storeRecord();
}

void TGCFG::reloadPage() {
    if (currentPage != nullptr && currentPage->hwnd != nullptr)
        currentPage->loadRecord();
}

void TGCFG::transferStateChanged(bool isBusy) {
    // A new transfer starts with a bar one pixel wide instead of the length left by the last one.
    if (isBusy)
        progressBar.width = 1;
    // Stored for WM_SETCURSOR, which applies it at the next mouse movement over the client area.
    pointer = LoadCursorA(nullptr, isBusy ? IDC_APPSTARTING : IDC_ARROW);
    // Write and Read are available while idle and Stop while busy, in the menu and on the toolbar
    // alike, so these commands cannot start a second transfer over a running one.
    const UINT idle = MF_BYCOMMAND | (isBusy ? MF_GRAYED : MF_ENABLED);
    const UINT stop = MF_BYCOMMAND | (isBusy ? MF_ENABLED : MF_GRAYED);
    EnableMenuItem(menu, CMD_WRITE, idle);
    EnableMenuItem(menu, CMD_READ, idle);
    EnableMenuItem(menu, CMD_STOP, stop);
    SendMessageA(toolbar.hwnd, TB_ENABLEBUTTON, CMD_WRITE, MAKELPARAM(!isBusy, 0));
    SendMessageA(toolbar.hwnd, TB_ENABLEBUTTON, CMD_READ, MAKELPARAM(!isBusy, 0));
    SendMessageA(toolbar.hwnd, TB_ENABLEBUTTON, CMD_STOP, MAKELPARAM(isBusy, 0));
    showPart1();
}

// Part 1 and the menu's check mark change together, so the menu shows whether the display is on.
void TGCFG::signalDisplayChanged(bool on) {
    showPart1();
    CheckMenuItem(menu, CMD_SHOW_SIGNAL, MF_BYCOMMAND | (on ? MF_CHECKED : MF_UNCHECKED));
}

void TGCFG::onTransfer(WPARAM code, LPARAM value) {
    switch (code) {
    case TN_DONE: {
        const bool wrote = inFlight_ && writing_;
        endTransfer(true);
        // The gateway has taken the last block: the user knows the write is
        // complete, not only that the progress bar stopped.
        if (wrote) {
            char text[ui::kTextBuffer];
            ui::loadText(IDS_WRITTEN, text, sizeof text, ui::kTextChars);
            status.setPartText(2, text);
        }
        break;
    }
    case TN_PORT_FAILED:
        portFailed();
        endTransfer(false);
        setSignalDisplay(false);
        break;
    case TN_FINISHED:
        syncThread();
        break;
    case TN_PROGRESS:
        setProgress(static_cast<uint32_t>(value));
        showPart1();
        break;
    case TN_SIGNAL:
        setStrength(static_cast<int32_t>(value));
        showPart1();
        break;
    default:
        break;
    }
}
