// Status-bar control ("msctls_statusbar32"). Every operation acts on hwnd; on
// a bar that does not exist they do nothing.
#pragma once
#include "ui/mwindow.h"

class MSTATUS : public MWINDOW {
public:
    // One row of a menu-help table; a row with itemId -1 ends the table.
    struct HelpEntry {
        int itemId;
        unsigned stringId;
    };

    MSTATUS() { className = "msctls_statusbar32"; }

    // count parts with the given right edges (-1 = to the end of the bar); then,
    // when minHeight > 0, the bar's minimum height.
    void setParts(const int* rightEdges, int count, int minHeight);
    // part may carry the platform's drawing flags (SBT_OWNERDRAW, ...).
    void setPartText(int part, const char* text);
    // String resource, at most 126 characters.
    void setPartTextId(int part, unsigned stringId);
    // The help string of menu item itemId from table; the part is emptied when
    // the item is not in the table (or there is no table).
    void setMenuHelp(int part, int itemId, const HelpEntry* table);
    // Lets the bar lay itself out along its parent; the height of its window.
    int barHeight();
};
