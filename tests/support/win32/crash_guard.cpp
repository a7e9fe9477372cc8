/*
 * Turns an unhandled exception into an immediate process exit and switches off the system's error
 * boxes, so that an unattended test run does not hang on a dialog.
 */
#include <windows.h>

#include "tests/support/harness.h"

namespace tgtest {

namespace {

LONG WINAPI endOnCrash(EXCEPTION_POINTERS* info) {
    DWORD code = info != nullptr && info->ExceptionRecord != nullptr
                     ? info->ExceptionRecord->ExceptionCode
                     : 3;
    // A zero exit code would read as success, so 3 replaces it.
    TerminateProcess(GetCurrentProcess(), code != 0 ? code : 3);
    return EXCEPTION_EXECUTE_HANDLER;
}

} // namespace

bool installCrashGuard() {
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX);
    SetUnhandledExceptionFilter(&endOnCrash);
    return true;
}

} // namespace tgtest
