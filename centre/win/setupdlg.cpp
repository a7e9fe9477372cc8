#include "centre/win/setupdlg.h"

#include <cstring>

#include "centre/win/resource_ids.h"

namespace {

constexpr int kComPortChars = sizeof(CENTRE_SETTINGS::comPort) - 1;
constexpr int kReaderChars = sizeof(CENTRE_SETTINGS::readClient) - 1;
// The longest unsigned 32-bit number.
constexpr int kTcpPortDigits = 10;

} // namespace

SETUPDLG::SETUPDLG(CENTRE_SETTINGS& values) : settings(values) {
    templateId = IDD_SETUP;
}

void SETUPDLG::onCreate() {
    HWND combo = GetDlgItem(hwnd, IDC_COM_PORT);
    char name[] = "COM1";
    for (char digit = '1'; digit <= '4'; ++digit) {
        name[sizeof(name) - 2] = digit;
        SendMessageA(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(name));
    }
    // The fields cannot take more than the record holds.
    SendMessageA(combo, CB_LIMITTEXT, kComPortChars, 0);
    SendDlgItemMessageA(hwnd, IDC_READER, EM_LIMITTEXT, kReaderChars, 0);
    SendDlgItemMessageA(hwnd, IDC_TCP_PORT, EM_LIMITTEXT, kTcpPortDigits, 0);
    SetDlgItemTextA(hwnd, IDC_COM_PORT, settings.comPort);
    SetDlgItemInt(hwnd, IDC_TCP_PORT, settings.tcpPort, FALSE);
    SetDlgItemTextA(hwnd, IDC_READER, settings.readClient);
}

void SETUPDLG::store() {
    char comPort[sizeof(settings.comPort)] = {};
    char reader[sizeof(settings.readClient)] = {};
    GetDlgItemTextA(hwnd, IDC_COM_PORT, comPort, sizeof(comPort));
    GetDlgItemTextA(hwnd, IDC_READER, reader, sizeof(reader));
    BOOL translated = FALSE;
    const UINT port = GetDlgItemInt(hwnd, IDC_TCP_PORT, &translated, FALSE);
    std::memcpy(settings.comPort, comPort, sizeof(comPort));
    std::memcpy(settings.readClient, reader, sizeof(reader));
    settings.comPort[sizeof(settings.comPort) - 1] = 0;
    settings.readClient[sizeof(settings.readClient) - 1] = 0;
    settings.tcpPort = translated ? port : 0;
    settings.changed = 1;
}

void SETUPDLG::onCommand(HWND, unsigned id, unsigned) {
    if (id == IDOK) {
        store();
        EndDialog(hwnd, IDOK);
    } else if (id == IDCANCEL) {
        EndDialog(hwnd, IDCANCEL);
    }
}
