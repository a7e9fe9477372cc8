/*
 * Starts a program, finds and reads its windows from outside, and waits for its end. startInJob
 * fills the PROCESS_INFORMATION whose process id findWindow needs and whose handle waitExit needs.
 * Commands come in through std::cin and errors go out through stdout.
 */
#include "tests/support/win32/driver/program_driver.h"

#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <cstring>
#include <iostream>

namespace tgdriver {

void binaryStdout() {
    // Text mode would write each "\n" as "\r\n".
    _setmode(_fileno(stdout), _O_BINARY);
}

int fail(const char* what) {
    // GetLastError is evaluated before printf runs, so printf cannot overwrite the code.
    std::printf("error %s (%lu)\n", what, GetLastError());
    std::fflush(stdout);
    return 1;
}

// commandLine is taken by value because CreateProcessA wants a writable buffer.
bool startInJob(std::string commandLine, const char* dir, PROCESS_INFORMATION* process) {
    HANDLE job = CreateJobObjectA(nullptr, nullptr);
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits = {};
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    if (job != nullptr)
        SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof limits);
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESHOWWINDOW;
    startup.wShowWindow = SW_SHOWNORMAL;
    *process = {};
    // Suspended until it is in the job, so that nothing it starts escapes.
    if (!CreateProcessA(nullptr, &commandLine[0], nullptr, nullptr, FALSE, CREATE_SUSPENDED,
                        nullptr, dir, &startup, process))
        return false;
    // The job handle stays open for the driver's life: closing it ends the program.
    if (job != nullptr)
        AssignProcessToJobObject(job, process->hProcess);
    ResumeThread(process->hThread);
    return true;
}

namespace {

struct Search {
    DWORD pid;
    const char* cls;
    bool visibleOnly;
    HWND found;
};

BOOL CALLBACK matchWindow(HWND hwnd, LPARAM param) {
    auto* search = reinterpret_cast<Search*>(param);
    DWORD pid = 0;
    GetWindowThreadProcessId(hwnd, &pid);
    char cls[64] = {};
    GetClassNameA(hwnd, cls, sizeof cls);
    // The first match ends the enumeration; class names are compared with case.
    if (pid == search->pid && std::strcmp(cls, search->cls) == 0 &&
        (!search->visibleOnly || IsWindowVisible(hwnd))) {
        search->found = hwnd;
        return FALSE;
    }
    return TRUE;
}

} // namespace

HWND findWindow(DWORD pid, const char* cls, bool visibleOnly) {
    Search search = {pid, cls, visibleOnly, nullptr};
    EnumWindows(&matchWindow, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

std::string utf8Text(HWND window) {
    // At most 511 UTF-16 units are read. Each needs up to 3 bytes in UTF-8, so 1533 bytes and the
    // terminator fit into 1536.
    wchar_t wide[512] = {};
    char utf8[1536] = {};
    GetWindowTextW(window, wide, 512);
    WideCharToMultiByte(CP_UTF8, 0, wide, -1, utf8, sizeof utf8, nullptr, nullptr);
    return utf8;
}

bool waitExit(HANDLE process, DWORD ms, DWORD* code) {
    // A timeout and a failed wait both give false and leave *code untouched.
    if (WaitForSingleObject(process, ms) != WAIT_OBJECT_0)
        return false;
    *code = 0;
    GetExitCodeProcess(process, code);
    return true;
}

bool readCommand(std::string& line) {
    if (!std::getline(std::cin, line))
        return false;
    // An empty line is still a command and gives true; a false result comes only from getline.
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    return true;
}

} // namespace tgdriver
