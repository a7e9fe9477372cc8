// MIMAGELIST: bitmaps from resources and files, the colour mapping on load,
// failures.
#include <windows.h>

#include <commctrl.h>
#include <gtest/gtest.h>

#include <string>

#include "tests/ui/test_ids.h"
#include "ui/framework.h"
#include "ui/mimagelist.h"

namespace {

// The test bitmap's palette colours (ui_test.bmp, make_images.py).
const COLORREF kMagenta = RGB(255, 0, 255);
const COLORREF kGrey192 = RGB(192, 192, 192);
const COLORREF kGrey128 = RGB(128, 128, 128);
const COLORREF kBlue = RGB(0, 0, 255);

// Draws image `index` of list onto a white 16 x 16 true-colour surface and
// reads the first three pixels of its top row and one of the rest.
struct Pixels {
    COLORREF p[4];
};

Pixels drawn(HIMAGELIST list, int index) {
    Pixels out = {};
    HDC screen = GetDC(nullptr);
    HDC dc = CreateCompatibleDC(screen);
    BITMAPINFO info = {};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = 16;
    info.bmiHeader.biHeight = -16;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    void* bits = nullptr;
    HBITMAP surface = CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    HGDIOBJ old = SelectObject(dc, surface);
    RECT all = {0, 0, 16, 16};
    FillRect(dc, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
    ImageList_Draw(list, index, dc, 0, 0, ILD_NORMAL);
    out.p[0] = GetPixel(dc, 0, 0);
    out.p[1] = GetPixel(dc, 1, 0);
    out.p[2] = GetPixel(dc, 2, 0);
    out.p[3] = GetPixel(dc, 8, 8);
    SelectObject(dc, old);
    DeleteObject(surface);
    DeleteDC(dc);
    ReleaseDC(nullptr, screen);
    return out;
}

// What colour c looks like after a trip through an image list of the default
// colour depth (which may have fewer colours than the screen).
COLORREF throughList(COLORREF c) {
    HDC screen = GetDC(nullptr);
    HBITMAP plain = CreateCompatibleBitmap(screen, 16, 16);
    HDC dc = CreateCompatibleDC(screen);
    HGDIOBJ old = SelectObject(dc, plain);
    HBRUSH brush = CreateSolidBrush(c);
    RECT all = {0, 0, 16, 16};
    FillRect(dc, &all, brush);
    DeleteObject(brush);
    SelectObject(dc, old);
    DeleteDC(dc);
    ReleaseDC(nullptr, screen);
    HIMAGELIST list = ImageList_Create(16, 16, ILC_COLOR, 1, 0);
    ImageList_Add(list, plain, nullptr);
    DeleteObject(plain);
    COLORREF out = drawn(list, 0).p[3];
    ImageList_Destroy(list);
    return out;
}

// The test bitmap written out as a .bmp file (its resource plus a file header).
// The file is unique to the process (GetTempFileNameA); the caller deletes it.
std::string writeBitmapFile() {
    HRSRC found = FindResourceA(ui::instance, MAKEINTRESOURCEA(IDB_TEST), MAKEINTRESOURCEA(2));
    if (found == nullptr)
        return "";
    DWORD size = SizeofResource(ui::instance, found);
    auto* dib = static_cast<const BYTE*>(LockResource(LoadResource(ui::instance, found)));
    auto* header = reinterpret_cast<const BITMAPINFOHEADER*>(dib);
    DWORD palette = header->biClrUsed * 4;
    BITMAPFILEHEADER file = {};
    file.bfType = 0x4D42;
    file.bfSize = sizeof file + size;
    file.bfOffBits = sizeof file + header->biSize + palette;

    char dir[MAX_PATH];
    char name[MAX_PATH];
    if (GetTempPathA(sizeof dir, dir) == 0 || GetTempFileNameA(dir, "tgu", 0, name) == 0)
        return "";
    std::string path = name;
    HANDLE out = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (out == INVALID_HANDLE_VALUE)
        return "";
    DWORD written = 0;
    WriteFile(out, &file, sizeof file, &written, nullptr);
    WriteFile(out, dib, size, &written, nullptr);
    CloseHandle(out);
    return path;
}

} // namespace

TEST(ImageList, LoadsResourcesAndFilesSkippingWhatFails) {
    std::string file = writeBitmapFile();
    ASSERT_FALSE(file.empty());
    const MIMAGELIST::Entry entries[] = {
        {IDB_TEST, nullptr},
        {0, file.c_str()},
        {0, "Z:\\no\\such\\bitmap.bmp"},
        {999, nullptr},
    };
    MIMAGELIST images;
    ASSERT_TRUE(images.load(16, 16, 4, false, false, entries));
    ASSERT_NE(images.handle, nullptr);
    EXPECT_EQ(ImageList_GetImageCount(images.handle), 2);
    int cx = 0, cy = 0;
    ImageList_GetIconSize(images.handle, &cx, &cy);
    EXPECT_EQ(cx, 16);
    EXPECT_EQ(cy, 16);
    Pixels fromFile = drawn(images.handle, 1);
    EXPECT_EQ(fromFile.p[0], kMagenta);
    EXPECT_EQ(fromFile.p[3], kBlue);

    images.release();
    EXPECT_EQ(images.handle, nullptr);
    images.release();
    DeleteFileA(file.c_str());
}

TEST(ImageList, ColourMappingOnLoad) {
    struct Case {
        bool mapColours;
        bool colours3D;
        COLORREF topLeft, grey192, grey128;
    } cases[] = {
        {false, false, kMagenta, kGrey192, kGrey128},
        {true, false, GetSysColor(COLOR_WINDOW), kGrey192, kGrey128},
        {true, true, kMagenta, GetSysColor(COLOR_3DFACE), GetSysColor(COLOR_3DSHADOW)},
    };
    const MIMAGELIST::Entry entry[] = {{IDB_TEST, nullptr}};
    for (const Case& c : cases) {
        MIMAGELIST images;
        ASSERT_TRUE(images.load(16, 16, 1, c.mapColours, c.colours3D, entry));
        Pixels got = drawn(images.handle, 0);
        SCOPED_TRACE(testing::Message() << "map " << c.mapColours << " 3D " << c.colours3D);
        EXPECT_EQ(got.p[0], throughList(c.topLeft));
        EXPECT_EQ(got.p[1], throughList(c.grey192));
        EXPECT_EQ(got.p[2], throughList(c.grey128));
        EXPECT_EQ(got.p[3], throughList(kBlue));
    }
    // The mapped colours must be told apart from the originals after the trip.
    ASSERT_NE(throughList(GetSysColor(COLOR_WINDOW)), throughList(kMagenta));
    ASSERT_NE(throughList(GetSysColor(COLOR_3DFACE)), throughList(kGrey192));
    ASSERT_NE(throughList(GetSysColor(COLOR_3DSHADOW)), throughList(kGrey128));
}

TEST(ImageList, FailedCreationLeavesNoList) {
    MIMAGELIST images;
    const MIMAGELIST::Entry entry[] = {{IDB_TEST, nullptr}};
    ASSERT_TRUE(images.load(16, 16, 1, false, false, entry));
    EXPECT_FALSE(images.load(-1, 16, 1, false, false, entry));
    EXPECT_EQ(images.handle, nullptr);
}
