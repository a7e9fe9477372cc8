// Screenshots of real windows under Wine (or Windows): the pixels on the
// screen over the window's rectangle, the window brought to the top first, so
// menus and captions drawn by the system are in the picture.
// Saved as TG_BINARY_DIR/screenshots/NAME.png.
#pragma once
#include <windows.h>

#include <string>

namespace tgtest {

// false when nothing could be captured or written; the path goes to *path.
bool saveWindowScreenshot(HWND window, const std::string& name, std::string* path = nullptr);
bool saveScreenScreenshot(const std::string& name, std::string* path = nullptr);

} // namespace tgtest
