/*
 * Wraps a tree view: it inserts items singly or from a two-level table, and reads, finds, selects
 * and expands them. insertTable goes through insertItem row by row, and findValue walks the tree
 * comparing what itemValue returns.
 */
#include "ui/mtreeview.h"

#include "ui/framework.h"

void MTREEVIEW::setImageList(HIMAGELIST list) {
    if (hwnd != nullptr)
        TreeView_SetImageList(hwnd, list, TVSIL_NORMAL);
}

HTREEITEM MTREEVIEW::insertItem(HTREEITEM parent, const char* text, int image, intptr_t value) {
    if (hwnd == nullptr)
        return nullptr;
    TVINSERTSTRUCTA insert = {};
    insert.hParent = parent;
    insert.hInsertAfter = TVI_LAST;
    insert.item.mask = TVIF_TEXT | TVIF_IMAGE | TVIF_SELECTEDIMAGE | TVIF_PARAM;
    // The cast only suits the structure's field type; an insertion reads the text and does not
    // write to it.
    insert.item.pszText = const_cast<char*>(text != nullptr ? text : "");
    insert.item.iImage = image;
    // Without its own selected image an item would switch to image 0 when selected.
    insert.item.iSelectedImage = image;
    insert.item.lParam = value;
    return reinterpret_cast<HTREEITEM>(
        SendMessageA(hwnd, TVM_INSERTITEMA, 0, reinterpret_cast<LPARAM>(&insert)));
}

bool MTREEVIEW::insertTable(const Item* table) {
    // The latest top item. It starts as the root, so a child row that comes before any top row is
    // itself inserted at the root.
    HTREEITEM top = TVI_ROOT;
    for (const Item* row = table; row != nullptr && row->stringId != 0; ++row) {
        char text[kItemTextChars + 1];
        ui::loadText(row->stringId, text, sizeof text, kItemTextChars);
        // With levels 0, 1, 1, 0 the second and third rows go under the first, and the fourth
        // starts a new top item.
        HTREEITEM parent = row->level > 0 ? top : TVI_ROOT;
        if (parent == nullptr)
            return false;
        HTREEITEM item = insertItem(parent, text, row->image, row->value);
        // Rows inserted before a failure stay in the tree.
        if (item == nullptr)
            return false;
        if (row->level == 0)
            top = item;
    }
    return true;
}

HTREEITEM MTREEVIEW::selected() {
    return hwnd == nullptr ? nullptr : TreeView_GetSelection(hwnd);
}

intptr_t MTREEVIEW::itemValue(HTREEITEM item) {
    if (hwnd == nullptr || item == nullptr)
        return -1;
    TVITEMA data = {};
    data.mask = TVIF_PARAM | TVIF_HANDLE;
    data.hItem = item;
    // A failed query gives -1, which a caller cannot tell from an item whose stored value is -1.
    if (!SendMessageA(hwnd, TVM_GETITEMA, 0, reinterpret_cast<LPARAM>(&data)))
        return -1;
    return data.lParam;
}

HTREEITEM MTREEVIEW::findValue(intptr_t value) {
    if (hwnd == nullptr)
        return nullptr;
    HTREEITEM item = TreeView_GetRoot(hwnd);
    // Walks without recursion: first child, else next sibling, else the next sibling of the
    // nearest ancestor that has one. For A with children B and C, followed by D, the order is A,
    // B, C, D.
    while (item != nullptr) {
        if (itemValue(item) == value)
            return item;
        HTREEITEM next = TreeView_GetChild(hwnd, item);
        if (next == nullptr)
            next = TreeView_GetNextSibling(hwnd, item);
        // The parent of a top item is null, which ends the climb; if no sibling was found by then,
        // next stays null and ends the search too.
        for (HTREEITEM up = item; next == nullptr && up != nullptr;) {
            up = TreeView_GetParent(hwnd, up);
            if (up != nullptr)
                next = TreeView_GetNextSibling(hwnd, up);
        }
        item = next;
    }
    return nullptr;
}

bool MTREEVIEW::select(HTREEITEM item) {
    // A null item is passed on and clears the selection.
    return hwnd != nullptr && TreeView_SelectItem(hwnd, item) != FALSE;
}

void MTREEVIEW::expand(HTREEITEM item, bool open) {
    if (hwnd != nullptr && item != nullptr)
        TreeView_Expand(hwnd, item, open ? TVE_EXPAND : TVE_COLLAPSE);
}

int MTREEVIEW::count() {
    return hwnd == nullptr ? 0 : static_cast<int>(TreeView_GetCount(hwnd));
}
