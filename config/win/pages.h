// The configuration pages: identification, number dialling, time values,
// other parameters, SMS numbers (pages.cpp), and the allowed directions with
// their dialog, the alarm inputs and the SIM cards (pages_lists.cpp).
#pragma once
#include "config/win/dlgpage.h"
#include "ui/mimagelist.h"
#include "ui/mlistview.h"

// Display page: commands are refused and storing is empty, so a visit cannot change the record or
// mark the document as modified.
class IDENTPAR : public DLGPAGE {
public:
    explicit IDENTPAR(PAGEHOST& host);
    bool onPageCommand(int, int, HWND) override { return false; }
    void storeRecord() override {}
    void loadRecord() override;
};

class DIALPAR : public DLGPAGE {
public:
    explicit DIALPAR(PAGEHOST& host);
    bool onPageCommand(int controlId, int code, HWND control) override;
    void storeRecord() override;
    void loadRecord() override;
};

class TIMEPAR : public DLGPAGE {
public:
    explicit TIMEPAR(PAGEHOST& host);
    bool onPageCommand(int controlId, int code, HWND control) override;
    void storeRecord() override;
    void loadRecord() override;
};

// The tariff buttons and the interval field share one record byte, so they have to be loaded and
// stored together.
class COMMONPAR : public DLGPAGE {
public:
    explicit COMMONPAR(PAGEHOST& host);
    bool onPageCommand(int controlId, int code, HWND control) override;
    void storeRecord() override;
    void loadRecord() override;
};

class SMSPAR : public DLGPAGE {
public:
    explicit SMSPAR(PAGEHOST& host);
    bool onPageCommand(int controlId, int code, HWND control) override;
    void storeRecord() override;
    void loadRecord() override;
};

// Edits one direction: an 8-byte buffer before and after the dialog.
class DIRECT : public MDIALOG {
public:
    DIRECT();
    bool handleDialogMessage(const MMSG& msg) override;
    // Filled by the caller before runModal and valid as a result after IDOK. It takes up to six
    // characters, with zeros behind them.
    char buffer[8] = {};
};

// The list holds the edits until storeRecord rebuilds the whole direction block from its rows.
class AVAILDIAL : public DLGPAGE {
public:
    AVAILDIAL(PAGEHOST& host, DIRECT& direct, MIMAGELIST& simImages);
    bool onInitDialog() override;
    void onPageDestroy() override;
    bool onPageCommand(int controlId, int code, HWND control) override;
    void storeRecord() override;
    void loadRecord() override;

    // Attached to the page's control from onInitDialog until onPageDestroy.
    MLISTVIEW list;

private:
    // Both references are borrowed, so their objects must outlive the page.
    DIRECT& direct_;
    MIMAGELIST& simImages_;
};

// One page serves eight inputs; the host's currentIndex picks the record entry.
class ALARMPAR : public DLGPAGE {
public:
    explicit ALARMPAR(PAGEHOST& host);
    bool onPageCommand(int controlId, int code, HWND control) override;
    void storeRecord() override;
    void loadRecord() override;

private:
    // Gives 0 to 7; an index outside that range counts as input 0.
    int input() const;
};

class SIMPAR : public DLGPAGE {
public:
    explicit SIMPAR(PAGEHOST& host);
    bool onPageCommand(int controlId, int code, HWND control) override;
    void storeRecord() override;
    void loadRecord() override;

private:
    int card() const;
    // False (after saying so, once for each text typed) when the PIN field
    // holds neither 4 digits nor nothing.
    bool pinAccepted(const char* pin);
    bool pinEdited_ = false; // the user has changed the PIN field since the load
    bool pinWarned_ = false;
};
