// The document: a file name, a modified flag and the New, Open, Save and
// Save As flow with the platform's file dialogs and the save question
// (MDOC); TGDOC knows the record's defaults and moves the record between the
// current page, memory and the file. User-interface thread only.
#pragma once
#include <windows.h>

#include <cstdint>
#include <string>

class PAGEHOST;

class MDOC {
public:
    MDOC();
    virtual ~MDOC() = default;
    MDOC(const MDOC&) = delete;
    MDOC& operator=(const MDOC&) = delete;

    // Slots 0..2.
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
    bool chooseFile(bool save, std::string* path);
    bool sizeAccepted(const std::string& path);
    bool writeTo(const std::string& path);
    void closeFile();
    void message(unsigned textId, UINT type);
};

class TGDOC : public MDOC {
public:
    explicit TGDOC(PAGEHOST& host) : host_(host) {}
    bool resetRecord() override;
    bool writeRecord() override;
    bool readRecord() override;

private:
    PAGEHOST& host_;
};
