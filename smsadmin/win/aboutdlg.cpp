/*
 * Ends the dialog with the command id as its result.
 */
#include "smsadmin/win/aboutdlg.h"

void ABOUTDLG::onCommand(HWND, unsigned id, unsigned) {
    if (id == IDOK || id == IDCANCEL) {
        EndDialog(hwnd, static_cast<INT_PTR>(id));
    }
}
