// An image list loaded from bitmap resources or bitmap files.
#pragma once
#include <windows.h>

#include <commctrl.h>

#include <cstdint>

class MIMAGELIST {
public:
    // A bitmap to load: the file when fileName is set, else resource bitmapId.
    struct Entry {
        uint16_t bitmapId;
        const char* fileName;
    };

    MIMAGELIST() = default;
    ~MIMAGELIST() { release(); }
    MIMAGELIST(const MIMAGELIST&) = delete;
    MIMAGELIST& operator=(const MIMAGELIST&) = delete;

    // Creates a list for count images of width x height (default colour depth,
    // no growth) and adds the count entries in order. With mapColours the grey
    // shades become the system's 3D colours (colours3D) or the top-left pixel's
    // colour becomes the window colour (not colours3D); palette bitmaps only,
    // as the platform does it. A bitmap that fails to load adds nothing. False
    // only when the list cannot be created. A list held before is released.
    bool load(int imageWidth, int imageHeight, int count, bool mapColours, bool colours3D,
              const Entry* entries);
    // Like load, but the list has a mask: in each bitmap the pixels of
    // maskColour become transparent (any colour depth).
    bool loadMasked(int imageWidth, int imageHeight, int count, COLORREF maskColour,
                    const Entry* entries);
    void release();

    HIMAGELIST handle = nullptr;
};
