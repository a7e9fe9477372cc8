/*
 * Paints a bitmap or a solid rectangle into the caller's device context. A GBMP owns its bitmap
 * handle, and loading frees the previous one first.
 */
#include "ui/graphics.h"

void GBMP::draw(HDC dc) {
    if (bitmap == nullptr)
        return;
    HDC memory = CreateCompatibleDC(dc);
    if (memory == nullptr)
        return;
    HGDIOBJ old = SelectObject(memory, bitmap);
    BitBlt(dc, x, y, width, height, memory, 0, 0, SRCCOPY);
    // Deselected first, because a bitmap still selected into a device context cannot be deleted by
    // release.
    SelectObject(memory, old);
    DeleteDC(memory);
}

void GBMP::release() {
    if (bitmap != nullptr)
        DeleteObject(bitmap);
    bitmap = nullptr;
}

bool GBMP::loadBitmap(HINSTANCE instance, int id, bool mapped, bool colours3D) {
    release();
    UINT flags = 0;
    if (mapped)
        flags = colours3D ? (LR_LOADMAP3DCOLORS | LR_LOADTRANSPARENT) : LR_LOADTRANSPARENT;
    bitmap =
        static_cast<HBITMAP>(LoadImageA(instance, MAKEINTRESOURCEA(id), IMAGE_BITMAP, 0, 0, flags));
    return bitmap != nullptr;
}

void GRECT::draw(HDC dc) {
    RECT rect = {x, y, x + width, y + height};
    SetBkColor(dc, colour);
    // With no characters to draw, ETO_OPAQUE just fills rect with the background colour.
    ExtTextOutA(dc, 0, 0, ETO_OPAQUE | ETO_CLIPPED, &rect, "", 0, nullptr);
}
