// The about dialog (template 3): icon, title and version; "OK", Escape or the
// close box end it.
#pragma once
#include "ui/mdialog.h"

class ABOUTDLG : public MDIALOG {
public:
    ABOUTDLG() { templateId = 3; }
    void onCommand(HWND control, unsigned id, unsigned code) override;
};
