// The common part of the whole-program test drivers: each starts one program
// of the suite, finds its windows from outside the process and takes
// commands on stdin, printing answers the test script reads.
#pragma once
#include <windows.h>

#include <string>

namespace tgdriver {

// Answer lines end in "\n" alone: the script reading them is a Unix shell.
void binaryStdout();

// Prints "error WHAT (LAST-ERROR)"; returns 1, the driver's exit code.
int fail(const char* what);

// Starts commandLine with its working directory dir (null: this one's), in
// a job that ends it if the driver ends first.
bool startInJob(std::string commandLine, const char* dir, PROCESS_INFORMATION* process);

// A top-level window of process pid with class cls (only a visible one when
// visibleOnly); null when there is none.
HWND findWindow(DWORD pid, const char* cls, bool visibleOnly = false);

// A window's text in UTF-8, read on the wide side: Wine hands the ANSI form
// across processes cut after the first character.
std::string utf8Text(HWND window);

// Waits for the process to end; false when it does not within ms.
bool waitExit(HANDLE process, DWORD ms, DWORD* code);

// The next command line from stdin, without a trailing "\r"; false at end.
bool readCommand(std::string& line);

} // namespace tgdriver
