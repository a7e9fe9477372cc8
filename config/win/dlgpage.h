// The page base of the configuration program's right pane: a modeless child
// dialog that edits one group of fields of the record. The record, not the
// controls, is the lasting state: a page loads the record into its controls
// when its dialog is created and stores them back when it is destroyed (and
// whenever the document or the transfer asks).
#pragma once
#include <windows.h>

#include <cstdint>

#include "config/win/cfg_data.h"
#include "ui/mdialog.h"
#include "ui/tooltips.h"

class DLGPAGE;

// What the pages share with the frame.
class PAGEHOST {
public:
    // Sets the document's modified flag (once, and only while pagesLive).
    virtual void markModified() = 0;
    // Owner of the pages' modal dialogs.
    virtual HWND frameWindow() = 0;

    DLGPAGE* currentPage = nullptr;
    int currentIndex = 0;
    uint8_t pagesLive = 1;
    uint8_t onlineHelp = 0;

protected:
    ~PAGEHOST() = default;
};

class DLGPAGE : public MDIALOG {
public:
    // One tooltip: control id and string id; the pair (-1, -1) ends a table.
    using Tip = ui::ToolTip;
    // A numeric edit field of the record; its range is the field's unless
    // the page narrows it.
    struct Number {
        int controlId;
        const CfgField* field;
        int minimum = field->min;
        int maximum = field->max;
    };

    DLGPAGE(PAGEHOST& host, uint16_t templateId, const Tip* tips);

    bool handleDialogMessage(const MMSG& msg) override;

    virtual bool onInitDialog();
    // A control's notification; true when the page handles it.
    virtual bool onPageCommand(int controlId, int code, HWND control) = 0;
    virtual void onPageDestroy();
    virtual void storeRecord() = 0;
    virtual void loadRecord() = 0;

    HWND tipWindow = nullptr;
    const Tip* tipTable;

protected:
    PAGEHOST& host;

    // Text field: shows element index of the field up to its first zero
    // byte (or its end).
    void loadText(int controlId, const CfgField& field, size_t index = 0);
    // Fills the element with zero bytes, then at most the field's maxChars
    // characters.
    void storeText(int controlId, const CfgField& field, size_t index = 0);
    void loadNumber(const Number& n);
    // The number within the field's range (a stored number never wraps).
    void storeNumber(const Number& n);
    // Focus loss of a numeric field: the text becomes its number within range.
    void clampField(const Number& n);
    // The control's number (at most textSize - 1 characters read) within range.
    long numberInRange(const Number& n, int textSize);
    bool checked(int controlId);
    void check(int controlId, bool on);

private:
    void createTooltips();
    bool supplyTip(NMHDR* header);
};
