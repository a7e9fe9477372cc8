// A document: a file name, a modified flag and the New, Open, Save and
// Save As flow with the platform's file dialogs and the save question. A
// program derives its document and gives it the three record operations.
// User-interface thread only.
#pragma once
#include <windows.h>

#include <cstdint>
#include <string>

class MDOC {
public:
    MDOC();
    virtual ~MDOC() = default;
    MDOC(const MDOC&) = delete;
    MDOC& operator=(const MDOC&) = delete;

    // The document's contents: set them to the defaults (New), write them to
    // the open file (Save), read them from it (Open). False on a failure.
    virtual bool resetRecord() = 0;
    virtual bool writeRecord() = 0;
    virtual bool readRecord() = 0;

    bool newDocument();
    bool openDocument();
    // Opens path without the dialog (a file named on the command line); the
    // same checks and messages as openDocument after its dialog.
    // openFailId: the message when the file cannot be opened.
    bool openPath(const std::string& path, unsigned openFailId);
    bool saveDocument();
    bool saveDocumentAs();
    bool querySave();
    void updateTitle();

    // The open file while an operation has it.
    HANDLE file = INVALID_HANDLE_VALUE;
    HWND owner = nullptr;
    bool untitled = true;
    bool modified = false;
    std::string fileName;
    std::string filePattern = "*.TXT";
    // Description and pattern; used with filter index 1.
    std::string filterName = "ASCII Text [*.TXT]";
    std::string filterPattern = "*.TXT";
    unsigned idCannotOpen = 20;
    unsigned idCannotRead = 21;
    unsigned idCannotWrite = 22;
    unsigned idAskSave = 18;
    unsigned idTitle = 1;
    unsigned idUntitled = 19;
    // A file of another size than this is opened only when the user says so
    // (idAskSize: %1 the file, %2 its size); 0: any size.
    uint64_t expectedSize = 0;
    unsigned idAskSize = 0;

    static constexpr size_t kNameChars = 127;

protected:
    // Reads exactly up to size bytes from file; false when the read reported an error.
    bool readFile(void* data, DWORD size, DWORD* got);
    bool writeFile(const void* data, DWORD size);

private:
    // While writeTo gathers the record: where writeFile puts it.
    std::string* staging_ = nullptr;
    bool chooseFile(bool save, std::string* path);
    bool sizeAccepted(const std::string& path);
    bool writeTo(const std::string& path);
    void closeFile();
    void message(unsigned textId, UINT type);
};
