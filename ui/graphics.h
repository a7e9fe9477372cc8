// Small graphic elements a window paints itself, for example into the
// owner-drawn parts of a status bar: a bitmap (GBMP) and a filled rectangle
// (GRECT), each at its place.
#pragma once
#include <windows.h>

#include <cstdint>

class GRAPHIC {
public:
    virtual ~GRAPHIC() = default;
    virtual void draw(HDC dc) = 0;
    virtual void release() = 0;

    int32_t x = 0, y = 0, width = 0, height = 0;
};

class GBMP : public GRAPHIC {
public:
    ~GBMP() override { release(); }
    void draw(HDC dc) override;
    void release() override;
    // mapped: a platform-adjusted bitmap; with colours3D its grey shades
    // become the 3D colours, without it its top-left pixel's colour the window
    // colour.
    bool loadBitmap(HINSTANCE instance, int id, bool mapped, bool colours3D);

    HBITMAP bitmap = nullptr;
};

class GRECT : public GRAPHIC {
public:
    void draw(HDC dc) override;
    void release() override {}

    COLORREF colour = 0;
};
