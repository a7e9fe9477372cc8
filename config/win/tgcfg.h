// The configuration program's frame window: menu, toolbar, status bar, the
// tree of topics on the left and the page of the selected topic on the
// right; the commands, the transfer control and the status bar's drawings.
// User-interface thread only; the transfer thread only posts WM_TRANSFER.
#pragma once
#include <windows.h>

#include <memory>

#include "config/tran.h"

#include "config/win/dialogs.h"
#include "config/win/dlgpage.h"
#include "config/win/pages.h"
#include "config/win/signal_bars.h"
#include "config/win/tgdoc.h"
#include "ui/graphics.h"
#include "ui/mframe.h"
#include "ui/mimagelist.h"
#include "ui/mstatus.h"
#include "ui/mtoolbar.h"
#include "ui/mtreeview.h"

class TGCFG : public MFRAME, public PAGEHOST, public TRANVIEW {
public:
    TGCFG();
    ~TGCFG();

    void fillClass(WNDCLASSEXA& record) override;
    bool createChildren() override;
    bool initialise() override;
    bool canClose() override;
    void onDestroy() override;
    void onCommand(HWND control, unsigned id, unsigned code) override;
    LRESULT handleMessage(const MMSG& msg) override;

    void markModified() override;
    HWND frameWindow() override { return hwnd; }

    // What the transfer asks of the windows.
    void storePage() override;
    void reloadPage() override;
    void transferStateChanged(bool busy) override;
    void signalDisplayChanged(bool on) override;

    // Transfer control, through tran.
    void beginTransfer(bool write);
    void endTransfer(bool apply);
    void portFailed();
    void setSignalDisplay(bool on);
    bool syncThread();
    bool busy() const;
    bool signalOn() const;

    // Status bar.
    void showModifiedMark();
    void showPart1();
    void setStrength(int32_t value);
    void setProgress(uint32_t bytes);

    // The page rows: index = tree item value.
    DLGPAGE* pageAt(int index, int* currentIndexOut);
    void selectPage(int index);

    TGDOC document;
    // Made with the frame window, which receives its notifications.
    std::unique_ptr<TRAN> tran;
    DIRECT direct;
    ABOUT about;
    CONNECT connect;
    MIMAGELIST simImages;
    MIMAGELIST treeImages;

    IDENTPAR identPage;
    AVAILDIAL directionsPage;
    DIALPAR dialPage;
    TIMEPAR timePage;
    COMMONPAR commonPage;
    SMSPAR smsPage;
    ALARMPAR alarmPage;
    SIMPAR simPage;

    MTREEVIEW tree;
    MTOOLBAR toolbar;
    MSTATUS status;
    HWND toolbarTips = nullptr;
    HMENU menu = nullptr;
    HCURSOR pointer = nullptr;

    GBMP modifiedMark, transferMark, antennaMark;
    GRECT progressBar;
    GRECT signalBars[strength::kBars];
    int progressWidth = 0;
    int32_t lastStrength = 0;
    RECT part1 = {};

    static constexpr const char* kClassName = "TGCFG_WINDOW";
    // The smallest saved frame rectangle taken back at start.
    static constexpr int kMinWidth = 200;
    static constexpr int kMinHeight = 150;

private:
    void setUpStatusGraphics();
    void onTransfer(WPARAM code, LPARAM value);
    void onTreeSelection();
    bool onNotify(NMHDR* header, LRESULT* result);
    void drawItem(const DRAWITEMSTRUCT* item);

    bool writing_ = false;
    // A transfer was begun and neither stopped nor completed: a late TN_DONE
    // after Stop applies nothing.
    bool inFlight_ = false;
};
