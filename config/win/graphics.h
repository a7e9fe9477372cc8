// Small graphic elements the frame paints into its owner-drawn status bar
// parts: a bitmap (GBMP) and a filled rectangle (GRECT); and the signal
// strength steps.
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

namespace strength {

constexpr int kBars = 6;
constexpr int kSteps[kBars] = {8, 14, 20, 26, 32, 38};
constexpr COLORREF kColours[kBars] = {RGB(39, 41, 129), RGB(53, 56, 176),   RGB(63, 66, 197),
                                      RGB(87, 90, 204), RGB(114, 116, 211), RGB(121, 123, 215)};
constexpr COLORREF kUnlit = RGB(221, 222, 244);

// How many bars a strength lights: the leading steps it reaches.
inline int litBars(int32_t value) {
    int n = 0;
    while (n < kBars && value >= kSteps[n])
        ++n;
    return n;
}

} // namespace strength
