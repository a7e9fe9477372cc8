/*
 * Builds an image list from a table of bitmaps, each read from a file or from the program's
 * resources, and owns the resulting handle. Both loaders drop the list held before, create a new
 * one, then load, add and delete one bitmap per table row. A bitmap that cannot be loaded is
 * skipped, so the images after it get lower indexes than their rows.
 */
#include "ui/mimagelist.h"

#include "ui/framework.h"

bool MIMAGELIST::load(int imageWidth, int imageHeight, int count, bool mapColours, bool colours3D,
                      const Entry* entries) {
    release();
    handle = ImageList_Create(imageWidth, imageHeight, ILC_COLOR, count, 0);
    if (handle == nullptr)
        return false;
    UINT flags = 0;
    if (mapColours)
        flags = colours3D ? LR_LOADMAP3DCOLORS : LR_LOADTRANSPARENT;
    // A null table skips the loop: the list stays empty and the result is still true.
    for (int i = 0; entries != nullptr && i < count; ++i) {
        const Entry& entry = entries[i];
        HANDLE image;
        if (entry.fileName != nullptr)
            image =
                LoadImageA(nullptr, entry.fileName, IMAGE_BITMAP, 0, 0, flags | LR_LOADFROMFILE);
        else
            image = LoadImageA(ui::instance, MAKEINTRESOURCEA(entry.bitmapId), IMAGE_BITMAP, 0, 0,
                               flags);
        if (image == nullptr)
            continue;
        // The list copies the pixels, so the bitmap is deleted right after.
        ImageList_Add(handle, static_cast<HBITMAP>(image), nullptr);
        DeleteObject(image);
    }
    return true;
}

bool MIMAGELIST::loadMasked(int imageWidth, int imageHeight, int count, COLORREF maskColour,
                            const Entry* entries) {
    release();
    handle = ImageList_Create(imageWidth, imageHeight, ILC_COLOR24 | ILC_MASK, count, 0);
    if (handle == nullptr)
        return false;
    for (int i = 0; entries != nullptr && i < count; ++i) {
        const Entry& entry = entries[i];
        HANDLE image;
        if (entry.fileName != nullptr)
            image = LoadImageA(nullptr, entry.fileName, IMAGE_BITMAP, 0, 0, LR_LOADFROMFILE);
        else
            image = LoadImageA(ui::instance, MAKEINTRESOURCEA(entry.bitmapId), IMAGE_BITMAP, 0, 0,
                               LR_CREATEDIBSECTION);
        if (image == nullptr)
            continue;
        ImageList_AddMasked(handle, static_cast<HBITMAP>(image), maskColour);
        DeleteObject(image);
    }
    return true;
}

void MIMAGELIST::release() {
    if (handle != nullptr)
        ImageList_Destroy(handle);
    // Cleared so that a second release, such as the destructor's, does not destroy the list twice.
    handle = nullptr;
}
