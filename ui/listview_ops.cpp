/*
 * Turns plain calls into list-view messages for a given control handle; no state is kept here, the
 * control holds it all. Operations on an item pass its position through resolve first and stop
 * when that yields -1. Inserting and setting share itemRecord, whose mask tells the control which
 * fields the caller supplied, so the rest are not taken from the record.
 */
#include "ui/listview_ops.h"

namespace {

// An item position with -1 resolved to the first selected item (-1 for none).
int resolve(HWND list, int position) {
    // Other positions pass through unchecked, even -2 or one past the end; judging the range is
    // left to the control.
    if (position != -1)
        return position;
    return static_cast<int>(
        SendMessageA(list, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), MAKELPARAM(LVNI_SELECTED, 0)));
}

// The record starts zeroed, so iSubItem 0 addresses the item itself rather than a further column.
// For example, image 2, value -1 and a null text yield a mask of LVIF_IMAGE alone.
LVITEMA itemRecord(int position, int image, intptr_t value, const char* text) {
    LVITEMA item = {};
    item.iItem = position;
    if (image >= 0) {
        item.mask |= LVIF_IMAGE;
        item.iImage = image;
    }
    // A negative value counts as not given, so it cannot be stored this way; setItem then leaves
    // the item's old value in place.
    if (value >= 0) {
        item.mask |= LVIF_PARAM;
        item.lParam = value;
    }
    if (text != nullptr) {
        item.mask |= LVIF_TEXT;
        // LVITEMA uses one non-const field for both reading and writing text. The cast relies on
        // the insert and set messages only reading it.
        item.pszText = const_cast<char*>(text);
    }
    return item;
}

} // namespace

namespace lvops {

void setImageLists(HWND list, HIMAGELIST normalList, HIMAGELIST smallList) {
    if (list == nullptr)
        return;
    // A null image list means "leave the current one", so this function cannot be used to detach a
    // list.
    if (normalList != nullptr)
        SendMessageA(list, LVM_SETIMAGELIST, LVSIL_NORMAL, reinterpret_cast<LPARAM>(normalList));
    if (smallList != nullptr)
        SendMessageA(list, LVM_SETIMAGELIST, LVSIL_SMALL, reinterpret_cast<LPARAM>(smallList));
}

void reset(HWND list, int count, HIMAGELIST normalList, HIMAGELIST smallList) {
    // Old items go first, so that the new count applies to an emptied control.
    deleteAllItems(list);
    if (count > 0)
        setItemCount(list, count);
    setImageLists(list, normalList, smallList);
}

void setItemCount(HWND list, int count) {
    // In an ordinary list view this only reserves room and adds no items; with LVS_OWNERDATA it
    // sets the actual number of items.
    if (list != nullptr)
        SendMessageA(list, LVM_SETITEMCOUNT, static_cast<WPARAM>(count), 0);
}

int focusedItem(HWND list) {
    if (list == nullptr)
        return -1;
    return static_cast<int>(
        SendMessageA(list, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), MAKELPARAM(LVNI_FOCUSED, 0)));
}

int nextSelected(HWND list, int start) {
    if (list == nullptr)
        return -1;
    // The search begins after start, so feeding each result back in visits the whole selection:
    // with items 2 and 5 selected, -1 gives 2, 2 gives 5 and 5 gives -1.
    return static_cast<int>(SendMessageA(list, LVM_GETNEXTITEM, static_cast<WPARAM>(start),
                                         MAKELPARAM(LVNI_SELECTED, 0)));
}

int insertItem(HWND list, int position, int image, intptr_t value, const char* text) {
    if (list == nullptr)
        return -1;
    // With item 4 selected, -1 asks for insertion at 4, ahead of the selected item. An empty list
    // has no selection, so its first item needs an explicit position.
    position = resolve(list, position);
    if (position == -1)
        return -1;
    LVITEMA item = itemRecord(position, image, value, text);
    return static_cast<int>(
        SendMessageA(list, LVM_INSERTITEMA, 0, reinterpret_cast<LPARAM>(&item)));
}

void setItem(HWND list, int position, int image, intptr_t value, const char* text) {
    if (list == nullptr)
        return;
    position = resolve(list, position);
    if (position == -1)
        return;
    LVITEMA item = itemRecord(position, image, value, text);
    SendMessageA(list, LVM_SETITEMA, 0, reinterpret_cast<LPARAM>(&item));
}

int getItem(HWND list, int position, intptr_t* valueOut, char* text, size_t textSize) {
    // Cleared before the early returns, so the caller gets a valid empty string on a null handle
    // or a missing selection too.
    if (text != nullptr && textSize > 0)
        text[0] = 0;
    if (list == nullptr)
        return 0;
    position = resolve(list, position);
    if (position == -1)
        return -1;
    LVITEMA item = {};
    item.iItem = position;
    if (valueOut != nullptr)
        item.mask |= LVIF_PARAM;
    if (text != nullptr && textSize > 0) {
        item.mask |= LVIF_TEXT;
        item.pszText = text;
        item.cchTextMax = textSize > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int>(textSize);
    }
    int result =
        static_cast<int>(SendMessageA(list, LVM_GETITEMA, 0, reinterpret_cast<LPARAM>(&item)));
    if (text != nullptr && textSize > 0)
        text[textSize - 1] = 0; // not every control version terminates a cut text
    // On failure valueOut keeps what it held, so a caller that ignores the result should preset
    // it.
    if (result != 0 && valueOut != nullptr)
        *valueOut = item.lParam;
    return result;
}

void deleteItem(HWND list, int position) {
    if (list == nullptr)
        return;
    position = resolve(list, position);
    if (position != -1)
        SendMessageA(list, LVM_DELETEITEM, static_cast<WPARAM>(position), 0);
}

void deleteAllItems(HWND list) {
    if (list != nullptr)
        SendMessageA(list, LVM_DELETEALLITEMS, 0, 0);
}

// Unlike item positions, a column position of -1 is not resolved to anything. A width of 0 counts
// as given.
int insertColumn(HWND list, int position, int subItem, int width, const char* text) {
    if (list == nullptr)
        return -1;
    LVCOLUMNA column = {};
    if (subItem >= 0) {
        column.mask |= LVCF_SUBITEM;
        column.iSubItem = subItem;
    }
    if (width >= 0) {
        column.mask |= LVCF_WIDTH;
        column.cx = width;
    }
    if (text != nullptr) {
        column.mask |= LVCF_TEXT;
        column.pszText = const_cast<char*>(text);
    }
    return static_cast<int>(SendMessageA(list, LVM_INSERTCOLUMNA, static_cast<WPARAM>(position),
                                         reinterpret_cast<LPARAM>(&column)));
}

void deleteColumn(HWND list, int position) {
    if (list != nullptr)
        SendMessageA(list, LVM_DELETECOLUMN, static_cast<WPARAM>(position), 0);
}

int columnWidth(HWND list, int column) {
    if (list == nullptr)
        return 0;
    return static_cast<int>(SendMessageA(list, LVM_GETCOLUMNWIDTH, static_cast<WPARAM>(column), 0));
}

void setColumnWidth(HWND list, int column, int width) {
    if (list != nullptr)
        SendMessageA(list, LVM_SETCOLUMNWIDTH, static_cast<WPARAM>(column), MAKELPARAM(width, 0));
}

void redrawItem(HWND list, int position) {
    if (list == nullptr)
        return;
    position = resolve(list, position);
    // The same index serves as first and last of the range. The item is only marked for
    // repainting, which happens at the control's next WM_PAINT.
    if (position != -1)
        SendMessageA(list, LVM_REDRAWITEMS, static_cast<WPARAM>(position), position);
}

void ensureVisible(HWND list, int position, bool partialAllowed) {
    if (list == nullptr)
        return;
    position = resolve(list, position);
    if (position != -1)
        SendMessageA(list, LVM_ENSUREVISIBLE, static_cast<WPARAM>(position), partialAllowed);
}

} // namespace lvops
