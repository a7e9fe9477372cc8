// The control wrappers on real controls: status bar, toolbar, list view (own
// and attached), image list.
#include <windows.h>

#include <commctrl.h>
#include <gtest/gtest.h>

#include "tests/ui/test_ids.h"
#include "tests/ui/ui_support.h"
#include "ui/mdialog.h"
#include "ui/mimagelist.h"
#include "ui/mlistview.h"
#include "ui/mstatus.h"
#include "ui/mtoolbar.h"

namespace {

// The digits 0 to 9 twenty times over. The tests load IDS_LONG200 through the wrappers and compare
// what arrives with a prefix of this string, so the two must agree.
const std::string kLong200 = [] {
    std::string s;
    for (int i = 0; i < 20; ++i)
        s += "0123456789";
    return s;
}();

// Gives each test its own parent window of 500 x 400. The wrappers are locals of the test body, so
// they are destroyed before the parent, which is a member of the fixture.
class Controls : public testing::Test {
protected:
    void SetUp() override {
        parent.width = 500;
        parent.height = 400;
        ASSERT_TRUE(parent.createWindow(nullptr));
    }

    // Fills in the wrapper's fields before createWindow, which takes the style, id and place from
    // them. An ASSERT that fails here leaves only this function: the calling test goes on, with
    // the failure recorded.
    template <class Control> void makeChild(Control& control, uint32_t style, int id) {
        control.style = WS_CHILD | WS_VISIBLE | style;
        control.childId = static_cast<uintptr_t>(id);
        control.x = 0;
        control.y = 0;
        control.width = 300;
        control.height = 200;
        ASSERT_TRUE(control.createWindow(parent.hwnd));
        ASSERT_NE(control.hwnd, nullptr);
        // The framework's creating pointer must be null again once the window exists.
        EXPECT_EQ(ui::creating, nullptr);
    }

    RecordingWindow parent{"TGUI_CONTROLS_PARENT"};
};

// SB_GETTEXTA is given no buffer size, so the length is asked first. It is in the low word of the
// result; the high word holds the drawing type. A text of 512 characters is already too long,
// since the terminator needs a place.
std::string partText(HWND bar, int part) {
    char buffer[512];
    LRESULT length = SendMessageA(bar, SB_GETTEXTLENGTHA, part, 0);
    if (LOWORD(length) >= sizeof buffer)
        return "(too long)";
    SendMessageA(bar, SB_GETTEXTA, part, reinterpret_cast<LPARAM>(buffer));
    return buffer;
}

std::string buttonText(HWND bar, int command) {
    char buffer[512] = {};
    // Without a buffer the message only gives the length, or -1 when no button has this command.
    LRESULT length = SendMessageA(bar, TB_GETBUTTONTEXTA, command, 0);
    if (length < 0)
        return "(none)";
    if (length >= LRESULT(sizeof buffer))
        return "(too long)";
    SendMessageA(bar, TB_GETBUTTONTEXTA, command, reinterpret_cast<LPARAM>(buffer));
    return buffer;
}

// A tool is identified by its window and id together. The older structure size is used because
// older common controls refuse the longer one. An unknown tool leaves the buffer zeroed, which
// reads as an empty text.
std::string tipText(HWND tips, HWND bar, int command) {
    char buffer[512] = {};
    TOOLINFOA tool = {};
    tool.cbSize = TTTOOLINFOA_V1_SIZE;
    tool.hwnd = bar;
    tool.uId = static_cast<UINT_PTR>(command);
    tool.lpszText = buffer;
    SendMessageA(tips, TTM_GETTEXTA, sizeof buffer, reinterpret_cast<LPARAM>(&tool));
    return buffer;
}

int itemCount(HWND list) {
    return static_cast<int>(SendMessageA(list, LVM_GETITEMCOUNT, 0, 0));
}

int itemImage(HWND list, int position) {
    LVITEMA item = {};
    item.mask = LVIF_IMAGE;
    item.iItem = position;
    SendMessageA(list, LVM_GETITEMA, 0, reinterpret_cast<LPARAM>(&item));
    return item.iImage;
}

// Sets both states, since nextSelected looks for the selection and focusedItem for the focus.
// stateMask limits the change to these two bits, and other items that are selected are not cleared
// here.
void select(HWND list, int position) {
    LVITEMA item = {};
    item.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
    item.state = LVIS_SELECTED | LVIS_FOCUSED;
    SendMessageA(list, LVM_SETITEMSTATE, position, reinterpret_cast<LPARAM>(&item));
}

} // namespace

TEST_F(Controls, StatusBarPartsTextsAndMenuHelp) {
    MSTATUS status;
    makeChild(status, 0, 2);
    // Right edges in pixels; -1 lets the last part reach to the end of the bar.
    const int edges[] = {100, 200, -1};
    status.setParts(edges, 3, 30);
    int got[4] = {};
    ASSERT_EQ(SendMessageA(status.hwnd, SB_GETPARTS, 4, reinterpret_cast<LPARAM>(got)), 3);
    EXPECT_EQ(got[0], 100);
    EXPECT_EQ(got[1], 200);
    EXPECT_EQ(got[2], -1);
    int height = status.barHeight();
    RECT rect;
    GetWindowRect(status.hwnd, &rect);
    EXPECT_EQ(height, rect.bottom - rect.top);
    EXPECT_GE(height, 30) << "the minimum height was set";

    status.setPartText(0, "abc");
    EXPECT_EQ(partText(status.hwnd, 0), "abc");
    status.setPartTextId(1, IDS_LONG200);
    // Only the first 126 of the 200 characters arrive: twelve runs of the digits and then 012345.
    EXPECT_EQ(partText(status.hwnd, 1), kLong200.substr(0, 126));

    // The entry with command -1 ends the table.
    const MSTATUS::HelpEntry help[] = {
        {IDM_OPEN, IDS_HELP_OPEN}, {IDM_SAVE, IDS_HELP_SAVE}, {-1, 0}};
    status.setMenuHelp(2, IDM_SAVE, help);
    EXPECT_EQ(partText(status.hwnd, 2), ansi("Uloží soubor"));
    // Part 2 still holds the help of IDM_SAVE, so the empty text below proves that it was cleared.
    status.setMenuHelp(2, IDM_UNLISTED, help);
    EXPECT_EQ(partText(status.hwnd, 2), "") << "an item missing from the table empties the part";
    status.setMenuHelp(0, IDM_OPEN, help);
    EXPECT_EQ(partText(status.hwnd, 0), ansi("Otevře soubor"));
    // A null table counts as one without the item: part 0 loses the text set just before.
    status.setMenuHelp(0, IDM_OPEN, nullptr);
    EXPECT_EQ(partText(status.hwnd, 0), "");
}

// A wrapper whose window was never created must accept each call: actions have no effect, heights
// are 0 and positions are -1.
TEST(ControlsWithoutWindow, OperationsDoNothing) {
    MSTATUS status;
    const int edges[] = {-1};
    status.setParts(edges, 1, 10);
    status.setPartText(0, "x");
    status.setMenuHelp(0, IDM_OPEN, nullptr);
    EXPECT_EQ(status.barHeight(), 0);

    MTOOLBAR bar;
    const int bitmaps[] = {IDB_TEST, -1};
    bar.addBitmaps(16, 16, bitmaps);
    bar.setTooltips(nullptr);
    bar.checkButton(IDM_OPEN, true);
    EXPECT_EQ(bar.barHeight(), 0);

    MLISTVIEW list;
    EXPECT_EQ(list.focusedItem(), -1);
    EXPECT_EQ(list.nextSelected(-1), -1);
    EXPECT_EQ(list.insertItem(0, -1, 1, "a"), -1);
    // Both outputs start with recognizable values: the text must be emptied, the value must stay
    // 5.
    char text[8] = "stale";
    intptr_t value = 5;
    EXPECT_EQ(list.getItem(0, &value, text, sizeof text), 0);
    EXPECT_STREQ(text, "");
    EXPECT_EQ(value, 5);
    EXPECT_EQ(list.insertColumn(0, 0, 10, "x"), -1);
}

TEST_F(Controls, ToolbarBitmapsButtonsAndChecks) {
    MTOOLBAR bar;
    makeChild(bar, TBSTYLE_TOOLTIPS | CCS_TOP, 1);
    // The list of bitmap resources ends with -1. Each of the two adds one 16 x 16 picture, so the
    // image list has 2.
    const int bitmaps[] = {IDB_TEST, IDB_TEST2, -1};
    bar.addBitmaps(16, 16, bitmaps);
    auto images = reinterpret_cast<HIMAGELIST>(SendMessageA(bar.hwnd, TB_GETIMAGELIST, 0, 0));
    ASSERT_NE(images, nullptr);
    EXPECT_EQ(ImageList_GetImageCount(images), 2);

    // The first field is the index of the picture. The entry with command -1 ends the table and is
    // not added, while the separator is, so the toolbar counts 3.
    const TBBUTTON buttons[] = {
        {0, IDM_OPEN, TBSTATE_ENABLED, BTNS_BUTTON | BTNS_CHECK, {}, 0, 0},
        {0, 0, TBSTATE_ENABLED, BTNS_SEP, {}, 0, 0},
        {1, IDM_SAVE, TBSTATE_ENABLED, BTNS_BUTTON, {}, 0, 0},
        {0, -1, 0, 0, {}, 0, 0},
    };
    // One string id for each button, in the same order; the 0 belongs to the separator.
    const unsigned texts[] = {IDS_LONG200, 0, IDS_TIP_SAVE};
    bar.addButtons(40, 36, buttons, texts);
    EXPECT_EQ(SendMessageA(bar.hwnd, TB_BUTTONCOUNT, 0, 0), 3);
    // Button texts are cut to 30 characters, three runs of the digits.
    EXPECT_EQ(buttonText(bar.hwnd, IDM_OPEN), kLong200.substr(0, 30));
    EXPECT_EQ(buttonText(bar.hwnd, IDM_SAVE), ansi("Uložit"));
    LRESULT size = SendMessageA(bar.hwnd, TB_GETBUTTONSIZE, 0, 0);
    // The toolbar may enlarge its buttons to fit their texts, so the size asked for is only a
    // lower bound.
    EXPECT_GE(LOWORD(size), 40);
    EXPECT_GE(HIWORD(size), 36);

    bar.checkButton(IDM_OPEN, true);
    EXPECT_NE(SendMessageA(bar.hwnd, TB_ISBUTTONCHECKED, IDM_OPEN, 0), 0);
    bar.checkButton(IDM_OPEN, false);
    EXPECT_EQ(SendMessageA(bar.hwnd, TB_ISBUTTONCHECKED, IDM_OPEN, 0), 0);

    int height = bar.barHeight();
    RECT rect;
    GetWindowRect(bar.hwnd, &rect);
    EXPECT_EQ(height, rect.bottom - rect.top);
    EXPECT_GE(height, 36);
}

// setTooltips has two paths, changing the text of an existing tool and adding a missing one. The
// test removes one of two tools so that a single call takes both.
TEST_F(Controls, ToolbarTooltipsUpdateOrAddTools) {
    MTOOLBAR bar;
    makeChild(bar, TBSTYLE_TOOLTIPS | CCS_TOP, 1);
    const TBBUTTON buttons[] = {
        {0, IDM_OPEN, TBSTATE_ENABLED, BTNS_BUTTON, {}, 0, -1},
        {0, IDM_SAVE, TBSTATE_ENABLED, BTNS_BUTTON, {}, 0, -1},
        {0, -1, 0, 0, {}, 0, 0},
    };
    bar.addButtons(24, 22, buttons, nullptr);
    auto tips = reinterpret_cast<HWND>(SendMessageA(bar.hwnd, TB_GETTOOLTIPS, 0, 0));
    ASSERT_NE(tips, nullptr);

    // Leave IDM_SAVE without a tool, so that one is added for it.
    TOOLINFOA tool = {};
    tool.cbSize = TTTOOLINFOA_V1_SIZE;
    tool.hwnd = bar.hwnd;
    tool.uId = IDM_SAVE;
    SendMessageA(tips, TTM_DELTOOLA, 0, reinterpret_cast<LPARAM>(&tool));
    // Counted after the deletion: IDM_OPEN is updated and IDM_SAVE added, so the count must grow
    // by exactly 1.
    LRESULT before = SendMessageA(tips, TTM_GETTOOLCOUNT, 0, 0);

    const MTOOLBAR::TipEntry table[] = {
        {IDM_OPEN, IDS_TIP_OPEN}, {IDM_SAVE, IDS_TIP_SAVE}, {-1, 0}};
    bar.setTooltips(table);
    EXPECT_EQ(SendMessageA(tips, TTM_GETTOOLCOUNT, 0, 0), before + 1);
    EXPECT_EQ(tipText(tips, bar.hwnd, IDM_OPEN), ansi("Otevřít"));
    EXPECT_EQ(tipText(tips, bar.hwnd, IDM_SAVE), ansi("Uložit"));

    TOOLINFOA added = {};
    added.cbSize = TTTOOLINFOA_V1_SIZE;
    added.hwnd = bar.hwnd;
    added.uId = IDM_SAVE;
    // Fills in added.rect; if it failed, the comparison below would only see a zeroed rectangle.
    ASSERT_TRUE(SendMessageA(tips, TTM_GETTOOLINFOA, 0, reinterpret_cast<LPARAM>(&added)));
    RECT button;
    SendMessageA(bar.hwnd, TB_GETRECT, IDM_SAVE, reinterpret_cast<LPARAM>(&button));
    EXPECT_TRUE(EqualRect(&added.rect, &button)) << "the new tool covers the button";

    // Again: every tool exists now and is only updated.
    bar.setTooltips(table);
    // Adding without looking for an existing tool would give before + 3 here.
    EXPECT_EQ(SendMessageA(tips, TTM_GETTOOLCOUNT, 0, 0), before + 1);
}

// Position -1 stands for the selected item throughout. The steps build on each other, so a changed
// insertion or deletion shifts the positions that later checks expect.
TEST_F(Controls, ListViewItemsAndTheSelectedPosition) {
    MLISTVIEW list;
    makeChild(list, LVS_REPORT | LVS_SHOWSELALWAYS, 3);
    EXPECT_EQ(list.insertColumn(0, 0, 120, ansi("Číslo").c_str()), 0);
    EXPECT_EQ(list.insertColumn(1, 1, -1, nullptr), 1);
    EXPECT_EQ(list.columnWidth(0), 120);
    list.setColumnWidth(1, 77);
    EXPECT_EQ(list.columnWidth(1), 77);
    list.deleteColumn(1);
    auto header = reinterpret_cast<HWND>(SendMessageA(list.hwnd, LVM_GETHEADER, 0, 0));
    EXPECT_EQ(SendMessageA(header, HDM_GETITEMCOUNT, 0, 0), 1);

    EXPECT_EQ(list.insertItem(-1, 0, 9, "x"), -1) << "no selection: nothing inserted";
    EXPECT_EQ(itemCount(list.hwnd), 0);

    // The arguments are position, picture, value and text.
    EXPECT_EQ(list.insertItem(0, -1, 11, "a"), 0);
    EXPECT_EQ(list.insertItem(1, 2, 22, "b"), 1);
    // A position past the end appends: with two items, 5 becomes 2.
    EXPECT_EQ(list.insertItem(5, -1, -1, "c"), 2);
    char text[16];
    intptr_t value = -5;
    EXPECT_EQ(list.getItem(1, &value, text, sizeof text), 1);
    EXPECT_EQ(value, 22);
    EXPECT_STREQ(text, "b");
    // The control stores the picture's index even though it has no image list.
    EXPECT_EQ(itemImage(list.hwnd, 1), 2);
    EXPECT_EQ(list.getItem(-1, &value, text, sizeof text), -1);
    // A failed read empties the text, which still held "b".
    EXPECT_STREQ(text, "");
    EXPECT_EQ(list.nextSelected(-1), -1);

    select(list.hwnd, 1);
    EXPECT_EQ(list.nextSelected(-1), 1);
    // The search starts after the given position, so passing the last result walks through the
    // selection.
    EXPECT_EQ(list.nextSelected(1), -1);
    EXPECT_EQ(list.focusedItem(), 1);

    // -1 = the selected item, which the new item pushes down.
    EXPECT_EQ(list.insertItem(-1, -1, 33, "d"), 1);
    EXPECT_EQ(list.getItem(1, &value, text, sizeof text), 1);
    EXPECT_EQ(value, 33);
    EXPECT_STREQ(text, "d");
    // The selection belongs to the item and not to the position: "b" moved from 1 to 2 and is
    // still selected.
    EXPECT_EQ(list.nextSelected(-1), 2);

    list.setItem(-1, 4, 44, "e");
    EXPECT_EQ(list.getItem(2, &value, text, sizeof text), 1);
    EXPECT_EQ(value, 44);
    EXPECT_STREQ(text, "e");
    EXPECT_EQ(itemImage(list.hwnd, 2), 4);
    list.setItem(0, -1, -1, "z"); // only the text changes
    // A null buffer of size 0 skips the text. The value is still 11, because -1 in setItem left it
    // alone.
    EXPECT_EQ(list.getItem(0, &value, nullptr, 0), 1);
    EXPECT_EQ(value, 11);
    char small[3];
    list.setItem(0, -1, -1, "long text");
    // Three bytes hold two characters and the terminator.
    EXPECT_EQ(list.getItem(0, nullptr, small, sizeof small), 1);
    EXPECT_STREQ(small, "lo");

    // Removes "e" at position 2. Of four items three are left, and the selection is gone with the
    // deleted one.
    list.deleteItem(-1);
    EXPECT_EQ(itemCount(list.hwnd), 3);
    EXPECT_EQ(list.nextSelected(-1), -1);
    list.deleteItem(-1); // nothing selected: nothing deleted
    // With no selection these calls must do nothing; the count and the first item's text are
    // checked afterwards.
    list.setItem(-1, 1, 1, "q");
    list.redrawItem(-1);
    list.ensureVisible(-1, false);
    EXPECT_EQ(itemCount(list.hwnd), 3);
    EXPECT_EQ(list.getItem(0, nullptr, text, sizeof text), 1);
    EXPECT_STREQ(text, "long text");

    for (int i = 0; i < 100; ++i)
        list.insertItem(itemCount(list.hwnd), -1, i, "row");
    EXPECT_EQ(SendMessageA(list.hwnd, LVM_GETTOPINDEX, 0, 0), 0);
    // The 3 items left and 100 new ones end at position 102. A list 200 pixels high cannot show
    // them all, so it has to scroll and the top index leaves 0.
    list.ensureVisible(102, false);
    EXPECT_GT(SendMessageA(list.hwnd, LVM_GETTOPINDEX, 0, 0), 0);
    list.redrawItem(102);

    list.deleteAllItems();
    EXPECT_EQ(itemCount(list.hwnd), 0);
}

TEST_F(Controls, ListViewImageListsAndReset) {
    MLISTVIEW list;
    // LVS_OWNERDATA makes the list keep a count and no items. LVS_SHAREIMAGELISTS keeps the
    // control from destroying the image lists, whose handles are held by the MIMAGELIST objects.
    makeChild(list, LVS_REPORT | LVS_OWNERDATA | LVS_SHAREIMAGELISTS, 4);
    MIMAGELIST normal, small, other;
    const MIMAGELIST::Entry entry[] = {{IDB_TEST, nullptr}};
    ASSERT_TRUE(normal.load(16, 16, 1, false, false, entry));
    ASSERT_TRUE(small.load(16, 16, 1, false, false, entry));
    ASSERT_TRUE(other.load(16, 16, 1, false, false, entry));

    list.setImageLists(normal.handle, small.handle);
    EXPECT_EQ(SendMessageA(list.hwnd, LVM_GETIMAGELIST, LVSIL_NORMAL, 0),
              reinterpret_cast<LRESULT>(normal.handle));
    EXPECT_EQ(SendMessageA(list.hwnd, LVM_GETIMAGELIST, LVSIL_SMALL, 0),
              reinterpret_cast<LRESULT>(small.handle));

    list.setItemCount(5);
    EXPECT_EQ(itemCount(list.hwnd), 5);
    // Sets the count from 5 to 16 and replaces only the small image list, as null is given for the
    // normal one.
    list.reset(16, nullptr, other.handle);
    EXPECT_EQ(itemCount(list.hwnd), 16);
    EXPECT_EQ(SendMessageA(list.hwnd, LVM_GETIMAGELIST, LVSIL_NORMAL, 0),
              reinterpret_cast<LRESULT>(normal.handle))
        << "a list not given is kept";
    EXPECT_EQ(SendMessageA(list.hwnd, LVM_GETIMAGELIST, LVSIL_SMALL, 0),
              reinterpret_cast<LRESULT>(other.handle));
    list.reset(0, nullptr, nullptr);
    EXPECT_EQ(itemCount(list.hwnd), 0);
}

// attach makes the wrapper work on a control that it did not create, here one from a dialog
// template; attach(nullptr) lets go of it without destroying it.
TEST(ListViewAttach, AdoptsAndLeavesADialogsControl) {
    MDIALOG dialog;
    dialog.templateId = IDD_TEST;
    ASSERT_TRUE(dialog.createWindow(nullptr));
    HWND control = GetDlgItem(dialog.hwnd, IDC_TEST_LIST);
    ASSERT_NE(control, nullptr);

    MLISTVIEW list;
    list.attach(control);
    EXPECT_EQ(list.hwnd, control);
    RECT rect;
    GetWindowRect(control, &rect);
    // Position and size are those of GetWindowRect, so x and y are screen coordinates and not
    // relative to the dialog.
    EXPECT_EQ(list.x, rect.left);
    EXPECT_EQ(list.y, rect.top);
    EXPECT_EQ(list.width, rect.right - rect.left);
    EXPECT_EQ(list.height, rect.bottom - rect.top);
    EXPECT_EQ(list.enabled, 1);
    EXPECT_EQ(list.visible, 0) << "the dialog is not shown yet";

    list.insertColumn(0, 0, 300, nullptr);
    EXPECT_EQ(list.insertItem(0, -1, 7, "sim"), 0);
    list.attach(nullptr);
    EXPECT_EQ(list.hwnd, nullptr);
    EXPECT_TRUE(IsWindow(control)) << "detaching leaves the control to its dialog";
    // The item inserted through the wrapper stays in the control after detaching.
    EXPECT_EQ(itemCount(control), 1);

    // Shown without being activated. The dialog is shown while the wrapper is detached, so the
    // next attach has to find the same control visible: whether the dialog is shown counts too.
    ShowWindow(dialog.hwnd, SW_SHOWNA);
    list.attach(control);
    EXPECT_EQ(list.visible, 1);
    // Gives the control back before the wrapper and the dialog go out of scope.
    list.attach(nullptr);
}
