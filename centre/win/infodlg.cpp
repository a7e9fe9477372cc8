/*
 * Fills the info dialog from the settings and the live server when it is created. The values are
 * read once, so an open dialog does not follow later changes.
 */
#include "centre/win/infodlg.h"

#include "centre/netserver.h"
#include "centre/texts.h"
#include "centre/win/resource_ids.h"

INFODLG::INFODLG(CENTRE_SETTINGS& values, TGNETSRV& netServer)
    : settings(values), server(netServer) {
    templateId = IDD_INFO;
}

void INFODLG::onCreate() {
    // A server that does not listen is shown stopped, not with its port.
    if (server.listenState() == MSOCKSRV::LISTEN_UP) {
        SetDlgItemInt(hwnd, IDC_INFO_PORT, settings.tcpPort, FALSE);
    } else {
        char stopped[64];
        if (LoadStringA(ui::instance, IDS_INFO_STOPPED, stopped, sizeof stopped) > 0) {
            SetDlgItemTextA(hwnd, IDC_INFO_PORT, stopped);
        }
    }
    SetDlgItemInt(hwnd, IDC_INFO_CLIENTS, server.clients(), FALSE);
}

void INFODLG::onCommand(HWND, unsigned id, unsigned) {
    // Windows sends IDCANCEL for Escape too, so that key also closes the dialog.
    if (id == IDOK || id == IDCANCEL) {
        EndDialog(hwnd, id);
    }
}
