// The main window's commands: new, edit, delete, views, dialogs, help and
// the three text-file commands.
#include <windows.h>

#include <commdlg.h>
#include <shellapi.h>

#include <cstring>
#include <string>

#include "platform/file.h"
#include "platform/system.h"
#include "smsadmin/textfiles.h"
#include "smsadmin/win/mainwnd.h"
#include "smsadmin/win/resource_ids.h"
#include "smsadmin/win/texts.h"
#include "ui/framework.h"
#include "ui/mwindow.h"

namespace {

// The name buffers are one byte larger, for the terminator, and fileDialog gets that full size as
// its limit.
constexpr size_t kFileNameChars = 127;
constexpr const char* kHelpFile = "TGSMS.HLP";
constexpr const char* kHelpPage = "tgsms.html";

// name goes in as the suggested name or pattern and comes back as the chosen path. False covers
// cancelling as well as a failed dialog, such as a path too long for size.
bool fileDialog(HWND owner, bool save, char* name, size_t size) {
    // The filter list must end with two NULs: one is written out, the literal's own terminator is
    // the second.
    static const char kFilter[] = "ASCII Text [*.TXT]\0*.TXT\0";
    OPENFILENAMEA dialog = {};
    dialog.lStructSize = sizeof dialog;
    dialog.hwndOwner = owner;
    dialog.lpstrFilter = kFilter;
    dialog.lpstrFile = name;
    dialog.nMaxFile = static_cast<DWORD>(size);
    if (save) {
        dialog.Flags = OFN_PATHMUSTEXIST | OFN_OVERWRITEPROMPT;
        return GetSaveFileNameA(&dialog) != FALSE;
    }
    dialog.Flags = OFN_PATHMUSTEXIST | OFN_FILEMUSTEXIST;
    return GetOpenFileNameA(&dialog) != FALSE;
}

bool shellOpen(HWND owner, const char* path) {
    const auto result = reinterpret_cast<INT_PTR>(
        ShellExecuteA(owner, "open", path, nullptr, nullptr, SW_SHOWNORMAL));
    // ShellExecute reports success as a value above 32; smaller ones are error codes.
    return result > 32;
}

// A save or an export may not go onto a file of the store folder: made
// anew, it would lose messages.
bool outputAllowed(HWND owner, const SMSADM& adm, const char* name) {
    if (adm.isStoreFile(name)) {
        MWINDOW::messageBox(owner, IDS_TITLE, IDS_ERR_STORE_FILE, MB_OK | MB_ICONSTOP);
        return false;
    }
    return true;
}

// The text file a save or an export writes, replacing the file through a
// flushed temporary file and a rename (a power cut leaves the old file or
// the whole new one); its failure is told.
void writeOutput(HWND owner, const char* name, const std::string& bytes) {
    uint32_t error = 0;
    if (!plat::writeFileReplacing(name, bytes.data(), bytes.size(), &error))
        MWINDOW::messageBox(owner, IDS_TITLE, IDS_ERR_FILE, MB_OK | MB_ICONSTOP);
}

} // namespace

// Menu, toolbar and an activated list row all end up here. The three file commands put the working
// directory back afterwards, whatever their outcome, because the system's file dialogs can change
// it and openHelp looks for kHelpFile by its bare name.
void MAINWND::onCommand(HWND, unsigned id, unsigned) {
    switch (id) {
    case CMD_LOAD:
        loadMessage();
        restoreDirectory();
        break;
    case CMD_SAVE:
        saveMessages();
        restoreDirectory();
        break;
    case CMD_EXPORT:
        exportMessages();
        restoreDirectory();
        break;
    case CMD_QUIT:
        // Posted rather than sent, so this handler returns before the window starts to close.
        PostMessageA(hwnd, WM_CLOSE, 0, 0);
        break;
    case CMD_NEW:
        // Both buffers may still hold the message last selected, loaded or exported; a new message
        // has to start empty.
        editNumber[0] = '\0';
        editText[0] = '\0';
        runEditDialog();
        break;
    case CMD_EDIT: {
        const int row = list.nextSelected(-1);
        if (row < 0) {
            break;
        }
        uint8_t rowStatus = 0;
        uint8_t rowTime[6];
        // The row is read straight into the buffers the edit dialog works on; if that fails, no
        // dialog opens.
        if (!readForDisplay(static_cast<uint32_t>(row), &rowStatus, rowTime, editNumber,
                            editText)) {
            break;
        }
        runEditDialog();
        break;
    }
    case CMD_DELETE:
        deleteSelected();
        break;
    case CMD_DELETE_ALL:
        deleteAll();
        break;
    case CMD_SHOW_SENT:
        showView(true);
        break;
    case CMD_SHOW_RECEIVED:
        showView(false);
        break;
    case CMD_SETTINGS:
        setupDialog.runModal(hwnd);
        break;
    case CMD_HELP:
        openHelp();
        break;
    case CMD_ABOUT:
        aboutDialog.runModal(hwnd);
        break;
    default:
        break;
    }
}

void MAINWND::restoreDirectory() {
    SetCurrentDirectoryA(startDirectory);
}

// Expects the message in editNumber and editText, where the dialog also leaves the edited one.
// Result 1 is the dialog's OK. An edited row takes the same way as a new message: its outcome goes
// to addSent, and nothing here changes the record it came from.
void MAINWND::runEditDialog() {
    if (editDialog.runModal(hwnd) != 1) {
        return;
    }
    // recordCount belongs to the view on screen, so it is left alone while the received messages
    // are shown.
    if (addSent(editNumber, editText) && showSent) {
        recordCount = countSent();
        updateCount();
        // The count is unsigned: 0 - 1 would wrap to a huge row number.
        if (recordCount > 0) {
            list.ensureVisible(static_cast<int>(recordCount - 1), true);
        }
    }
}

void MAINWND::deleteSelected() {
    int row = list.nextSelected(-1);
    if (row < 0) {
        return;
    }
    if (messageBox(hwnd, IDS_TITLE, IDS_ASK_DELETE, MB_YESNO | MB_ICONQUESTION) != IDYES) {
        return;
    }
    // Each deletion moves the later records up by one: the k-th selected row
    // is record row - k by then.
    for (int k = 0; row >= 0; ++k) {
        const auto index = static_cast<uint32_t>(row - k);
        if (!(showSent ? deleteSent(index) : deleteReceived(index))) {
            tellDeleteFailed();
            break;
        }
        row = list.nextSelected(row);
    }
    recordCount = showSent ? countSent() : countReceived();
    freeWindow();
    list.deleteAllItems();
    updateCount();
    formattedIndex = -1;
    InvalidateRect(list.hwnd, nullptr, TRUE);
}

// Says why a delete could not be made and, on a full disk, what still works.
void MAINWND::tellDeleteFailed() {
    std::string path;
    uint32_t code = 0;
    deleteError(showSent, &path, &code);
    if (path.empty()) {
        return; // nothing was tried (the record was gone)
    }
    char format[ui::kTextBuffer];
    char caption[ui::kTextBuffer];
    ui::loadText(plat::isDiskFull(code) ? IDS_ERR_DELETE_FULL : IDS_ERR_DELETE, format,
                 sizeof format, ui::kTextChars);
    ui::loadText(IDS_TITLE, caption, sizeof caption, ui::kTextChars);
    std::string message = format;
    const size_t at = message.find("%1");
    if (at != std::string::npos) {
        message.replace(at, 2, path + ": " + plat::errorText(code));
    }
    MWINDOW::centredMessageBox(hwnd, message.c_str(), caption, MB_OK | MB_ICONSTOP);
}

void MAINWND::deleteAll() {
    if (messageBox(hwnd, IDS_TITLE, IDS_ASK_DELETE_ALL, MB_YESNO | MB_ICONQUESTION) != IDYES) {
        return;
    }
    if (showSent) {
        deleteAllSent();
    } else {
        deleteAllReceived();
    }
    freeWindow();
    list.deleteAllItems();
    recordCount = 0;
    updateCount();
    formattedIndex = -1;
    InvalidateRect(list.hwnd, nullptr, TRUE);
}

// Swaps the program's file name for the page's: "a\b.exe" becomes "a\tgsms.html". Without a
// separator the whole path is dropped and the bare page name remains.
std::string MAINWND::helpPagePath() const {
    std::string path = plat::programPath();
    const size_t slash = path.find_last_of("\\/");
    path.erase(slash == std::string::npos ? 0 : slash + 1);
    return path + kHelpPage;
}

void MAINWND::openHelp() {
    // Current Windows has no viewer for the help file's format: without the
    // file or the viewer the help page beside the program opens instead.
    if (GetFileAttributesA(kHelpFile) != INVALID_FILE_ATTRIBUTES &&
        WinHelpA(hwnd, kHelpFile, HELP_CONTENTS, 0)) {
        // onDestroy closes the help viewer only when this is set.
        helpUsed = 1;
        return;
    }
    const std::string page = helpPagePath();
    (openDocument != nullptr ? openDocument : shellOpen)(hwnd, page.c_str());
}

// Overwrites editNumber and editText with the row's message. A row of -1, meaning none, gives
// false before the conversion to unsigned could turn it into a huge index.
bool MAINWND::readRow(int row, uint8_t* statusOut, uint8_t* timeOut) {
    return row >= 0 &&
           readForDisplay(static_cast<uint32_t>(row), statusOut, timeOut, editNumber, editText);
}

void MAINWND::loadMessage() {
    char name[kFileNameChars + 1] = "*.txt";
    if (!(askFileName != nullptr ? askFileName : fileDialog)(hwnd, false, name, sizeof name)) {
        return;
    }
    MessageLoadFailure why;
    if (!loadMessageFile(name, editNumber, editText, &why)) {
        messageBox(hwnd, IDS_TITLE,
                   why.kind == MessageLoadFailure::NOT_TEXT ? IDS_ERR_NOT_TEXT : IDS_ERR_FILE,
                   MB_OK | MB_ICONSTOP);
        return;
    }
    runEditDialog();
}

bool MAINWND::chooseOutput(char* name, size_t size) {
    uint8_t rowStatus = 0;
    uint8_t rowTime[6];
    if (!readRow(list.focusedItem(), &rowStatus, rowTime)) {
        return false;
    }
    return (askFileName != nullptr ? askFileName : fileDialog)(hwnd, true, name, size);
}

void MAINWND::writeSelectedRows(const char* name,
                                const std::function<std::string(const uint8_t* time)>& line) {
    int row = list.nextSelected(-1);
    if (row < 0) {
        return;
    }
    if (!outputAllowed(hwnd, *this, name)) {
        return;
    }
    uint8_t rowStatus = 0;
    uint8_t rowTime[6];
    std::string bytes;
    for (; row >= 0; row = list.nextSelected(row)) {
        if (!readRow(row, &rowStatus, rowTime)) {
            break;
        }
        bytes += line(rowTime);
    }
    writeOutput(hwnd, name, bytes);
}

void MAINWND::saveMessages() {
    char name[kFileNameChars + 1] = "sms.txt";
    if (!chooseOutput(name, sizeof name)) {
        return;
    }
    writeSelectedRows(name, [this](const uint8_t*) { return saveBlock(editNumber, editText); });
}

void MAINWND::exportMessages() {
    char name[kFileNameChars + 1] = "sms.txt";
    if (!chooseOutput(name, sizeof name)) {
        return;
    }
    const bool quoteNumbers =
        messageBox(hwnd, IDS_TITLE, IDS_ASK_QUOTES, MB_YESNO | MB_ICONQUESTION) == IDYES;
    const bool splitDateTime =
        messageBox(hwnd, IDS_TITLE, IDS_ASK_SPLIT, MB_YESNO | MB_ICONQUESTION) == IDYES;
    writeSelectedRows(name, [&](const uint8_t* time) {
        return exportLine(time, editNumber, editText, quoteNumbers, splitDateTime);
    });
}
