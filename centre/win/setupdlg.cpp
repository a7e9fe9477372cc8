#include "centre/win/setupdlg.h"

#include "centre/setup_fields.h"
#include "centre/texts.h"
#include "centre/win/resource_ids.h"
#include "ui/mwindow.h"

SETUPDLG::SETUPDLG(CENTRE_SETTINGS& values) : settings(values) {
    templateId = IDD_SETUP;
}

void SETUPDLG::onCreate() {
    HWND combo = GetDlgItem(hwnd, IDC_COM_PORT);
    char name[5];
    for (int i = 0; i < SETUP_PORT_NAME_COUNT; ++i) {
        setupPortName(i, name);
        SendMessageA(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(name));
    }
    // The fields cannot take more than the record holds.
    SendMessageA(combo, CB_LIMITTEXT, SETUP_COM_PORT_CHARS, 0);
    SendDlgItemMessageA(hwnd, IDC_READER, EM_LIMITTEXT, SETUP_READER_CHARS, 0);
    SendDlgItemMessageA(hwnd, IDC_TCP_PORT, EM_LIMITTEXT, SETUP_TCP_PORT_DIGITS, 0);
    SetDlgItemTextA(hwnd, IDC_COM_PORT, settings.comPort);
    SetDlgItemInt(hwnd, IDC_TCP_PORT, settings.tcpPort, FALSE);
    SetDlgItemTextA(hwnd, IDC_READER, settings.readClient);
}

void SETUPDLG::store() {
    // Each buffer holds a field's limit and one more character, so a longer
    // text (pasted past the limit) is still cut by the portable rule.
    char comPort[SETUP_COM_PORT_CHARS + 2] = {};
    char reader[SETUP_READER_CHARS + 2] = {};
    char tcpPort[SETUP_TCP_PORT_DIGITS + 2] = {};
    GetDlgItemTextA(hwnd, IDC_COM_PORT, comPort, sizeof(comPort));
    GetDlgItemTextA(hwnd, IDC_READER, reader, sizeof(reader));
    GetDlgItemTextA(hwnd, IDC_TCP_PORT, tcpPort, sizeof(tcpPort));
    storeSetupFields(comPort, reader, tcpPort, &settings);
}

void SETUPDLG::onCommand(HWND, unsigned id, unsigned) {
    if (id == IDOK) {
        char tcpPort[SETUP_TCP_PORT_DIGITS + 2] = {};
        GetDlgItemTextA(hwnd, IDC_TCP_PORT, tcpPort, sizeof(tcpPort));
        if (!validTcpPort(translateTcpPort(tcpPort))) {
            MWINDOW::messageBox(hwnd, IDS_TITLE, IDS_ERR_TCP_PORT, MB_OK | MB_ICONWARNING);
            SetFocus(GetDlgItem(hwnd, IDC_TCP_PORT));
            return;
        }
        store();
        EndDialog(hwnd, IDOK);
    } else if (id == IDCANCEL) {
        EndDialog(hwnd, IDCANCEL);
    }
}
