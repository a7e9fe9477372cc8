// cfg_win_driver EXE PORT FILE: the window side of the whole-program test.
// Sets the registry value "CfgData" to name PORT (placement left to the
// defaults), starts EXE with FILE on its command line, finds its frame and
// prints "title TEXT" (UTF-8). Then takes commands on stdin, one a line:
//   command ID  sends the frame the menu command ID; prints "ok"
//   idle        waits until no transfer runs (Write enabled, Stop disabled
//               on the toolbar); prints "idle"
//   title       prints "title TEXT"
//   close       closes the frame as the user does, waits for the program to
//               end and prints "exit CODE" and "registry SIZE"
// End of input counts as close. Errors print "error TEXT" and exit 1. The
// program runs in a job that ends it if this driver ends first.
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <commctrl.h>

#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>

namespace {

constexpr DWORD kWaitMs = 90000;
constexpr WPARAM kWrite = 51686, kStop = 51692;
const char* const kKey = "SOFTWARE\\TG500\\TgCfg\\1.00";

struct Target {
    DWORD pid;
    HWND window;
};

BOOL CALLBACK findFrame(HWND hwnd, LPARAM param) {
    auto* target = reinterpret_cast<Target*>(param);
    DWORD pid = 0;
    GetWindowThreadProcessId(hwnd, &pid);
    char cls[64] = {};
    GetClassNameA(hwnd, cls, sizeof cls);
    if (pid == target->pid && std::strcmp(cls, "TGCFG_WINDOW") == 0) {
        target->window = hwnd;
        return FALSE;
    }
    return TRUE;
}

int fail(const char* what) {
    std::printf("error %s (%lu)\n", what, GetLastError());
    std::fflush(stdout);
    return 1;
}

// The title in UTF-8 (read on the wide side across processes).
void printTitle(HWND window) {
    wchar_t wide[256] = {};
    char utf8[768] = {};
    GetWindowTextW(window, wide, 256);
    WideCharToMultiByte(CP_UTF8, 0, wide, -1, utf8, sizeof utf8, nullptr, nullptr);
    std::printf("title %s\n", utf8);
    std::fflush(stdout);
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

int closeAndWait(HWND window, HANDLE process) {
    PostMessageA(window, WM_CLOSE, 0, 0);
    if (WaitForSingleObject(process, kWaitMs) != WAIT_OBJECT_0)
        return fail("the program did not end");
    DWORD code = 0;
    GetExitCodeProcess(process, &code);
    std::printf("exit %lu\nregistry %lu\n", code, registrySize());
    std::fflush(stdout);
    return 0;
}

bool waitIdle(HWND window) {
    HWND toolbar = GetDlgItem(window, 1);
    const ULONGLONG end = GetTickCount64() + kWaitMs;
    while (GetTickCount64() < end) {
        if (SendMessageA(toolbar, TB_ISBUTTONENABLED, kWrite, 0) != 0 &&
            SendMessageA(toolbar, TB_ISBUTTONENABLED, kStop, 0) == 0)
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
    _setmode(_fileno(stdout), _O_BINARY);
    if (!setPort(argv[2]))
        return fail("cannot set the registry value");
    std::string command = std::string("\"") + argv[1] + "\" \"" + argv[3] + "\"";
    HANDLE job = CreateJobObjectA(nullptr, nullptr);
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits = {};
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    if (job != nullptr)
        SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof limits);
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESHOWWINDOW;
    startup.wShowWindow = SW_SHOWNORMAL;
    PROCESS_INFORMATION process = {};
    if (!CreateProcessA(nullptr, &command[0], nullptr, nullptr, FALSE, CREATE_SUSPENDED, nullptr,
                        nullptr, &startup, &process))
        return fail("cannot start the program");
    if (job != nullptr)
        AssignProcessToJobObject(job, process.hProcess);
    ResumeThread(process.hThread);

    Target target = {process.dwProcessId, nullptr};
    const ULONGLONG end = GetTickCount64() + kWaitMs;
    while (target.window == nullptr || !IsWindowVisible(target.window)) {
        if (WaitForSingleObject(process.hProcess, 100) == WAIT_OBJECT_0)
            return fail("the program ended at start-up");
        if (GetTickCount64() > end)
            return fail("no frame window");
        EnumWindows(&findFrame, reinterpret_cast<LPARAM>(&target));
    }
    printTitle(target.window);

    std::string line;
    while (std::getline(std::cin, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.rfind("command ", 0) == 0) {
            SendMessageA(target.window, WM_COMMAND, std::stoul(line.substr(8)), 0);
            std::printf("ok\n");
        } else if (line == "idle") {
            if (!waitIdle(target.window))
                return fail("the transfer did not end");
            std::printf("idle\n");
        } else if (line == "title") {
            printTitle(target.window);
        } else if (line == "close") {
            return closeAndWait(target.window, process.hProcess);
        } else {
            std::printf("error unknown command\n");
        }
        std::fflush(stdout);
    }
    return closeAndWait(target.window, process.hProcess);
}
