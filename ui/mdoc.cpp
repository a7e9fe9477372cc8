#include "ui/mdoc.h"

#include <commdlg.h>

#include <cstring>
#include <string>

#include "platform/file.h"
#include "ui/framework.h"
#include "ui/mwindow.h"

namespace {

bool fileSizeOf(const std::string& path, uint64_t* size) {
    plat::File file;
    plat::FileOptions options;
    options.disposition = plat::Disposition::OpenExisting;
    options.shared = true;
    *size = 0;
    return file.open(path.c_str(), options) && file.size(size);
}

} // namespace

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
    if (staging_ != nullptr) {
        staging_->append(static_cast<const char*>(data), size);
        return true;
    }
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
    if (expectedSize == 0 || idAskSize == 0 || !fileSizeOf(path, &size) || size == expectedSize)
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
    // The record is gathered, then replaces the target through a temporary
    // file beside it, flushed before the rename (platform helper): a crash
    // or a power cut leaves the old file or the whole new one.
    std::string bytes;
    staging_ = &bytes;
    bool written = writeRecord();
    staging_ = nullptr;
    uint32_t error = 0;
    written = written && plat::writeFileReplacing(path.c_str(), bytes.data(), bytes.size(), &error);
    if (!written) {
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
