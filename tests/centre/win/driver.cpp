// centre_win_driver DIR: the window side of the whole-program test. Starts
// DIR\tgserver.exe with DIR as its working directory, finds its main window,
// waits for the server's listening line in the log and prints "port N". Then
// takes commands on stdin, one a line:
//   log    prints the log lines (UTF-8), then "end"
//   close  closes the main window as the user does, waits for the program to
//          end and prints "exit CODE"
// End of input counts as close. Errors print "error TEXT" and exit 1. The
// program runs in a job that ends it if this driver ends first.
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

namespace {

constexpr DWORD kWaitMs = 60000;

struct Target {
    DWORD pid;
    HWND window;
};

BOOL CALLBACK findMainWindow(HWND hwnd, LPARAM param) {
    auto* target = reinterpret_cast<Target*>(param);
    DWORD pid = 0;
    GetWindowThreadProcessId(hwnd, &pid);
    char cls[64] = {};
    GetClassNameA(hwnd, cls, sizeof cls);
    if (pid == target->pid && std::strcmp(cls, "TGCENTRUM_WINDOW") == 0) {
        target->window = hwnd;
        return FALSE;
    }
    return TRUE;
}

// The log lines in UTF-8. The list box lives in another process: its texts
// are fetched as UTF-16 (Wine hands the ANSI form across processes cut
// after the first character).
std::vector<std::string> logLines(HWND window) {
    std::vector<std::string> lines;
    HWND list = GetDlgItem(window, 1);
    const LRESULT count = SendMessageW(list, LB_GETCOUNT, 0, 0);
    for (LRESULT i = 0; i < count; ++i) {
        wchar_t wide[512] = {};
        char utf8[1536] = {};
        if (SendMessageW(list, LB_GETTEXTLEN, i, 0) < static_cast<LRESULT>(std::size(wide))) {
            SendMessageW(list, LB_GETTEXT, i, reinterpret_cast<LPARAM>(wide));
            WideCharToMultiByte(CP_UTF8, 0, wide, -1, utf8, sizeof utf8, nullptr, nullptr);
        }
        lines.push_back(utf8);
    }
    return lines;
}

int fail(const char* what) {
    std::printf("error %s (%lu)\n", what, GetLastError());
    std::fflush(stdout);
    return 1;
}

int closeAndWait(HWND window, HANDLE process) {
    PostMessageA(window, WM_CLOSE, 0, 0);
    if (WaitForSingleObject(process, kWaitMs) != WAIT_OBJECT_0) {
        return fail("the program did not end");
    }
    DWORD code = 0;
    GetExitCodeProcess(process, &code);
    std::printf("exit %lu\n", code);
    std::fflush(stdout);
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: centre_win_driver DIR\n");
        return 2;
    }
    // Lines end in "\n" alone: the script reading them is a Unix shell.
    _setmode(_fileno(stdout), _O_BINARY);
    const std::string dir = argv[1];
    std::string command = "\"" + dir + "\\tgserver.exe\"";
    HANDLE job = CreateJobObjectA(nullptr, nullptr);
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits = {};
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    if (job != nullptr) {
        SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof limits);
    }
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESHOWWINDOW;
    startup.wShowWindow = SW_SHOWNORMAL;
    PROCESS_INFORMATION process = {};
    if (!CreateProcessA(nullptr, &command[0], nullptr, nullptr, FALSE, CREATE_SUSPENDED, nullptr,
                        dir.c_str(), &startup, &process)) {
        return fail("cannot start tgserver.exe");
    }
    if (job != nullptr) {
        AssignProcessToJobObject(job, process.hProcess);
    }
    ResumeThread(process.hThread);

    Target target = {process.dwProcessId, nullptr};
    const std::string listening = "Server spuštěn na portu ";
    unsigned port = 0;
    const ULONGLONG end = GetTickCount64() + kWaitMs;
    while (port == 0) {
        if (WaitForSingleObject(process.hProcess, 100) == WAIT_OBJECT_0) {
            return fail("tgserver.exe ended at start-up");
        }
        if (GetTickCount64() > end) {
            return fail("no listening line in the log");
        }
        if (target.window == nullptr) {
            EnumWindows(&findMainWindow, reinterpret_cast<LPARAM>(&target));
            continue;
        }
        for (const std::string& line : logLines(target.window)) {
            if (line.rfind(listening, 0) == 0) {
                port = static_cast<unsigned>(std::stoul(line.substr(listening.size())));
            }
        }
    }
    std::printf("port %u\n", port);
    std::fflush(stdout);

    std::string line;
    while (std::getline(std::cin, line)) {
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        if (line == "log") {
            for (const std::string& text : logLines(target.window)) {
                std::printf("%s\n", text.c_str());
            }
            std::printf("end\n");
            std::fflush(stdout);
        } else if (line == "close") {
            return closeAndWait(target.window, process.hProcess);
        } else {
            std::printf("error unknown command\n");
            std::fflush(stdout);
        }
    }
    return closeAndWait(target.window, process.hProcess);
}
