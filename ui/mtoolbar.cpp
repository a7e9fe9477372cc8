/*
 * Fills a toolbar with images, buttons and tooltips by sending it messages. The two bitmap methods
 * also tell the control the size of a button record, which addButtons does not do, so images are
 * added before buttons. Tooltips come after the buttons, because a new tip takes its rectangle
 * from the button of its command.
 */
#include "ui/mtoolbar.h"

void MTOOLBAR::addBitmaps(int imageWidth, int imageHeight, const int* bitmapIds) {
    if (hwnd == nullptr || bitmapIds == nullptr)
        return;
    // The control needs the record size before it receives bitmaps or buttons, and the image size
    // before the first bitmap.
    SendMessageA(hwnd, TB_BUTTONSTRUCTSIZE, sizeof(TBBUTTON), 0);
    SendMessageA(hwnd, TB_SETBITMAPSIZE, 0, MAKELPARAM(imageWidth, imageHeight));
    for (const int* id = bitmapIds; *id != -1; ++id) {
        TBADDBITMAP bitmap = {ui::instance, static_cast<UINT_PTR>(*id)};
        // Each bitmap counts as one image, so in a toolbar without earlier images the third id of
        // the list gets image index 2.
        SendMessageA(hwnd, TB_ADDBITMAP, 1, reinterpret_cast<LPARAM>(&bitmap));
    }
}

void MTOOLBAR::addStrip(int imageWidth, int imageHeight, int bitmapId, int count) {
    if (hwnd == nullptr || count <= 0)
        return;
    SendMessageA(hwnd, TB_BUTTONSTRUCTSIZE, sizeof(TBBUTTON), 0);
    SendMessageA(hwnd, TB_SETBITMAPSIZE, 0, MAKELPARAM(imageWidth, imageHeight));
    TBADDBITMAP bitmap = {ui::instance, static_cast<UINT_PTR>(bitmapId)};
    SendMessageA(hwnd, TB_ADDBITMAP, static_cast<WPARAM>(count), reinterpret_cast<LPARAM>(&bitmap));
}

void MTOOLBAR::addButtons(int buttonWidth, int buttonHeight, const TBBUTTON* buttons,
                          const unsigned* stringIds) {
    if (hwnd == nullptr || buttons == nullptr)
        return;
    SendMessageA(hwnd, TB_SETBUTTONSIZE, 0, MAKELPARAM(buttonWidth, buttonHeight));
    // Only idCommand -1 ends the table; a separator with command 0 is passed on like a button.
    for (size_t i = 0; buttons[i].idCommand != -1; ++i) {
        // Works on a copy, since the caller's table is const and iString may be replaced below.
        TBBUTTON button = buttons[i];
        char text[kButtonTextChars + 2];
        if (stringIds != nullptr) {
            // The toolbar copies a text given by pointer.
            if (stringIds[i] != 0 &&
                ui::loadText(stringIds[i], text, sizeof text, kButtonTextChars) > 0)
                button.iString = reinterpret_cast<INT_PTR>(text);
            else
                button.iString = -1;
        }
        SendMessageA(hwnd, TB_ADDBUTTONSA, 1, reinterpret_cast<LPARAM>(&button));
    }
}

void MTOOLBAR::setTooltips(const TipEntry* table) {
    if (hwnd == nullptr || table == nullptr)
        return;
    // Null when the toolbar was made without the tooltip style; there is nothing to fill then.
    auto tips = reinterpret_cast<HWND>(SendMessageA(hwnd, TB_GETTOOLTIPS, 0, 0));
    if (tips == nullptr)
        return;
    for (const TipEntry* row = table; row->commandId != -1; ++row) {
        // A fresh record each time: asking for a tool fills the record in, and
        // a text pointer left in it would be written through.
        TOOLINFOA tool = {};
        // The shorter, first form of the record, which both older and newer common controls
        // accept.
        tool.cbSize = TTTOOLINFOA_V1_SIZE;
        tool.uFlags = 0;
        // The window and the id together identify a tool, so they must match those the toolbar
        // uses for its own buttons.
        tool.hwnd = hwnd;
        tool.uId = static_cast<UINT_PTR>(row->commandId);
        tool.lpszText = nullptr;
        bool exists = SendMessageA(tips, TTM_GETTOOLINFOA, 0, reinterpret_cast<LPARAM>(&tool)) != 0;
        // Set after the query, which may have overwritten the record. With a module and a string
        // id in place of a pointer, the tooltip control loads the text itself.
        tool.hinst = ui::instance;
        tool.lpszText = MAKEINTRESOURCEA(row->stringId);
        if (exists) {
            SendMessageA(tips, TTM_UPDATETIPTEXTA, 0, reinterpret_cast<LPARAM>(&tool));
        } else {
            // TB_GETRECT looks the button up by command id, not by position, and writes straight
            // into the new tool's rectangle.
            SendMessageA(hwnd, TB_GETRECT, static_cast<WPARAM>(row->commandId),
                         reinterpret_cast<LPARAM>(&tool.rect));
            SendMessageA(tips, TTM_ADDTOOLA, 0, reinterpret_cast<LPARAM>(&tool));
        }
    }
}

int MTOOLBAR::barHeight() {
    if (hwnd == nullptr)
        return 0;
    // The toolbar must resize itself first, or the rectangle below would still have the old
    // height.
    SendMessageA(hwnd, TB_AUTOSIZE, 0, 0);
    RECT rect = {};
    GetWindowRect(hwnd, &rect);
    return rect.bottom - rect.top;
}

void MTOOLBAR::checkButton(int commandId, bool checked) {
    if (hwnd != nullptr)
        SendMessageA(hwnd, TB_CHECKBUTTON, static_cast<WPARAM>(commandId), MAKELPARAM(checked, 0));
}
