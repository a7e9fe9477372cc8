/*
 * Fills the link dialog from the settings the main window shows and, on OK, turns the controls
 * back into one LINK_SETTINGS record. onCreate posts a click for the radio button it checks, so
 * the first enabling of the input fields takes the same path through onCommand and applyChoice as
 * a user's click. accept hands the finished record to the main window in one call before it closes
 * the dialog with result 1. Cancelling closes it with 2 and changes no setting.
 */
#include "smsadmin/win/setupdlg.h"

#include <cstring>

#include "smsadmin/win/display.h"
#include "smsadmin/win/mainwnd.h"
#include "smsadmin/win/resource_ids.h"
#include "smsadmin/win/sms_program.h"

namespace {

// With its NUL this makes 9 bytes, which fit the 10 of LINK_SETTINGS::comPortName.
constexpr size_t kPortNameChars = 8;
// With the NUL these fill LINK_SETTINGS::hostAddress (64 bytes) exactly; a larger value here alone
// would make the copy in accept overrun it.
constexpr size_t kAddressChars = 63;
constexpr const char* kPortChoices[] = {"COM1", "COM2", "COM3", "COM4"};

} // namespace

void SETUPDLG::onCreate() {
    const uint8_t mode = mainWindow->connectionMode.load(std::memory_order_acquire);
    const unsigned checked =
        mode == LINK_NETWORK ? IDC_NETWORK : (mode == LINK_DIRECT ? IDC_DIRECT : IDC_NONE);
    // Works on the id range 103 to 105, so the three radio ids must stay consecutive.
    CheckRadioButton(hwnd, IDC_NETWORK, IDC_NONE, static_cast<int>(checked));
    // The values the user interface set last; the links' own copies belong
    // to the transfer thread.
    const LINK_SETTINGS& link = mainWindow->linkSettings();
    SetDlgItemTextA(hwnd, IDC_COM, link.comPortName);
    for (const char* name : kPortChoices) {
        SendDlgItemMessageA(hwnd, IDC_COM, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(name));
    }
    SetDlgItemTextA(hwnd, IDC_ADDRESS, link.hostAddress);
    SetDlgItemInt(hwnd, IDC_PORT, link.port, FALSE);
    // CheckRadioButton raises no BN_CLICKED; without this message the fields would keep the
    // enabled state the template gives them.
    PostMessageA(hwnd, WM_COMMAND, MAKEWPARAM(checked, BN_CLICKED),
                 reinterpret_cast<LPARAM>(GetDlgItem(hwnd, static_cast<int>(checked))));
}

void SETUPDLG::applyChoice(unsigned id) {
    const bool network = id == IDC_NETWORK;
    const bool direct = id == IDC_DIRECT;
    EnableWindow(GetDlgItem(hwnd, IDC_ADDRESS), network);
    EnableWindow(GetDlgItem(hwnd, IDC_PORT), network);
    EnableWindow(GetDlgItem(hwnd, IDC_COM), direct);
}

void SETUPDLG::accept() {
    char port[kPortNameChars + 1];
    char address[kAddressChars + 1];
    char number[16];
    GetDlgItemTextA(hwnd, IDC_COM, port, sizeof port);
    GetDlgItemTextA(hwnd, IDC_ADDRESS, address, sizeof address);
    GetDlgItemTextA(hwnd, IDC_PORT, number, sizeof number);
    // A longer entry than the buffer is not a number: GetDlgItemTextA would
    // have cut it to one.
    const bool numberFits = GetWindowTextLengthA(GetDlgItem(hwnd, IDC_PORT)) < 16;
    uint8_t mode = LINK_NONE;
    if (IsDlgButtonChecked(hwnd, IDC_DIRECT) == BST_CHECKED) {
        mode = LINK_DIRECT;
    }
    if (IsDlgButtonChecked(hwnd, IDC_NETWORK) == BST_CHECKED) {
        mode = LINK_NETWORK;
    }
    LINK_SETTINGS link;
    std::memcpy(link.comPortName, port, sizeof port);
    std::memcpy(link.hostAddress, address, sizeof address);
    // An entry of 16 digits or more gives port 0 instead of the number its first 15 digits would
    // make.
    link.port = numberFits ? smsview::parsePort(number) : 0;
    link.connectionMode = mode;
    mainWindow->changeLinkSettings(link);
    app->settingsChanged = 1;
    EndDialog(hwnd, 1);
}

void SETUPDLG::onCommand(HWND, unsigned id, unsigned code) {
    switch (id) {
    case IDC_NETWORK:
    case IDC_DIRECT:
    case IDC_NONE:
        if (code == BN_CLICKED) {
            // One choice at a time, also where the platform's automatic
            // radio buttons leave the others of the group checked (Wine).
            CheckRadioButton(hwnd, IDC_NETWORK, IDC_NONE, static_cast<int>(id));
            applyChoice(id);
        }
        break;
    case IDOK:
        accept();
        break;
    case IDCANCEL:
        EndDialog(hwnd, 2);
        break;
    default:
        break;
    }
}
