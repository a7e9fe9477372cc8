// Tooltips for the controls of a dialog, their texts from the string table
// and asked for only when shown (TTN_GETDISPINFO), so that a program can
// switch them off without removing them.
#pragma once
#include <windows.h>

#include <commctrl.h>

namespace ui {

// One tooltip: control id and string id; the pair (-1, -1) ends a table.
struct ToolTip {
    int controlId;
    int stringId;
};

// A topmost tooltip window owned by dialog with one tool for each control of
// the table, tips at most 400 pixels wide; null when it cannot be made.
HWND createToolTips(HWND dialog, const ToolTip* table);
// Answers the text request of tipWindow for a control of the table: the
// string (at most 255 characters) in a buffer all tooltips share. False
// for any other notification or control.
bool supplyToolTip(const NMHDR* header, HWND tipWindow, HWND dialog, const ToolTip* table);

} // namespace ui
