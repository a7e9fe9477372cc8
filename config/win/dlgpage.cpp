#include "config/win/dlgpage.h"

#include <cstdio>
#include <cstring>

#include "ui/framework.h"
#include "ui/tooltips.h"
#include "util/digits.h"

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
    if (tipTable != nullptr)
        tipWindow = ui::createToolTips(hwnd, tipTable);
}

bool DLGPAGE::supplyTip(NMHDR* header) {
    return host.onlineHelp && ui::supplyToolTip(header, tipWindow, hwnd, tipTable);
}

void DLGPAGE::loadText(int controlId, const CfgField& field, size_t index) {
    const uint8_t* at = cfgwin::record + field.at(index);
    char text[256];
    size_t n = 0;
    while (n < field.size && n < sizeof text - 1 && at[n] != 0) {
        text[n] = static_cast<char>(at[n]);
        ++n;
    }
    text[n] = 0;
    SetDlgItemTextA(hwnd, controlId, text);
}

void DLGPAGE::storeText(int controlId, const CfgField& field, size_t index) {
    static_assert(sizeof(CFGREC::alarmText[0]) < 256, "the longest text fits the buffer");
    uint8_t* at = cfgwin::record + field.at(index);
    std::memset(at, 0, field.size);
    char text[256] = {};
    // GetDlgItemTextA keeps at most (its size - 1) characters.
    GetDlgItemTextA(hwnd, controlId, text, field.maxChars + 1);
    std::memcpy(at, text, std::strlen(text));
}

void DLGPAGE::loadNumber(const Number& n) {
    char text[16];
    std::snprintf(text, sizeof text, "%u", cfgwin::record[n.field->offset]);
    SetDlgItemTextA(hwnd, n.controlId, text);
}

long DLGPAGE::numberInRange(const Number& n, int textSize) {
    char text[16] = {};
    GetDlgItemTextA(hwnd, n.controlId, text, textSize);
    const long value = readDecimal(text);
    return value < n.minimum ? n.minimum : value > n.maximum ? n.maximum : value;
}

void DLGPAGE::storeNumber(const Number& n) {
    cfgwin::record[n.field->offset] = static_cast<uint8_t>(numberInRange(n, 14));
}

void DLGPAGE::clampField(const Number& n) {
    char text[16];
    std::snprintf(text, sizeof text, "%u", static_cast<unsigned>(numberInRange(n, 13)));
    SetDlgItemTextA(hwnd, n.controlId, text);
}

bool DLGPAGE::checked(int controlId) {
    return IsDlgButtonChecked(hwnd, controlId) == BST_CHECKED;
}

void DLGPAGE::check(int controlId, bool on) {
    CheckDlgButton(hwnd, controlId, on ? BST_CHECKED : BST_UNCHECKED);
}
