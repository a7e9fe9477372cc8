// MTREEVIEW (items from a table, values, selection) and MFRAME (layout of
// toolbar, status bar, tree and page area; the splitter's drag and limits;
// closing through canClose).
#include <windows.h>

#include <commctrl.h>
#include <gtest/gtest.h>

#include "tests/ui/test_ids.h"
#include "tests/ui/ui_support.h"
#include "ui/mframe.h"
#include "ui/mimagelist.h"
#include "ui/mtreeview.h"

namespace {

// A frame with a tree and a status bar made by createChildren.
class TestFrame : public MFRAME {
public:
    TestFrame() {
        className = "TGUI_TEST_FRAME";
        iconId = IDI_TEST;
        style = WS_OVERLAPPEDWINDOW;
        x = 10;
        y = 10;
        width = 500;
        height = 300;
    }
    // This body runs before the tree member is destroyed, so the frame's window and its tree child
    // go while both objects still exist.
    ~TestFrame() { destroy(); }
    // Leaves the two child handles in treeWindow and statusWindow, which the layout tests then
    // find placed; false reports that a child could not be made. The status bar is created with
    // zero size because the control works out its own height and width from the parent.
    bool createChildren() override {
        tree.style |= TVS_HASBUTTONS;
        if (!tree.createWindow(hwnd))
            return false;
        treeWindow = tree.hwnd;
        statusWindow = CreateWindowExA(0, STATUSCLASSNAMEA, "", WS_CHILD | WS_VISIBLE, 0, 0, 0, 0,
                                       hwnd, nullptr, ui::instance, nullptr);
        return statusWindow != nullptr;
    }
    bool canClose() override {
        ++closeAsked;
        return allowClose;
    }
    MTREEVIEW tree;
    int closeAsked = 0;
    // Refusing is the default, so a test has to allow closing explicitly.
    bool allowClose = false;
};

RECT childRect(HWND parent, HWND child) {
    RECT r;
    GetWindowRect(child, &r);
    // GetWindowRect gives screen coordinates. Mapping from a null window converts from the screen,
    // and the count of 2 treats the rectangle as its top-left and bottom-right points.
    MapWindowPoints(nullptr, parent, reinterpret_cast<POINT*>(&r), 2);
    return r;
}

} // namespace

TEST(TreeView, InsertsATableUnderTheRootAndFindsItemsByValue) {
    TestFrame frame;
    ASSERT_TRUE(frame.createWindow(nullptr));
    // Each row holds a string id, an image, a value and a level, and the all-zero row ends the
    // table, hence five items. The level 1 rows hang under the level 0 row before them, so 7 and 8
    // are children of IDS_CZECH.
    const MTREEVIEW::Item table[] = {{IDS_HELP_OPEN, 0, 0, 0}, {IDS_CZECH, 1, -1, 0},
                                     {IDS_TIP_OPEN, 2, 7, 1},  {IDS_TIP_SAVE, 2, 8, 1},
                                     {IDS_HELP_SAVE, 3, 9, 0}, {0, 0, 0, 0}};
    ASSERT_TRUE(frame.tree.insertTable(table));
    EXPECT_EQ(frame.tree.count(), 5);
    HWND tree = frame.treeWindow;
    // The second top-level item, IDS_CZECH, is the one with children.
    HTREEITEM group = TreeView_GetNextSibling(tree, TreeView_GetRoot(tree));
    char text[64] = {};
    TVITEMA item = {};
    item.mask = TVIF_TEXT | TVIF_IMAGE | TVIF_SELECTEDIMAGE;
    item.hItem = TreeView_GetChild(tree, group);
    item.pszText = text;
    item.cchTextMax = sizeof text;
    // The ANSI message is sent by name, so text receives code page bytes that compare with ansi(),
    // whatever character set the macros are built for.
    SendMessageA(tree, TVM_GETITEMA, 0, reinterpret_cast<LPARAM>(&item));
    EXPECT_EQ(std::string(text), ansi("Otevřít"));
    EXPECT_EQ(item.iImage, 2);
    EXPECT_EQ(item.iSelectedImage, 2);
    // This -1 is the row's own value, but itemValue also answers -1 for a null item, so the number
    // alone does not prove that an item exists.
    EXPECT_EQ(frame.tree.itemValue(group), -1);
    EXPECT_EQ(frame.tree.findValue(8), TreeView_GetNextSibling(tree, item.hItem));
    EXPECT_EQ(frame.tree.itemValue(frame.tree.findValue(9)), 9);
    EXPECT_EQ(frame.tree.findValue(42), nullptr);
    EXPECT_EQ(frame.tree.selected(), nullptr);
    ASSERT_TRUE(frame.tree.select(frame.tree.findValue(7)));
    EXPECT_EQ(frame.tree.itemValue(frame.tree.selected()), 7);
    EXPECT_EQ(frame.tree.itemValue(nullptr), -1);
}

TEST(UiFrame, LayoutPlacesTreeGapAndPageBetweenTheBars) {
    TestFrame frame;
    ASSERT_TRUE(frame.createWindow(nullptr));
    EXPECT_GT(frame.statusHeight, 0);
    frame.show(SW_SHOWNORMAL);
    pumpMessages();
    RECT client;
    GetClientRect(frame.hwnd, &client);
    // Integer division: a client width of 484 would give a tree of 161.
    EXPECT_EQ(frame.treeWidth, client.right / 3);
    const RECT tree = childRect(frame.hwnd, frame.treeWindow);
    EXPECT_EQ(tree.left, 0);
    EXPECT_EQ(tree.top, 0);
    EXPECT_EQ(tree.right, frame.treeWidth);
    EXPECT_EQ(tree.bottom, client.bottom - frame.statusHeight);
    EXPECT_EQ(frame.pageArea.x, frame.treeWidth + MFRAME::kGap);
    EXPECT_EQ(frame.pageArea.width, client.right - frame.pageArea.x);
    EXPECT_EQ(frame.pageArea.height, tree.bottom);
    // A tree wider than the client area is cut to it; the page area is empty.
    frame.treeWidth = 5000;
    // treeWidth was assigned directly, so nothing moves until layout runs. The page width must
    // stop at 0 and not turn negative.
    frame.layout();
    EXPECT_EQ(childRect(frame.hwnd, frame.treeWindow).right, client.right);
    EXPECT_EQ(frame.pageArea.width, 0);
}

TEST(UiFrame, SplitterDragFollowsTheLastMoveWithinTheMargins) {
    TestFrame frame;
    ASSERT_TRUE(frame.createWindow(nullptr));
    frame.show(SW_SHOWNORMAL);
    pumpMessages();
    RECT client;
    GetClientRect(frame.hwnd, &client);
    // Two moves and the width they must leave. The first case shows that the last move wins, the
    // others that the result stays 10 pixels from either edge: 9999 becomes client.right - 10, and
    // -50 becomes 10.
    const struct {
        int moves[2];
        int want;
    } cases[] = {{{200, 250}, 250}, {{100, 9999}, client.right - 10}, {{50, -50}, 10}};
    for (const auto& c : cases) {
        // Computed again in each round, because the previous drag moved the splitter.
        const int press = frame.treeWidth + MFRAME::kGrip; // the grip's far edge still counts
        // The moves and the release are queued before the press is sent. The drag runs inside the
        // press message and takes its input from the queue, so with the order reversed it would
        // find nothing to end it. The negative move also needs its 16 bits read back as signed.
        for (int m : c.moves)
            PostMessageA(frame.hwnd, WM_MOUSEMOVE, 0, MAKELPARAM(static_cast<WORD>(m), 30));
        // The release is at x = 0, yet the first case must end at 250: only moves set the width.
        PostMessageA(frame.hwnd, WM_LBUTTONUP, 0, MAKELPARAM(0, 30));
        SendMessageA(frame.hwnd, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(press, 30));
        EXPECT_EQ(frame.treeWidth, c.want);
        EXPECT_EQ(frame.pageArea.x, c.want + MFRAME::kGap);
    }
    EXPECT_EQ(GetCapture(), nullptr);
    // Left of the grip: no drag.
    const int before = frame.treeWidth;
    SendMessageA(frame.hwnd, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(before - 1, 30));
    EXPECT_EQ(frame.treeWidth, before);
}

TEST(UiFrame, CloseAndLogoffAskCanClose) {
    TestFrame frame;
    ASSERT_TRUE(frame.createWindow(nullptr));
    SendMessageA(frame.hwnd, WM_CLOSE, 0, 0);
    EXPECT_TRUE(IsWindow(frame.hwnd));
    EXPECT_EQ(SendMessageA(frame.hwnd, WM_QUERYENDSESSION, 0, 0), FALSE);
    // One question for WM_CLOSE and one for WM_QUERYENDSESSION, both refused.
    EXPECT_EQ(frame.closeAsked, 2);
    frame.allowClose = true;
    // Copied because frame.hwnd is cleared when the window goes.
    HWND window = frame.hwnd;
    SendMessageA(window, WM_CLOSE, 0, 0);
    EXPECT_FALSE(IsWindow(window));
    EXPECT_EQ(frame.hwnd, nullptr);
}

TEST(ImageListMasked, MaskColourBecomesTransparentAndMissingBitmapsAddNothing) {
    // IDS_MISSING is a string id used here as a bitmap that cannot be loaded; it is skipped, so
    // three entries give two images.
    const MIMAGELIST::Entry entries[] = {
        {IDB_TEST, nullptr}, {IDS_MISSING, nullptr}, {IDB_TEST2, nullptr}};
    MIMAGELIST list;
    // The test bitmap's top-left pixel is magenta, most of it blue.
    ASSERT_TRUE(list.loadMasked(16, 16, 3, RGB(255, 0, 255), entries));
    EXPECT_EQ(ImageList_GetImageCount(list.handle), 2);
    IMAGEINFO info = {};
    ASSERT_TRUE(ImageList_GetImageInfo(list.handle, 0, &info));
    EXPECT_NE(info.hbmMask, nullptr);
    // Drawn onto red: a background pixel shows the red through.
    HDC screen = GetDC(nullptr);
    HDC dc = CreateCompatibleDC(screen);
    // Made from the screen DC, since a new memory DC holds a monochrome bitmap and a bitmap
    // compatible with it would have no colours.
    HBITMAP target = CreateCompatibleBitmap(screen, 16, 16);
    ReleaseDC(nullptr, screen);
    HGDIOBJ old = SelectObject(dc, target);
    RECT all = {0, 0, 16, 16};
    HBRUSH red = CreateSolidBrush(RGB(255, 0, 0));
    FillRect(dc, &all, red);
    ImageList_Draw(list.handle, 0, dc, 0, 0, ILD_TRANSPARENT);
    EXPECT_EQ(GetPixel(dc, 0, 0), RGB(255, 0, 0));
    EXPECT_NE(GetPixel(dc, 8, 8), RGB(255, 0, 0));
    // A bitmap cannot be deleted while it is selected into a DC, so the old one goes back first.
    SelectObject(dc, old);
    DeleteObject(red);
    DeleteObject(target);
    DeleteDC(dc);
}
