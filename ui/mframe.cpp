/*
 * Runs a top-level frame with a tree pane, a splitter and a page area. create builds the window,
 * its children and the measured bar heights in that order, and layout uses those heights to place
 * everything on each WM_SIZE. A press on the splitter enters trackSplitter, which runs its own
 * message loop until the drag ends, stores the new treeWidth and calls layout again.
 */
#include "ui/mframe.h"

#include <windowsx.h>

#include <commctrl.h>

namespace {

int heightOf(HWND window) {
    RECT rect = {};
    if (window == nullptr || !GetWindowRect(window, &rect))
        return 0;
    return rect.bottom - rect.top;
}

} // namespace

bool MFRAME::create(HWND parent) {
    HMENU menu = menuId != 0 ? LoadMenuA(ui::instance, MAKEINTRESOURCEA(menuId)) : nullptr;
    // CreateWindowEx takes a child id and a menu handle in the same parameter, so the menu travels
    // in childId.
    childId = reinterpret_cast<uintptr_t>(menu);
    if (!MWINDOW::create(parent)) {
        // Without a window nobody else frees the menu. Once attached, it is destroyed along with
        // the window, so the later failure paths need only destroy.
        if (menu != nullptr)
            DestroyMenu(menu);
        return false;
    }
    if (!createChildren()) {
        destroy();
        return false;
    }
    // Measured once, after the children exist; a bar that changes height later needs these fields
    // updated before layout.
    statusHeight = heightOf(statusWindow);
    toolbarHeight = heightOf(toolbarWindow);
    if (!initialise()) {
        destroy();
        return false;
    }
    return true;
}

LRESULT MFRAME::handleMessage(const MMSG& msg) {
    switch (msg.message) {
    case WM_SIZE:
        storeRect();
        layout();
        return 0;
    case WM_SETFOCUS:
        if (pageWindow != nullptr)
            SetFocus(pageWindow);
        else if (treeWindow != nullptr)
            SetFocus(treeWindow);
        return 0;
    case WM_CLOSE:
        // Returning 0 without default handling keeps the window open when canClose refuses.
        if (canClose())
            destroy();
        return 0;
    case WM_QUERYENDSESSION:
        return canClose() ? TRUE : FALSE;
    case WM_LBUTTONDOWN:
        trackSplitter(GET_X_LPARAM(msg.lParam));
        return 0;
    default:
        return MWINDOW::handleMessage(msg);
    }
}

void MFRAME::layout() {
    if (hwnd == nullptr)
        return;
    RECT client;
    GetClientRect(hwnd, &client);
    // CW_USEDEFAULT marks a width not chosen yet. The first layout fixes it at a third, 300 of 900
    // pixels, and later resizes keep that number.
    if (treeWidth == static_cast<int32_t>(CW_USEDEFAULT))
        treeWidth = client.right / 3;
    if (toolbarWindow != nullptr) {
        // The toolbar, and the status bar on its WM_SIZE below, reposition themselves; only the
        // space they cover is subtracted here.
        SendMessageA(toolbarWindow, TB_AUTOSIZE, 0, 0);
        client.top += toolbarHeight;
    }
    if (statusWindow != nullptr) {
        SendMessageA(statusWindow, WM_SIZE, 0, 0);
        client.bottom -= statusHeight;
    }
    int h = client.bottom - client.top;
    if (h < 0)
        h = 0;
    if (treeWindow != nullptr) {
        int clientWidth = client.right > 0 ? client.right : 0;
        // Only the local width is clamped. treeWidth stays as it was, so the pane regains its size
        // when the window widens again.
        int w = treeWidth < clientWidth ? treeWidth : clientWidth;
        if (w < 0)
            w = 0;
        MoveWindow(treeWindow, client.left, client.top, w, h, TRUE);
        client.left += w + kGap;
    }
    int w = client.right - client.left;
    // With an 800 by 600 client, bars of 28 and 20 and a tree of 200, the page starts at 203, 28
    // and measures 597 by 552.
    pageArea = {client.left, client.top, w > 0 ? w : 0, h};
    if (pageWindow != nullptr)
        MoveWindow(pageWindow, pageArea.x, pageArea.y, pageArea.width, pageArea.height, TRUE);
}

void MFRAME::invertLine(int lineX, int top, int bottom) {
    HDC dc = GetDC(hwnd);
    if (dc == nullptr)
        return;
    // Inverting the same strip twice restores the pixels, so every drawn line needs a matching
    // second call at the same place.
    PatBlt(dc, lineX, top, 2, bottom - top, DSTINVERT);
    ReleaseDC(hwnd, dc);
}

void MFRAME::trackSplitter(int pressX) {
    if (treeWindow == nullptr || pressX < treeWidth || pressX > treeWidth + kGrip)
        return;
    RECT client;
    GetClientRect(hwnd, &client);
    const int top = client.top + toolbarHeight;
    const int bottom = client.bottom - statusHeight;
    // The pointer is confined to the client area less the margins; positions
    // in messages are clamped the same way, so a drag past the edge stops
    // there even when the confinement is not in force (a posted message).
    const int minX = client.left + kMargin;
    // In a client narrower than both margins the range collapses to one point: width 15 gives minX
    // 10 and maxX 10.
    const int maxX = client.right - kMargin > minX ? client.right - kMargin : minX;
    auto clampX = [&](int value) { return value < minX ? minX : value > maxX ? maxX : value; };
    RECT clip = {minX, client.top, maxX, client.bottom};
    // ClipCursor expects screen coordinates, while lineX and the limits stay in client
    // coordinates.
    MapWindowPoints(hwnd, nullptr, reinterpret_cast<POINT*>(&clip), 2);
    ClipCursor(&clip);
    SetCapture(hwnd);
    HCURSOR previous = SetCursor(LoadCursorA(nullptr, IDC_SIZEWE));

    int lineX = clampX(pressX);
    invertLine(lineX, top, bottom);
    for (bool tracking = true; tracking;) {
        MSG msg;
        if (!PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
            // Another window took the capture: the drag ends where it is.
            if (GetCapture() != hwnd)
                break;
            // The wait is bounded because losing the capture puts no message in the queue; the
            // check above then notices it within about 100 ms.
            MsgWaitForMultipleObjects(0, nullptr, FALSE, 100, QS_ALLINPUT);
            continue;
        }
        if (msg.message == WM_QUIT) {
            // PeekMessageA has already removed the quit message, so it is posted again for the
            // outer message loop.
            PostQuitMessage(static_cast<int>(msg.wParam));
            break;
        }
        if (msg.hwnd == hwnd && msg.message == WM_MOUSEMOVE) {
            invertLine(lineX, top, bottom);
            lineX = clampX(GET_X_LPARAM(msg.lParam));
            invertLine(lineX, top, bottom);
        } else if (msg.hwnd == hwnd && msg.message == WM_LBUTTONUP) {
            tracking = false;
        } else {
            TranslateMessage(&msg);
            DispatchMessageA(&msg);
        }
    }
    // Each way out of the loop arrives here, so a lost capture or a quit also keeps the last
    // position. The line is erased before layout moves the panes.
    treeWidth = lineX;
    invertLine(lineX, top, bottom);
    SetCursor(previous);
    ClipCursor(nullptr);
    if (GetCapture() == hwnd)
        ReleaseCapture();
    layout();
}
