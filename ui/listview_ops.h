// The list-view operations on a control handle, apart from any window class so
// that a program with its own window layer can wrap a control it attaches to.
// An item position of -1 stands for the first selected item; when none is
// selected the operation does nothing and returns -1. On a null handle every
// operation does nothing (queries return -1 or 0).
#pragma once
#include <windows.h>

#include <commctrl.h>

#include <cstddef>
#include <cstdint>

namespace lvops {

void setImageLists(HWND list, HIMAGELIST normalList, HIMAGELIST smallList);
// Deletes all items, sets the item count when count > 0, sets the image lists given.
void reset(HWND list, int count, HIMAGELIST normalList, HIMAGELIST smallList);
void setItemCount(HWND list, int count);
int focusedItem(HWND list);
// The next selected item after start (-1 = from the top); -1 for none.
int nextSelected(HWND list, int start);
// image and value are set when >= 0, the text when not null. Returns the new
// item's position, -1 when nothing was inserted.
int insertItem(HWND list, int position, int image, intptr_t value, const char* text);
void setItem(HWND list, int position, int image, intptr_t value, const char* text);
// Reads the value (when valueOut is given) and the text (when a buffer is
// given; always terminated). Returns the platform's result (1 = read, 0 =
// failed), -1 when position -1 found no selection.
int getItem(HWND list, int position, intptr_t* valueOut, char* text, size_t textSize);
void deleteItem(HWND list, int position);
void deleteAllItems(HWND list);
// subItem and width are set when >= 0, the title when not null. Returns the
// new column's index, -1 when none was inserted.
int insertColumn(HWND list, int position, int subItem, int width, const char* text);
void deleteColumn(HWND list, int position);
int columnWidth(HWND list, int column);
void setColumnWidth(HWND list, int column, int width);
void redrawItem(HWND list, int position);
void ensureVisible(HWND list, int position, bool partialAllowed);

} // namespace lvops
