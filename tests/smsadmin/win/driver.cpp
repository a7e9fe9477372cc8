// smsadmin_win_driver COMMAND [ARG]: drives a running tgsms.exe from outside,
// as a person does with the menu, for the demo and the whole-program test.
//   wait           waits until the main window exists, prints "ready"
//   command ID     the menu command ID (posted, so a modal dialog may open)
//   dialog CAPTION waits until a dialog with this caption (UTF-8) is shown,
//                  prints "shown"
//   cancel         "Zrušit"/"Zavřít" (IDCANCEL) of the open dialog
//   close          closes the main window as the user does and waits until
//                  the program's windows are gone, prints "closed"
// Exit 0 on success, 1 with "error TEXT (LAST-ERROR)" otherwise.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "tests/support/win32/driver/program_driver.h"

namespace {

constexpr DWORD kWaitMs = 60000;

HWND mainWindow() {
    return FindWindowA("TGSMS_WND", nullptr);
}

struct DialogSearch {
    DWORD pid;
    const char* caption; // UTF-8; null: any
    HWND found;
};

BOOL CALLBACK findDialog(HWND hwnd, LPARAM param) {
    auto* search = reinterpret_cast<DialogSearch*>(param);
    DWORD pid = 0;
    GetWindowThreadProcessId(hwnd, &pid);
    wchar_t cls[16] = {};
    GetClassNameW(hwnd, cls, 16);
    if (pid != search->pid || std::wcscmp(cls, L"#32770") != 0 || !IsWindowVisible(hwnd)) {
        return TRUE;
    }
    if (search->caption == nullptr || tgdriver::utf8Text(hwnd) == search->caption) {
        search->found = hwnd;
        return FALSE;
    }
    return TRUE;
}

HWND openDialog(const char* caption) {
    HWND main = mainWindow();
    if (main == nullptr) {
        return nullptr;
    }
    DialogSearch search = {0, caption, nullptr};
    GetWindowThreadProcessId(main, &search.pid);
    EnumWindows(&findDialog, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

template <typename F> bool waitFor(F done) {
    for (DWORD waited = 0; waited < kWaitMs; waited += 50) {
        if (done()) {
            return true;
        }
        Sleep(50);
    }
    return done();
}

} // namespace

int main(int argc, char** argv) {
    using tgdriver::fail;
    tgdriver::binaryStdout();
    if (argc < 2) {
        return fail("usage: smsadmin_win_driver wait|command ID|dialog CAPTION|cancel|close");
    }
    const std::string what = argv[1];
    if (what == "wait") {
        if (!waitFor([] { return mainWindow() != nullptr; })) {
            return fail("no tgsms.exe window");
        }
        std::puts("ready");
    } else if (what == "command" && argc == 3) {
        HWND main = mainWindow();
        if (main == nullptr) {
            return fail("no tgsms.exe window");
        }
        PostMessageA(main, WM_COMMAND, MAKEWPARAM(std::atoi(argv[2]), 0), 0);
    } else if (what == "dialog" && argc == 3) {
        const char* caption = argv[2];
        if (!waitFor([&] { return openDialog(caption) != nullptr; })) {
            return fail("the dialog did not open");
        }
        std::puts("shown");
    } else if (what == "cancel") {
        HWND dialog = openDialog(nullptr);
        if (dialog == nullptr) {
            return fail("no open dialog");
        }
        PostMessageA(dialog, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED),
                     reinterpret_cast<LPARAM>(GetDlgItem(dialog, IDCANCEL)));
    } else if (what == "close") {
        HWND main = mainWindow();
        if (main != nullptr) {
            PostMessageA(main, WM_CLOSE, 0, 0);
        }
        if (!waitFor([] { return mainWindow() == nullptr; })) {
            return fail("the window did not close");
        }
        std::puts("closed");
    } else {
        return fail("unknown command");
    }
    std::fflush(stdout);
    return 0;
}
