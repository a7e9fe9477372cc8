// List-view control ("SysListView32"). The operations are those of
// ui/listview_ops.h on hwnd; an item position of -1 stands for the first
// selected item.
#pragma once
#include "ui/listview_ops.h"
#include "ui/mwindow.h"

class MLISTVIEW : public MWINDOW {
public:
    MLISTVIEW() { className = "SysListView32"; }

    void setImageLists(HIMAGELIST normalList, HIMAGELIST smallList) {
        lvops::setImageLists(hwnd, normalList, smallList);
    }
    void reset(int count, HIMAGELIST normalList, HIMAGELIST smallList) {
        lvops::reset(hwnd, count, normalList, smallList);
    }
    void setItemCount(int count) { lvops::setItemCount(hwnd, count); }
    int focusedItem() { return lvops::focusedItem(hwnd); }
    int nextSelected(int start) { return lvops::nextSelected(hwnd, start); }
    int insertItem(int position, int image, intptr_t value, const char* text) {
        return lvops::insertItem(hwnd, position, image, value, text);
    }
    void setItem(int position, int image, intptr_t value, const char* text) {
        lvops::setItem(hwnd, position, image, value, text);
    }
    int getItem(int position, intptr_t* valueOut, char* text, size_t textSize) {
        return lvops::getItem(hwnd, position, valueOut, text, textSize);
    }
    void deleteItem(int position) { lvops::deleteItem(hwnd, position); }
    void deleteAllItems() { lvops::deleteAllItems(hwnd); }
    int insertColumn(int position, int subItem, int columnWidth, const char* text) {
        return lvops::insertColumn(hwnd, position, subItem, columnWidth, text);
    }
    void deleteColumn(int position) { lvops::deleteColumn(hwnd, position); }
    int columnWidth(int column) { return lvops::columnWidth(hwnd, column); }
    void setColumnWidth(int column, int columnWidth) {
        lvops::setColumnWidth(hwnd, column, columnWidth);
    }
    void redrawItem(int position) { lvops::redrawItem(hwnd, position); }
    void ensureVisible(int position, bool partialAllowed) {
        lvops::ensureVisible(hwnd, position, partialAllowed);
    }

    // Adopts a control a dialog already has as hwnd and records its window
    // rectangle, enabled and visible state; null detaches (the control is left
    // alone). The control stays its dialog's: detach before the dialog goes.
    void attach(HWND control);
};
