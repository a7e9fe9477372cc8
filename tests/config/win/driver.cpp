// cfg_win_driver EXE PORT FILE: the window side of the whole-program test.
// Sets the registry value "CfgData" to name PORT (placement left to the
// defaults), starts EXE with FILE on its command line, finds its frame and
// prints "title TEXT" (UTF-8). Then takes commands on stdin, one a line:
//   command ID  sends the frame the menu command ID; prints "ok"
//   post ID     posts it instead (the command may open a modal box); "ok"
//   bars N      waits until the status bar shows the signal display with N
//               of its bars lit (read from the screen); prints "bars N", or
//               "bars LIT SHOWN" of the last look when it does not come
//   message [ID] waits for a message box of the program, prints
//               "message TEXT" (UTF-8) and answers it with button ID (IDOK)
//   state       prints "busy" while a transfer runs, else "idle"
//   busy        waits until a transfer runs; prints "busy"
//   idle        waits until no transfer runs (Write enabled, Stop disabled
//               on the toolbar); prints "idle"
//   title       prints "title TEXT"
//   close       closes the frame as the user does, waits for the program to
//               end and prints "exit CODE" and "registry SIZE"
//   ask-close   only asks the frame to close (a question may come); "ok"
//   wait        waits for the program to end as close does
// End of input counts as close. Errors print "error TEXT" and exit 1. The
// program runs in a job that ends it if this driver ends first.
#include <windows.h>

#include <commctrl.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "tests/support/win32/driver/program_driver.h"

using tgdriver::fail;
using tgdriver::utf8Text;

namespace {

constexpr DWORD kWaitMs = 90000;
constexpr WPARAM kWrite = 51686, kStop = 51692;
constexpr int kStatusId = 2;
// The signal bars' colours, lit from the weakest up, and the unlit one.
constexpr COLORREF kLit[6] = {RGB(39, 41, 129), RGB(53, 56, 176),   RGB(63, 66, 197),
                              RGB(87, 90, 204), RGB(114, 116, 211), RGB(121, 123, 215)};
constexpr COLORREF kUnlit = RGB(221, 222, 244);
const char* const kKey = "SOFTWARE\\TG500\\TgCfg\\1.00";

// The title in UTF-8 (read on the wide side across processes).
void printTitle(HWND window) {
    std::printf("title %s\n", utf8Text(window).c_str());
    std::fflush(stdout);
}

// A message box's text is its static control 0xFFFF; the first button of an
// OK box is IDOK.
bool answerMessage(DWORD pid, WPARAM button) {
    HWND box = nullptr;
    const ULONGLONG end = GetTickCount64() + kWaitMs;
    while (box == nullptr) {
        if (GetTickCount64() > end)
            return false;
        Sleep(20);
        box = tgdriver::findWindow(pid, "#32770", true);
    }
    // The text is set before the box shows; give it one more turn anyway.
    Sleep(50);
    std::printf("message %s\n", utf8Text(GetDlgItem(box, 0xFFFF)).c_str());
    PostMessageA(box, WM_COMMAND, button, 0);
    return true;
}

// Counts the bars on the screen: a bar is lit when its own colour is seen in
// the status bar, shown when it is seen lit or unlit.
void countBars(HWND window, int* lit, int* shown) {
    *lit = *shown = 0;
    RECT rect = {};
    GetWindowRect(GetDlgItem(window, kStatusId), &rect);
    const int width = rect.right - rect.left, height = rect.bottom - rect.top;
    if (width <= 0 || height <= 0)
        return;
    HDC screen = GetDC(nullptr);
    HDC memory = CreateCompatibleDC(screen);
    BITMAPINFO info = {};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    void* bits = nullptr;
    HBITMAP bitmap = CreateDIBSection(memory, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (bitmap != nullptr) {
        HGDIOBJ old = SelectObject(memory, bitmap);
        BitBlt(memory, 0, 0, width, height, screen, rect.left, rect.top, SRCCOPY);
        GdiFlush();
        bool seen[6] = {};
        int unlit = 0;
        const auto* pixels = static_cast<const DWORD*>(bits);
        for (int i = 0; i < width * height; ++i) {
            const DWORD p = pixels[i];
            const COLORREF c = RGB((p >> 16) & 0xFF, (p >> 8) & 0xFF, p & 0xFF);
            for (int b = 0; b < 6; ++b)
                if (c == kLit[b])
                    seen[b] = true;
            if (c == kUnlit)
                ++unlit;
        }
        while (*lit < 6 && seen[*lit])
            ++*lit;
        // An unlit bar is 8 by 8 pixels.
        *shown = *lit + unlit / 64;
        SelectObject(memory, old);
        DeleteObject(bitmap);
    }
    DeleteDC(memory);
    ReleaseDC(nullptr, screen);
}

bool waitBars(HWND window, int want) {
    int lit = 0, shown = 0;
    const ULONGLONG end = GetTickCount64() + kWaitMs;
    while (GetTickCount64() < end) {
        countBars(window, &lit, &shown);
        if (lit == want && shown == 6) {
            std::printf("bars %d\n", want);
            return true;
        }
        Sleep(50);
    }
    std::printf("bars %d %d\n", lit, shown);
    return false;
}

bool setPort(const char* port) {
    BYTE value[34] = {};
    std::strncpy(reinterpret_cast<char*>(value + 25), port, 7);
    HKEY key;
    if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, kKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                        nullptr) != ERROR_SUCCESS)
        return false;
    const bool set =
        RegSetValueExA(key, "CfgData", 0, REG_BINARY, value, sizeof value) == ERROR_SUCCESS;
    RegCloseKey(key);
    return set;
}

DWORD registrySize() {
    HKEY key;
    DWORD size = 0;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kKey, 0, KEY_READ, &key) == ERROR_SUCCESS) {
        RegQueryValueExA(key, "CfgData", nullptr, nullptr, nullptr, &size);
        RegCloseKey(key);
    }
    return size;
}

int waitForEnd(HANDLE process) {
    DWORD code = 0;
    if (!tgdriver::waitExit(process, kWaitMs, &code))
        return fail("the program did not end");
    std::printf("exit %lu\nregistry %lu\n", code, registrySize());
    std::fflush(stdout);
    return 0;
}

int closeAndWait(HWND window, HANDLE process) {
    PostMessageA(window, WM_CLOSE, 0, 0);
    return waitForEnd(process);
}

bool idleNow(HWND window) {
    HWND toolbar = GetDlgItem(window, 1);
    return SendMessageA(toolbar, TB_ISBUTTONENABLED, kWrite, 0) != 0 &&
           SendMessageA(toolbar, TB_ISBUTTONENABLED, kStop, 0) == 0;
}

bool waitBusy(HWND window) {
    const ULONGLONG end = GetTickCount64() + kWaitMs;
    while (GetTickCount64() < end) {
        if (!idleNow(window))
            return true;
        Sleep(20);
    }
    return false;
}

bool waitIdle(HWND window) {
    const ULONGLONG end = GetTickCount64() + kWaitMs;
    while (GetTickCount64() < end) {
        if (idleNow(window))
            return true;
        Sleep(20);
    }
    return false;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: cfg_win_driver EXE PORT FILE\n");
        return 2;
    }
    tgdriver::binaryStdout();
    if (!setPort(argv[2]))
        return fail("cannot set the registry value");
    PROCESS_INFORMATION process;
    if (!tgdriver::startInJob(std::string("\"") + argv[1] + "\" \"" + argv[3] + "\"", nullptr,
                              &process))
        return fail("cannot start the program");

    HWND window = nullptr;
    const ULONGLONG end = GetTickCount64() + kWaitMs;
    while (window == nullptr || !IsWindowVisible(window)) {
        if (WaitForSingleObject(process.hProcess, 100) == WAIT_OBJECT_0)
            return fail("the program ended at start-up");
        if (GetTickCount64() > end)
            return fail("no frame window");
        window = tgdriver::findWindow(process.dwProcessId, "TGCFG_WINDOW");
    }
    printTitle(window);

    std::string line;
    while (tgdriver::readCommand(line)) {
        if (line.rfind("command ", 0) == 0) {
            SendMessageA(window, WM_COMMAND, std::stoul(line.substr(8)), 0);
            std::printf("ok\n");
        } else if (line.rfind("post ", 0) == 0) {
            PostMessageA(window, WM_COMMAND, std::stoul(line.substr(5)), 0);
            std::printf("ok\n");
        } else if (line.rfind("bars ", 0) == 0) {
            waitBars(window, std::stoi(line.substr(5)));
        } else if (line.rfind("message", 0) == 0) {
            const WPARAM button = line.size() > 8 ? std::stoul(line.substr(8)) : IDOK;
            if (!answerMessage(process.dwProcessId, button))
                return fail("no message box");
        } else if (line == "busy") {
            if (!waitBusy(window))
                return fail("no transfer started");
            std::printf("busy\n");
        } else if (line == "state") {
            std::printf("%s\n", idleNow(window) ? "idle" : "busy");
        } else if (line == "idle") {
            if (!waitIdle(window))
                return fail("the transfer did not end");
            std::printf("idle\n");
        } else if (line == "title") {
            printTitle(window);
        } else if (line == "ask-close") {
            PostMessageA(window, WM_CLOSE, 0, 0);
            std::printf("ok\n");
        } else if (line == "wait") {
            return waitForEnd(process.hProcess);
        } else if (line == "close") {
            return closeAndWait(window, process.hProcess);
        } else {
            std::printf("error unknown command\n");
        }
        std::fflush(stdout);
    }
    return closeAndWait(window, process.hProcess);
}
