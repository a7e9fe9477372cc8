#include "config/win/dialogs.h"

#include <algorithm>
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

std::vector<std::string> CONNECT::machinePorts() {
    std::vector<std::string> ports;
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "HARDWARE\\DEVICEMAP\\SERIALCOMM", 0, KEY_READ, &key) ==
        ERROR_SUCCESS) {
        for (DWORD i = 0;; ++i) {
            char valueName[256];
            DWORD nameLength = sizeof valueName;
            BYTE data[64];
            DWORD dataLength = sizeof data - 1;
            DWORD type = 0;
            const LONG r =
                RegEnumValueA(key, i, valueName, &nameLength, nullptr, &type, data, &dataLength);
            if (r == ERROR_NO_MORE_ITEMS)
                break;
            if (r != ERROR_SUCCESS || type != REG_SZ)
                continue;
            data[dataLength] = 0;
            std::string port(reinterpret_cast<const char*>(data));
            while (!port.empty() && port.back() == 0)
                port.pop_back();
            // Only what the field can hold, once each.
            if (!port.empty() && port.size() <= kPortChars &&
                std::find(ports.begin(), ports.end(), port) == ports.end())
                ports.push_back(port);
        }
        RegCloseKey(key);
    }
    if (ports.empty()) {
        for (const char* name : {"COM1", "COM2", "COM3", "COM4"})
            ports.push_back(name);
    }
    return ports;
}

CONNECT::CONNECT() {
    templateId = IDD_CONNECT;
}

bool CONNECT::handleDialogMessage(const MMSG& msg) {
    if (msg.message == WM_INITDIALOG) {
        HWND combo = GetDlgItem(msg.hwnd, IDC_101);
        for (const std::string& name : machinePorts())
            SendMessageA(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(name.c_str()));
        cfgwin::appState.portName[8] = 0;
        SetWindowTextA(combo, cfgwin::appState.portName);
        return true;
    }
    if (msg.message == WM_COMMAND && LOWORD(msg.wParam) == IDOK) {
        char text[kPortChars + 1] = {};
        GetDlgItemTextA(msg.hwnd, IDC_101, text, sizeof text);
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
