// The edit dialog (template 2): the recipient numbers and the text of a
// message before it is queued, with a live count of the characters used and
// still free. It keeps no text of its own: the main window's editNumber and
// editText carry the message in and out.
#pragma once
#include "ui/mdialog.h"

class EDITDLG : public MDIALOG {
public:
    EDITDLG() { templateId = 2; }

    void onCreate() override;
    void onCommand(HWND control, unsigned id, unsigned code) override;

    // Fills both counters from the text box.
    void updateCounters();

    // The main window's 512-byte buffers (set at start-up).
    char* editNumber = nullptr;
    char* editText = nullptr;

private:
    void takeTexts();
    // False, after saying which number is wrong, when the number box does not
    // hold a recipient list the gateway can dial; the dialog then stays open
    // with both texts.
    bool numbersAccepted();
};
