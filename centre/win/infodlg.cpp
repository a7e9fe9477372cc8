#include "centre/win/infodlg.h"

#include "centre/netserver.h"
#include "centre/win/resource_ids.h"

INFODLG::INFODLG(CENTRE_SETTINGS& values, TGNETSRV& netServer)
    : settings(values), server(netServer) {
    templateId = IDD_INFO;
}

void INFODLG::onCreate() {
    SetDlgItemInt(hwnd, IDC_INFO_PORT, settings.tcpPort, FALSE);
    SetDlgItemInt(hwnd, IDC_INFO_CLIENTS, server.clients(), FALSE);
}

void INFODLG::onCommand(HWND, unsigned id, unsigned) {
    if (id == IDOK || id == IDCANCEL) {
        EndDialog(hwnd, id);
    }
}
