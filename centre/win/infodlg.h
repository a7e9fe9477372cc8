// The info dialog (IDD_INFO): product, version, TCP port, connected clients.
#pragma once
#include "centre/settings.h"
#include "ui/mdialog.h"

class TGNETSRV;

class INFODLG : public MDIALOG {
public:
    // The server gives clientCount.
    INFODLG(CENTRE_SETTINGS& settings, TGNETSRV& server);

    void onCreate() override;
    void onCommand(HWND control, unsigned id, unsigned code) override;

    CENTRE_SETTINGS& settings;
    TGNETSRV& server;
};
