#include "smsadmin/win/editdlg.h"

#include <string>

#include "smsadmin/recipients.h"
#include "smsadmin/store.h"
#include "smsadmin/win/display.h"
#include "smsadmin/win/resource_ids.h"
#include "smsadmin/win/texts.h"
#include "ui/framework.h"
#include "ui/mwindow.h"

void EDITDLG::onCreate() {
    HWND text = GetDlgItem(hwnd, IDC_TEXT);
    // The box reports its soft line breaks (CR CR LF where it wraps a line).
    SendMessageA(text, EM_FMTLINES, TRUE, 0);
    SendMessageA(text, EM_SETLIMITTEXT, smsview::kTextLimit, 0);
    SetDlgItemTextA(hwnd, IDC_NUMBER, editNumber != nullptr ? editNumber : "");
    SetDlgItemTextA(hwnd, IDC_TEXT, editText != nullptr ? editText : "");
    PostMessageA(hwnd, WM_COMMAND, MAKEWPARAM(IDC_TEXT, EN_CHANGE), reinterpret_cast<LPARAM>(text));
}

void EDITDLG::updateCounters() {
    const int used = GetWindowTextLengthA(GetDlgItem(hwnd, IDC_TEXT));
    const size_t n = used > 0 ? static_cast<size_t>(used) : 0;
    SetDlgItemInt(hwnd, IDC_USED, static_cast<UINT>(n), FALSE);
    SetDlgItemInt(hwnd, IDC_LEFT, static_cast<UINT>(smsview::charactersLeft(n)), FALSE);
}

void EDITDLG::takeTexts() {
    if (editNumber == nullptr || editText == nullptr) {
        return;
    }
    GetDlgItemTextA(hwnd, IDC_NUMBER, editNumber, SMS_STRING_SIZE);
    HWND text = GetDlgItem(hwnd, IDC_TEXT);
    // With its soft line breaks a text near the limit would not fit the
    // store's 511 characters and lose its end: such a text is taken without
    // them (the breaks the user typed stay).
    if (GetWindowTextLengthA(text) > static_cast<int>(smsview::kTextLimit)) {
        SendMessageA(text, EM_FMTLINES, FALSE, 0);
    }
    GetWindowTextA(text, editText, SMS_STRING_SIZE);
}

bool EDITDLG::numbersAccepted() {
    char numbers[SMS_STRING_SIZE] = {};
    GetDlgItemTextA(hwnd, IDC_NUMBER, numbers, sizeof numbers);
    std::string wrong;
    const RecipientCheck check = checkRecipients(numbers, sizeof numbers, &wrong);
    if (check == RecipientCheck::Ok)
        return true;
    HWND box = GetDlgItem(hwnd, IDC_NUMBER);
    if (check == RecipientCheck::Empty) {
        MWINDOW::messageBox(hwnd, IDS_TITLE, IDS_ERR_NO_NUMBER, MB_OK | MB_ICONWARNING);
    } else {
        char format[ui::kTextBuffer];
        char caption[ui::kTextBuffer];
        ui::loadText(IDS_ERR_NUMBER, format, sizeof format, ui::kTextChars);
        ui::loadText(IDS_TITLE, caption, sizeof caption, ui::kTextChars);
        std::string message = format;
        const size_t at = message.find("%1");
        if (at != std::string::npos)
            message.replace(at, 2, "\"" + wrong + "\"");
        // The wrong number selected, to be typed over.
        SetFocus(box);
        const size_t start = std::string(numbers).find(wrong);
        if (start != std::string::npos)
            SendMessageA(box, EM_SETSEL, start, start + wrong.size());
        MWINDOW::centredMessageBox(hwnd, message.c_str(), caption, MB_OK | MB_ICONWARNING);
        return false;
    }
    SetFocus(box);
    return false;
}

void EDITDLG::onCommand(HWND, unsigned id, unsigned code) {
    switch (id) {
    case IDC_TEXT:
        if (code == EN_CHANGE) {
            updateCounters();
        }
        break;
    case IDOK:
        if (!numbersAccepted())
            break;
        takeTexts();
        EndDialog(hwnd, 1);
        break;
    case IDCANCEL:
        EndDialog(hwnd, 2);
        break;
    default:
        break;
    }
}
