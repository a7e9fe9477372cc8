// Screenshots of real windows under Wine (or Windows): the pixels on the
// screen over the window's rectangle, the window brought to the top first, so
// menus and captions drawn by the system are in the picture.
// Saved as TG_BINARY_DIR/screenshots/NAME.png.
#pragma once
#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

namespace tgtest {

// Screen pixels of a rectangle, RGB, top row first.
struct Picture {
    int left = 0, top = 0, width = 0, height = 0;
    std::vector<uint8_t> rgb;
    // The colour at a screen point; CLR_INVALID outside the picture.
    COLORREF atScreen(POINT p) const;
};

// The window drawn and brought to the top, then the screen over its rectangle.
bool captureWindow(HWND window, Picture* out);
bool savePicture(const Picture& picture, const std::string& name, std::string* path = nullptr);

// false when nothing could be captured or written; the path goes to *path.
bool saveWindowScreenshot(HWND window, const std::string& name, std::string* path = nullptr);
bool saveScreenScreenshot(const std::string& name, std::string* path = nullptr);

} // namespace tgtest
