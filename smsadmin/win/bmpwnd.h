// The banner: a static control showing one bitmap resource (sunken edge),
// which names the shown store. The object owns the bitmap it shows.
#pragma once
#include "ui/mwindow.h"

class BMPWND : public MWINDOW {
public:
    BMPWND();
    ~BMPWND();

    // Loads bitmap resource id, hands it to the control when it exists,
    // deletes the bitmap shown before and keeps the new one.
    void setBitmap(unsigned id);
    // Deletes the bitmap (after the control is gone).
    void deleteBitmap();

    HBITMAP bitmap = nullptr;
    unsigned bitmapId = 0;
};
