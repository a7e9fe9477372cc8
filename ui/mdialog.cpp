/*
 * Connects platform dialogs to MDIALOG objects. The first message reaches startDialogProc, which
 * takes the object from ui::creating, stores it in the dialog's user data and switches the
 * procedure to dialogProc. From then on dialogProc finds the object there and passes messages to
 * handleDialogMessage, which updates the object's state and calls its hooks.
 */
#include "ui/mdialog.h"

namespace {

INT_PTR dialogResult(bool handled) {
    return handled ? TRUE : FALSE;
}

} // namespace

namespace ui {

INT_PTR CALLBACK startDialogProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    // Only MDIALOG::create and runModal name this procedure, and both set
    // creating to a dialog object.
    auto* dialog = static_cast<MDIALOG*>(creating);
    if (dialog == nullptr)
        return FALSE;
    // Cleared before the message is handled, so a window opened from inside the handler can use
    // the variable for itself.
    creating = nullptr;
    SetWindowLongPtrA(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(dialog));
    SetWindowLongPtrA(hwnd, DWLP_DLGPROC, reinterpret_cast<LONG_PTR>(&dialogProc));
    dialog->hwnd = hwnd;
    return dialogResult(dialog->handleDialogMessage(MMSG{hwnd, message, wParam, lParam}));
}

INT_PTR CALLBACK dialogProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    auto* dialog = reinterpret_cast<MDIALOG*>(GetWindowLongPtrA(hwnd, GWLP_USERDATA));
    if (dialog == nullptr)
        return FALSE;
    return dialogResult(dialog->handleDialogMessage(MMSG{hwnd, message, wParam, lParam}));
}

} // namespace ui

MDIALOG::~MDIALOG() {
    // Overrides of handleDialogMessage in derived classes are no longer reached at this point; a
    // class that needs them for the last messages must call destroy in its own destructor.
    destroy();
}

LRESULT MDIALOG::defaultMessage(const MMSG& msg) {
    return DefDlgProcA(msg.hwnd, msg.message, msg.wParam, msg.lParam);
}

bool MDIALOG::create(HWND parent) {
    hwnd = CreateDialogParamA(ui::instance, MAKEINTRESOURCEA(templateId), parent,
                              &ui::startDialogProc, 0);
    return hwnd != nullptr;
}

bool MDIALOG::handleDialogMessage(const MMSG& msg) {
    switch (msg.message) {
    case WM_DESTROY:
        // The hook runs while hwnd is still valid; only afterwards is the handle dropped.
        onDestroy();
        hwnd = nullptr;
        return true;
    case WM_MOVE:
    case WM_SIZE:
        storeRect();
        return true;
    case WM_ENABLE:
        enabled = msg.wParam != 0;
        return false;
    case WM_SHOWWINDOW:
        visible = msg.wParam != 0;
        return false;
    case WM_SETCURSOR:
        if (cursor != nullptr && LOWORD(msg.lParam) == HTCLIENT) {
            SetCursor(cursor);
            // A dialog procedure's return value only says "handled". The message's real result
            // goes through DWLP_MSGRESULT, and 1 stops further cursor processing.
            SetWindowLongPtrA(msg.hwnd, DWLP_MSGRESULT, 1);
            return true;
        }
        return false;
    case WM_INITDIALOG:
        onCreate();
        // For WM_INITDIALOG, TRUE lets the system give the focus to the default control.
        return true;
    case WM_COMMAND:
        onCommand(reinterpret_cast<HWND>(msg.lParam), LOWORD(msg.wParam), HIWORD(msg.wParam));
        return true;
    default:
        return false;
    }
}

INT_PTR MDIALOG::runModal(HWND owner) {
    ui::creating = this;
    INT_PTR code =
        DialogBoxParamA(ui::instance, MAKEINTRESOURCEA(templateId), owner, &ui::startDialogProc, 0);
    // Still set only when the dialog never came into being.
    ui::creating = nullptr;
    return code;
}
