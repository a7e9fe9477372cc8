// Tree-view control ("SysTreeView32"): items with a text, an image (also the
// selected image) and a value, and the selection. Every operation acts on
// hwnd; on a tree that does not exist they do nothing (queries give null or -1).
#pragma once
#include <windows.h>

#include <commctrl.h>

#include <cstdint>

#include "ui/mwindow.h"

class MTREEVIEW : public MWINDOW {
public:
    // One row of a table of items in display order: text from string
    // resource stringId; level 0 is a top item, level 1 a child of the
    // latest top item. A row with stringId 0 ends the table.
    struct Item {
        unsigned stringId;
        int image;
        intptr_t value;
        int level;
    };

    // A child with a sunken client edge, zero size and no id; the caller adds
    // the tree styles (TVS_...) to style before creating it.
    MTREEVIEW() {
        className = WC_TREEVIEWA;
        exStyle = WS_EX_CLIENTEDGE;
        style = WS_CHILD | WS_VISIBLE;
        x = y = width = height = 0;
    }

    void setImageList(HIMAGELIST list);
    // Inserts at the end of parent's children (TVI_ROOT for a top item).
    HTREEITEM insertItem(HTREEITEM parent, const char* text, int image, intptr_t value);
    // Inserts the rows of table under the root in table order; false when an
    // insertion failed.
    bool insertTable(const Item* table);
    HTREEITEM selected();
    // The item's value; -1 for no item.
    intptr_t itemValue(HTREEITEM item);
    // The first item (depth first) whose value is value; null for none.
    HTREEITEM findValue(intptr_t value);
    bool select(HTREEITEM item);
    void expand(HTREEITEM item, bool open);
    int count();

    static constexpr size_t kItemTextChars = 63;
};
