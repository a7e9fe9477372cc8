/*
 * Moves data between a page's controls and the shared record, and serves the page's tooltips.
 * Creating the dialog builds the tooltips and then loads the record; destroying it stores the
 * controls back before the window handle is dropped. Derived pages supply the load, store and
 * command steps and build them from the text, number and check box helpers here.
 */
#include "config/win/dlgpage.h"

#include <commctrl.h>

#include <cstdio>
#include <cstring>

#include "ui/framework.h"

char DLGPAGE::tipText[256];

DLGPAGE::DLGPAGE(PAGEHOST& pageHost, uint16_t pageTemplate, const Tip* tips)
    : tipTable(tips), host(pageHost) {
    templateId = pageTemplate;
}

bool DLGPAGE::handleDialogMessage(const MMSG& msg) {
    switch (msg.message) {
    case WM_INITDIALOG:
        return onInitDialog();
    case WM_DESTROY:
        onPageDestroy();
        // Cleared only after the page has stored its controls, which are reached through it. The
        // document tests it before asking a page to load or store.
        hwnd = nullptr;
        return true;
    case WM_COMMAND:
        return onPageCommand(LOWORD(msg.wParam), HIWORD(msg.wParam),
                             reinterpret_cast<HWND>(msg.lParam));
    case WM_NOTIFY:
        return supplyTip(reinterpret_cast<NMHDR*>(msg.lParam));
    default:
        return false;
    }
}

bool DLGPAGE::onInitDialog() {
    createTooltips();
    loadRecord();
    return true;
}

void DLGPAGE::onPageDestroy() {
    // Must run first: child controls still exist during WM_DESTROY and are gone soon after.
    storeRecord();
    if (tipWindow != nullptr)
        DestroyWindow(tipWindow);
    tipWindow = nullptr;
}

void DLGPAGE::createTooltips() {
    if (tipTable == nullptr)
        return;
    tipWindow =
        CreateWindowExA(WS_EX_TOPMOST, TOOLTIPS_CLASSA, nullptr,
                        WS_POPUP | TTS_ALWAYSTIP | TTS_NOPREFIX, CW_USEDEFAULT, CW_USEDEFAULT,
                        CW_USEDEFAULT, CW_USEDEFAULT, hwnd, nullptr, ui::instance, nullptr);
    if (tipWindow == nullptr)
        return;
    SetWindowPos(tipWindow, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    for (const Tip* t = tipTable; t->controlId != -1; ++t) {
        TOOLINFOA tool = {};
        tool.cbSize = TTTOOLINFOA_V1_SIZE;
        // The tool id is the control's window handle, and the tooltip subclasses the control to
        // see the mouse itself, so the message loop needs no relaying.
        tool.uFlags = TTF_IDISHWND | TTF_SUBCLASS;
        tool.hwnd = hwnd;
        tool.uId = reinterpret_cast<UINT_PTR>(GetDlgItem(hwnd, t->controlId));
        // The text is requested at display time through supplyTip, so a change of onlineHelp takes
        // effect without rebuilding the tooltips.
        tool.lpszText = LPSTR_TEXTCALLBACKA;
        SendMessageA(tipWindow, TTM_ADDTOOLA, 0, reinterpret_cast<LPARAM>(&tool));
    }
    // Setting a width, here 400 pixels, also allows a tip to break into several lines.
    SendMessageA(tipWindow, TTM_SETMAXTIPWIDTH, 0, 400);
}

bool DLGPAGE::supplyTip(NMHDR* header) {
    if (header == nullptr || header->code != TTN_GETDISPINFOA || header->hwndFrom != tipWindow ||
        tipWindow == nullptr || !host.onlineHelp || tipTable == nullptr)
        return false;
    auto* info = reinterpret_cast<NMTTDISPINFOA*>(header);
    for (const Tip* t = tipTable; t->controlId != -1; ++t) {
        if (reinterpret_cast<UINT_PTR>(GetDlgItem(hwnd, t->controlId)) != header->idFrom)
            continue;
        // If the string cannot be loaded, the tip is empty instead of showing the previous one's
        // text.
        tipText[0] = 0;
        LoadStringA(ui::instance, static_cast<UINT>(t->stringId), tipText, sizeof tipText);
        // The tooltip reads this pointer after the handler returns, so the buffer has to be
        // static.
        info->lpszText = tipText;
        info->hinst = nullptr;
        return true;
    }
    return false;
}

long DLGPAGE::readDecimal(const char* text) {
    const char* p = text;
    while (*p == ' ' || (*p >= '\t' && *p <= '\r'))
        ++p;
    bool negative = false;
    if (*p == '+' || *p == '-')
        negative = *p++ == '-';
    long value = 0;
    for (; *p >= '0' && *p <= '9'; ++p) {
        // Further digits are skipped once nine significant ones are held, so the value stays at or
        // below 999999999 and fits a 32-bit long: 12345678901 gives 123456789.
        if (value < 100000000L)
            value = value * 10 + (*p - '0');
    }
    return negative ? -value : value;
}

void DLGPAGE::loadText(int controlId, size_t offset, size_t size) {
    char text[256];
    size_t n = 0;
    while (n < size && n < sizeof text - 1 && cfgwin::record[offset + n] != 0) {
        text[n] = static_cast<char>(cfgwin::record[offset + n]);
        ++n;
    }
    text[n] = 0;
    SetDlgItemTextA(hwnd, controlId, text);
}

// For a 16-byte field the call gets 15 and keeps 14 characters, leaving two zero bytes at the end.
// The field must not be larger than the local buffer.
void DLGPAGE::storeText(int controlId, size_t offset, size_t size) {
    std::memset(cfgwin::record + offset, 0, size);
    char text[256] = {};
    // GetDlgItemTextA keeps at most (its size - 1) characters.
    GetDlgItemTextA(hwnd, controlId, text, static_cast<int>(size - 1));
    std::memcpy(cfgwin::record + offset, text, std::strlen(text));
}

void DLGPAGE::loadNumber(const Number& n) {
    char text[16];
    std::snprintf(text, sizeof text, "%u", cfgwin::record[n.field.offset]);
    SetDlgItemTextA(hwnd, n.controlId, text);
}

void DLGPAGE::storeNumber(const Number& n) {
    char text[14] = {};
    GetDlgItemTextA(hwnd, n.controlId, text, sizeof text);
    long value = readDecimal(text);
    // Limiting comes before the cast to one byte: with a maximum of 255, an entry of 300 is stored
    // as 255, not 44. The range itself must therefore lie within 0 to 255.
    if (value < n.minimum)
        value = n.minimum;
    if (value > n.maximum)
        value = n.maximum;
    cfgwin::record[n.field.offset] = static_cast<uint8_t>(value);
}

// Changes only the displayed text; the record keeps its old value until storeNumber runs. Empty
// text reads as 0 and is then raised to the minimum if that is higher.
void DLGPAGE::clampField(const Number& n) {
    char text[13] = {};
    GetDlgItemTextA(hwnd, n.controlId, text, sizeof text);
    long value = readDecimal(text);
    if (value < n.minimum)
        value = n.minimum;
    if (value > n.maximum)
        value = n.maximum;
    std::snprintf(text, sizeof text, "%u", static_cast<unsigned>(value));
    SetDlgItemTextA(hwnd, n.controlId, text);
}

bool DLGPAGE::checked(int controlId) {
    return IsDlgButtonChecked(hwnd, controlId) == BST_CHECKED;
}

void DLGPAGE::check(int controlId, bool on) {
    CheckDlgButton(hwnd, controlId, on ? BST_CHECKED : BST_UNCHECKED);
}
