// centre_win_driver DIR: the window side of the whole-program test. Starts
// DIR\tgserver.exe with DIR as its working directory, finds its main window,
// waits for the server's listening line in the log and prints "port N". Then
// takes commands on stdin, one a line:
//   log    prints the log lines (UTF-8), then "end"
//   close  closes the main window as the user does, waits for the program to
//          end and prints "exit CODE"
// End of input counts as close. Errors print "error TEXT" and exit 1. The
// program runs in a job that ends it if this driver ends first.
#include <windows.h>

#include <cstdio>
#include <iterator>
#include <string>
#include <vector>

#include "tests/support/win32/driver/program_driver.h"

using tgdriver::fail;

namespace {

constexpr DWORD kWaitMs = 60000;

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

int closeAndWait(HWND window, HANDLE process) {
    PostMessageA(window, WM_CLOSE, 0, 0);
    DWORD code = 0;
    if (!tgdriver::waitExit(process, kWaitMs, &code)) {
        return fail("the program did not end");
    }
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
    tgdriver::binaryStdout();
    const std::string dir = argv[1];
    PROCESS_INFORMATION process;
    if (!tgdriver::startInJob("\"" + dir + "\\tgserver.exe\"", dir.c_str(), &process)) {
        return fail("cannot start tgserver.exe");
    }

    HWND window = nullptr;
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
        if (window == nullptr) {
            window = tgdriver::findWindow(process.dwProcessId, "TGCENTRUM_WINDOW");
            continue;
        }
        for (const std::string& line : logLines(window)) {
            if (line.rfind(listening, 0) == 0) {
                port = static_cast<unsigned>(std::stoul(line.substr(listening.size())));
            }
        }
    }
    std::printf("port %u\n", port);
    std::fflush(stdout);

    std::string line;
    while (tgdriver::readCommand(line)) {
        if (line == "log") {
            for (const std::string& text : logLines(window)) {
                std::printf("%s\n", text.c_str());
            }
            std::printf("end\n");
            std::fflush(stdout);
        } else if (line == "close") {
            return closeAndWait(window, process.hProcess);
        } else {
            std::printf("error unknown command\n");
            std::fflush(stdout);
        }
    }
    return closeAndWait(window, process.hProcess);
}
