#include "config/win/mdoc.h"

#include <commdlg.h>

#include <cstring>
#include <string>

#include "config/cfgcheck.h"
#include "config/win/cfg_data.h"
#include "config/win/dlgpage.h"
#include "ui/framework.h"
#include "ui/mwindow.h"

MDOC::MDOC() = default;

void MDOC::message(unsigned textId, UINT type) {
    MWINDOW::messageBox(owner, idTitle, textId, type);
}

void MDOC::closeFile() {
    if (file != INVALID_HANDLE_VALUE)
        CloseHandle(file);
    file = INVALID_HANDLE_VALUE;
}

bool MDOC::readFile(void* data, DWORD size, DWORD* got) {
    *got = 0;
    return ReadFile(file, data, size, got, nullptr) != FALSE;
}

bool MDOC::writeFile(const void* data, DWORD size) {
    DWORD put = 0;
    return WriteFile(file, data, size, &put, nullptr) != FALSE && put == size;
}

bool MDOC::newDocument() {
    if (!querySave())
        return false;
    resetRecord();
    untitled = true;
    modified = false;
    char name[ui::kTextBuffer];
    ui::loadText(idUntitled, name, sizeof name, ui::kTextChars);
    fileName = name;
    updateTitle();
    return true;
}

bool MDOC::chooseFile(bool save, std::string* path) {
    char name[kNameChars + 1] = {};
    std::strncpy(name, filePattern.c_str(), kNameChars);
    // Description and pattern, each ended by a zero, and a final zero.
    std::string filter = filterName + '\0' + filterPattern + '\0' + '\0';
    OPENFILENAMEA ofn = {};
    ofn.lStructSize = sizeof ofn;
    ofn.hwndOwner = owner;
    ofn.hInstance = ui::instance;
    ofn.lpstrFilter = filter.c_str();
    ofn.nFilterIndex = 1;
    ofn.lpstrFile = name;
    ofn.nMaxFile = sizeof name;
    BOOL chosen;
    if (save) {
        ofn.Flags = OFN_OVERWRITEPROMPT | OFN_PATHMUSTEXIST | OFN_HIDEREADONLY | OFN_EXPLORER;
        chosen = GetSaveFileNameA(&ofn);
    } else {
        ofn.Flags = OFN_PATHMUSTEXIST | OFN_FILEMUSTEXIST | OFN_HIDEREADONLY | OFN_EXPLORER;
        chosen = GetOpenFileNameA(&ofn);
    }
    if (!chosen)
        return false;
    *path = name;
    return true;
}

bool MDOC::openDocument() {
    if (!querySave())
        return false;
    std::string path;
    if (!chooseFile(false, &path))
        return false;
    return openPath(path, idCannotOpen);
}

bool MDOC::openPath(const std::string& path, unsigned openFailId) {
    // Reading and writing, so a read-only file is refused here. The attribute
    // is checked too: an administrator's account may open such a file for
    // writing all the same.
    const DWORD attributes = GetFileAttributesA(path.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY)) {
        message(openFailId, MB_OK | MB_ICONERROR);
        return false;
    }
    file = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE,
                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                       OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        message(openFailId, MB_OK | MB_ICONERROR);
        return false;
    }
    if (!sizeAccepted(path)) {
        closeFile();
        return false;
    }
    const bool read = readRecord();
    closeFile();
    if (!read) {
        message(idCannotRead, MB_OK | MB_ICONERROR);
        return false;
    }
    untitled = false;
    modified = false;
    fileName = path;
    updateTitle();
    return true;
}

// Any file reads as some record: one of another size is most likely not a
// document, and its bytes would reach the gateway. Opened only when the user
// says so.
bool MDOC::sizeAccepted(const std::string& path) {
    uint64_t size = 0;
    if (expectedSize == 0 || idAskSize == 0 || !recordFileSize(path.c_str(), &size) ||
        size == expectedSize)
        return true;
    char format[ui::kTextBuffer];
    char caption[MWINDOW::kCaptionChars + 2];
    ui::loadText(idAskSize, format, sizeof format, ui::kTextChars);
    ui::loadText(idTitle, caption, sizeof caption, MWINDOW::kCaptionChars);
    std::string text;
    for (const char* p = format; *p; ++p) {
        if (p[0] == '%' && p[1] == '1') {
            text += path;
            ++p;
        } else if (p[0] == '%' && p[1] == '2') {
            text += std::to_string(size);
            ++p;
        } else {
            text += *p;
        }
    }
    return MWINDOW::centredMessageBox(owner, text.c_str(), caption, MB_YESNO | MB_ICONQUESTION) ==
           IDYES;
}

bool MDOC::writeTo(const std::string& path) {
    // Creating over a read-only file must fail as it does for a user; an
    // administrator's account would truncate and overwrite it.
    const DWORD attributes = GetFileAttributesA(path.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY)) {
        message(idCannotOpen, MB_OK | MB_ICONERROR);
        return false;
    }
    // The record goes to a fresh file beside the target, which then takes
    // the target's place: a write that fails leaves the old file whole. In
    // a folder where no file can be made, the target is written in place.
    const size_t slash = path.find_last_of("\\/:");
    std::string folder = slash == std::string::npos ? "." : path.substr(0, slash + 1);
    char temp[MAX_PATH] = {};
    const bool staged = GetTempFileNameA(folder.c_str(), "tg", 0, temp) != 0;
    const std::string target = staged ? temp : path;
    file = CreateFileA(target.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                       CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        if (staged)
            DeleteFileA(temp);
        message(idCannotOpen, MB_OK | MB_ICONERROR);
        return false;
    }
    bool written = writeRecord();
    closeFile();
    if (written && staged) {
        // ReplaceFile keeps the old file's attributes and security.
        written = attributes != INVALID_FILE_ATTRIBUTES
                      ? ReplaceFileA(path.c_str(), temp, nullptr, REPLACEFILE_IGNORE_MERGE_ERRORS,
                                     nullptr, nullptr) != FALSE
                      : MoveFileExA(temp, path.c_str(), MOVEFILE_WRITE_THROUGH) != FALSE;
    }
    if (!written) {
        if (staged)
            DeleteFileA(temp);
        message(idCannotWrite, MB_OK | MB_ICONERROR);
        return false;
    }
    untitled = false;
    modified = false;
    return true;
}

bool MDOC::saveDocument() {
    if (!modified)
        return true;
    if (untitled)
        return saveDocumentAs();
    return writeTo(fileName);
}

bool MDOC::saveDocumentAs() {
    std::string path;
    if (!chooseFile(true, &path))
        return false;
    if (!writeTo(path))
        return false;
    fileName = path;
    updateTitle();
    return true;
}

bool MDOC::querySave() {
    if (!modified)
        return true;
    switch (MWINDOW::messageBox(owner, idTitle, idAskSave, MB_YESNOCANCEL | MB_ICONQUESTION)) {
    case IDYES:
        return saveDocument();
    case IDNO:
        return true;
    default:
        return false;
    }
}

void MDOC::updateTitle() {
    if (owner == nullptr || !IsWindow(owner))
        return;
    // The name alone: no folder, no extension.
    size_t start = fileName.find_last_of("\\/:");
    start = start == std::string::npos ? 0 : start + 1;
    std::string name = fileName.substr(start);
    const size_t dot = name.find_last_of('.');
    if (dot != std::string::npos)
        name.erase(dot);
    char title[ui::kTextBuffer];
    ui::loadText(idTitle, title, sizeof title, ui::kTextChars);
    SetWindowTextA(owner, (name + " " + title).c_str());
}

bool TGDOC::resetRecord() {
    ::resetRecord(&cfgwin::cfg);
    if (host_.currentPage != nullptr && host_.currentPage->hwnd != nullptr) {
        const uint8_t live = host_.pagesLive;
        host_.pagesLive = 0;
        host_.currentPage->loadRecord();
        host_.pagesLive = live;
    }
    return true;
}

bool TGDOC::writeRecord() {
    if (host_.currentPage != nullptr && host_.currentPage->hwnd != nullptr) {
        const uint8_t live = host_.pagesLive;
        host_.pagesLive = 0;
        host_.currentPage->storeRecord();
        host_.pagesLive = live;
    }
    return writeFile(cfgwin::record, cfgwin::kRecordSize);
}

bool TGDOC::readRecord() {
    // A short file replaces the leading bytes only; bytes past the record are
    // not read. Read into a copy so that a failed read leaves the record whole.
    uint8_t bytes[cfgwin::kRecordSize];
    DWORD total = 0;
    while (total < cfgwin::kRecordSize) {
        DWORD got = 0;
        if (!readFile(bytes + total, static_cast<DWORD>(cfgwin::kRecordSize - total), &got))
            return false;
        if (got == 0)
            break;
        total += got;
    }
    std::memcpy(cfgwin::record, bytes, total);
    if (host_.currentPage != nullptr && host_.currentPage->hwnd != nullptr)
        host_.currentPage->loadRecord();
    return true;
}
