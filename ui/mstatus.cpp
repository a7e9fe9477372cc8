/*
 * Drives a status bar through window messages. Texts from string resources and from the menu-help
 * table all end in setPartText, which alone checks that the bar exists.
 */
#include "ui/mstatus.h"

#include <commctrl.h>

void MSTATUS::setParts(const int* rightEdges, int count, int minHeight) {
    if (hwnd == nullptr || rightEdges == nullptr || count <= 0)
        return;
    SendMessageA(hwnd, SB_SETPARTS, static_cast<WPARAM>(count),
                 reinterpret_cast<LPARAM>(rightEdges));
    if (minHeight > 0)
        SendMessageA(hwnd, SB_SETMINHEIGHT, static_cast<WPARAM>(minHeight), 0);
}

void MSTATUS::setPartText(int part, const char* text) {
    if (hwnd != nullptr)
        SendMessageA(hwnd, SB_SETTEXTA, static_cast<WPARAM>(part), reinterpret_cast<LPARAM>(text));
}

void MSTATUS::setPartTextId(int part, unsigned stringId) {
    char text[ui::kTextBuffer];
    ui::loadText(stringId, text, sizeof text, ui::kTextChars);
    setPartText(part, text);
}

void MSTATUS::setMenuHelp(int part, int itemId, const HelpEntry* table) {
    // The first row with the item's id wins; the end mark is tested before the id, so an itemId of
    // -1 just empties the part.
    for (const HelpEntry* row = table; row != nullptr && row->itemId != -1; ++row) {
        if (row->itemId == itemId) {
            setPartTextId(part, row->stringId);
            return;
        }
    }
    setPartText(part, "");
}

int MSTATUS::barHeight() {
    if (hwnd == nullptr)
        return 0;
    // A status bar takes its place from its parent's client area and ignores the size in WM_SIZE,
    // so zeros will do. This must come before the rectangle is read.
    SendMessageA(hwnd, WM_SIZE, 0, 0);
    RECT rect = {};
    GetWindowRect(hwnd, &rect);
    return rect.bottom - rect.top;
}
