// The settings dialog (IDD_SETUP): TCP port, permitted reader, COM port.
#pragma once
#include "centre/settings.h"
#include "ui/mdialog.h"

class SETUPDLG : public MDIALOG {
public:
    explicit SETUPDLG(CENTRE_SETTINGS& settings);

    void onCreate() override;
    void onCommand(HWND control, unsigned id, unsigned code) override;

    CENTRE_SETTINGS& settings;

private:
    // OK: takes the fields into the settings (the TCP port was checked).
    void store();
};
