// The settings dialog (template 1): how the administrator reaches the
// gateway (through the centre, directly on a COM port, or not at all). OK
// writes the values into their owners and asks the transfer thread to
// connect again.
#pragma once
#include "ui/mdialog.h"

class TGNET;
class MAINWND;
class APP;

class SETUPDLG : public MDIALOG {
public:
    SETUPDLG() { templateId = 1; }

    void onCreate() override;
    void onCommand(HWND control, unsigned id, unsigned code) override;

    // Enables the controls that belong to radio button id (103, 104, 105).
    void applyChoice(unsigned id);

    TGNET* netClient = nullptr;
    MAINWND* mainWindow = nullptr;
    APP* app = nullptr;

private:
    void accept();
};
