/*
 * Handles the messages of two modal dialogs, each ended by EndDialog with the button's id. The
 * port dialog starts from the port name in the shared settings and changes it on OK only, so
 * Cancel leaves it as it was.
 */
#include "config/win/dialogs.h"

#include <cstring>

#include "config/win/cfg_data.h"
#include "config/win/resource_ids.h"

ABOUT::ABOUT() {
    templateId = IDD_ABOUT;
}

bool ABOUT::handleDialogMessage(const MMSG& msg) {
    if (msg.message == WM_COMMAND &&
        (LOWORD(msg.wParam) == IDOK || LOWORD(msg.wParam) == IDCANCEL)) {
        EndDialog(msg.hwnd, LOWORD(msg.wParam));
        return true;
    }
    return MDIALOG::handleDialogMessage(msg);
}

CONNECT::CONNECT() {
    templateId = IDD_CONNECT;
}

bool CONNECT::handleDialogMessage(const MMSG& msg) {
    if (msg.message == WM_INITDIALOG) {
        HWND combo = GetDlgItem(msg.hwnd, IDC_101);
        char name[] = "COM1";
        for (char digit = '1'; digit <= '4'; ++digit) {
            name[3] = digit;
            SendMessageA(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(name));
        }
        // The name may come from stored bytes without a zero, so it is ended here before use as a
        // string.
        cfgwin::appState.portName[8] = 0;
        SetWindowTextA(combo, cfgwin::appState.portName);
        return true;
    }
    if (msg.message == WM_COMMAND && LOWORD(msg.wParam) == IDOK) {
        char text[kPortChars + 1] = {};
        GetDlgItemTextA(msg.hwnd, IDC_101, text, sizeof text);
        // Clearing the whole field first keeps the tail of a longer old name from surviving behind
        // a shorter new one.
        std::memset(cfgwin::appState.portName, 0, sizeof cfgwin::appState.portName);
        std::memcpy(cfgwin::appState.portName, text, std::strlen(text));
        EndDialog(msg.hwnd, IDOK);
        return true;
    }
    if (msg.message == WM_COMMAND && LOWORD(msg.wParam) == IDCANCEL) {
        EndDialog(msg.hwnd, IDCANCEL);
        return true;
    }
    return MDIALOG::handleDialogMessage(msg);
}
