#include "smsadmin/win/bmpwnd.h"

BMPWND::BMPWND() {
    className = "STATIC";
    style = WS_CHILD | WS_VISIBLE | SS_BITMAP;
    exStyle = WS_EX_CLIENTEDGE;
}

BMPWND::~BMPWND() {
    destroy();
    deleteBitmap();
}

void BMPWND::setBitmap(unsigned id) {
    HBITMAP loaded = LoadBitmapA(ui::instance, MAKEINTRESOURCEA(id));
    if (hwnd != nullptr) {
        SendMessageA(hwnd, STM_SETIMAGE, IMAGE_BITMAP, reinterpret_cast<LPARAM>(loaded));
        // The control sizes itself to the picture (with or without its edge,
        // depending on the platform): it keeps the size it was made with.
        SetWindowPos(hwnd, nullptr, 0, 0, width, height,
                     SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
    deleteBitmap();
    bitmap = loaded;
    bitmapId = loaded != nullptr ? id : 0;
}

void BMPWND::deleteBitmap() {
    if (bitmap != nullptr) {
        DeleteObject(bitmap);
        bitmap = nullptr;
    }
}
