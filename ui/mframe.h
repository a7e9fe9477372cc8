// A top-level frame: menu, optional toolbar at the top and status bar at the
// bottom, a tree pane on the left and a page area on the right, separated by
// a 3-pixel splitter the user drags with the left button. The derived class
// makes the children in createChildren and keeps their handles here; layout
// places them on every size change.
#pragma once
#include <windows.h>

#include <cstdint>

#include "ui/mwindow.h"

class MFRAME : public MWINDOW {
public:
    struct Area {
        int x, y, width, height;
    };

    MFRAME() = default;

    // Makes the toolbar, status bar and panes once the frame window exists.
    virtual bool createChildren() { return true; }
    // Last step of create, after the layout is known: loads state, shows data.
    virtual bool initialise() { return true; }
    // Asked before the frame closes by the user or the system's logoff.
    virtual bool canClose() { return true; }

    LRESULT handleMessage(const MMSG& msg) override;
    // Loads menu menuId, makes the window (no parent), then createChildren,
    // measures the toolbar and status bar, then initialise. A failure of
    // either destroys the window and fails.
    bool create(HWND parent) override;

    void layout();
    // Left button pressed at x on the frame's own client area: drags the
    // splitter when x lies on it (treeWidth .. treeWidth + kGrip).
    void trackSplitter(int pressX);

    static constexpr int kGap = 3;
    static constexpr int kGrip = 10;
    // How close to the client area's edges the splitter may go.
    static constexpr int kMargin = 10;

    uint16_t menuId = 0;
    int32_t treeWidth = CW_USEDEFAULT;
    HWND treeWindow = nullptr;
    HWND toolbarWindow = nullptr;
    HWND statusWindow = nullptr;
    HWND pageWindow = nullptr;
    int toolbarHeight = 0;
    int statusHeight = 0;
    Area pageArea = {0, 0, 0, 0};

private:
    void invertLine(int lineX, int top, int bottom);
};
