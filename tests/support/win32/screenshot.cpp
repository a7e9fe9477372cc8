#include "tests/support/win32/screenshot.h"

#include <vector>

#include "tests/support/harness.h"
#include "tests/support/png.h"

namespace tgtest {

namespace {

// Lets pending paint messages of this thread's windows run, so the picture
// shows the window drawn.
void pumpPaint() {
    MSG msg;
    // The limit of 50 ends the loop even when handling a message keeps posting new ones.
    for (int i = 0; i < 50 && PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE); ++i) {
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
}

bool grab(const RECT& r, Picture* out) {
    int width = r.right - r.left, height = r.bottom - r.top;
    if (width <= 0 || height <= 0)
        return false;
    HDC screen = GetDC(nullptr);
    if (screen == nullptr)
        return false;
    HDC memory = CreateCompatibleDC(screen);
    HBITMAP bitmap = CreateCompatibleBitmap(screen, width, height);
    bool ok = memory != nullptr && bitmap != nullptr;
    std::vector<uint8_t> bgr;
    if (ok) {
        HGDIOBJ old = SelectObject(memory, bitmap);
        ok = BitBlt(memory, 0, 0, width, height, screen, r.left, r.top, SRCCOPY) != 0;
        SelectObject(memory, old);
    }
    if (ok) {
        BITMAPINFO info{};
        info.bmiHeader.biSize = sizeof info.bmiHeader;
        info.bmiHeader.biWidth = width;
        info.bmiHeader.biHeight = -height; // top row first
        info.bmiHeader.biPlanes = 1;
        info.bmiHeader.biBitCount = 24;
        info.bmiHeader.biCompression = BI_RGB;
        size_t stride = (static_cast<size_t>(width) * 3 + 3) & ~static_cast<size_t>(3);
        bgr.resize(stride * static_cast<size_t>(height));
        ok = GetDIBits(memory, bitmap, 0, static_cast<UINT>(height), bgr.data(), &info,
                       DIB_RGB_COLORS) == height;
        if (ok) {
            out->width = width;
            out->height = height;
            out->left = r.left;
            out->top = r.top;
            out->rgb.assign(static_cast<size_t>(width) * 3 * static_cast<size_t>(height), 0);
            for (int y = 0; y < height; ++y) {
                const uint8_t* from = bgr.data() + stride * static_cast<size_t>(y);
                uint8_t* to =
                    out->rgb.data() + static_cast<size_t>(width) * 3 * static_cast<size_t>(y);
                for (int x = 0; x < width; ++x) {
                    to[3 * x] = from[3 * x + 2];
                    to[3 * x + 1] = from[3 * x + 1];
                    to[3 * x + 2] = from[3 * x];
                }
            }
        }
    }
    if (bitmap != nullptr)
        DeleteObject(bitmap);
    if (memory != nullptr)
        DeleteDC(memory);
    ReleaseDC(nullptr, screen);
    return ok;
}

bool capture(const RECT& r, const std::string& name, std::string* path) {
    Picture picture;
    return grab(r, &picture) && savePicture(picture, name, path);
}

bool drawnWindowRect(HWND window, RECT* r) {
    if (!IsWindow(window))
        return false;
    SetWindowPos(window, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_SHOWWINDOW);
    BringWindowToTop(window);
    RedrawWindow(window, nullptr, nullptr,
                 RDW_INVALIDATE | RDW_ERASE | RDW_FRAME | RDW_ALLCHILDREN | RDW_UPDATENOW);
    pumpPaint();
    GdiFlush();
    return GetWindowRect(window, r) != 0;
}

} // namespace

COLORREF Picture::atScreen(POINT p) const {
    const int x = p.x - left, y = p.y - top;
    if (x < 0 || y < 0 || x >= width || y >= height)
        return CLR_INVALID;
    const uint8_t* px = rgb.data() + (static_cast<size_t>(y) * width + x) * 3;
    return RGB(px[0], px[1], px[2]);
}

bool captureWindow(HWND window, Picture* out) {
    RECT r;
    return drawnWindowRect(window, &r) && grab(r, out);
}

bool savePicture(const Picture& picture, const std::string& name, std::string* path) {
    std::string file = screenshotPath(name);
    if (!writePng(file, static_cast<uint32_t>(picture.width), static_cast<uint32_t>(picture.height),
                  picture.rgb))
        return false;
    if (path != nullptr)
        *path = file;
    return true;
}

bool saveWindowScreenshot(HWND window, const std::string& name, std::string* path) {
    RECT r;
    return drawnWindowRect(window, &r) && capture(r, name, path);
}

bool saveScreenScreenshot(const std::string& name, std::string* path) {
    pumpPaint();
    GdiFlush();
    RECT r{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
    return capture(r, name, path);
}

} // namespace tgtest
