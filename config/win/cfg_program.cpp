/*
 * Runs the program from command line to exit code. Settings are read before the frame window
 * exists, then a file named on the command line is opened, messages are pumped until the quit
 * message, and the settings are written back last. If the window cannot be created, the loop and
 * the write are both skipped.
 */
#include "config/win/cfg_program.h"

#include <commctrl.h>

#include <string>

#include "config/win/appstate_registry.h"
#include "config/win/texts.h"
#include "ui/framework.h"

bool CFG_PROGRAM::startUp(const char* fileName) {
    cfgwin::readAppState(&cfgwin::appState);
    if (!frame.createWindow(nullptr))
        return false;
    if (fileName != nullptr && *fileName != 0 && !frame.document.openPath(fileName, IDS_ERR_READ)) {
        // A file that cannot be opened or read is reported as unreadable;
        // the program goes on with a new document.
        frame.document.modified = false;
        // With modified already false, querySave inside newDocument lets it go on without asking.
        frame.document.newDocument();
    }
    frame.showModifiedMark();
    return true;
}

int CFG_PROGRAM::run(int showCode) {
    // A placement restored maximised is shown as it is.
    frame.show(IsWindowVisible(frame.hwnd) ? SW_SHOW : showCode);
    UpdateWindow(frame.hwnd);
    MSG msg;
    BOOL got;
    while ((got = GetMessageA(&msg, nullptr, 0, 0)) != 0) {
        if (got == -1)
            break;
        // Gives the modeless page its Tab, arrow and Enter handling; a message consumed here must
        // not be dispatched again.
        if (frame.pageWindow != nullptr && IsDialogMessageA(frame.pageWindow, &msg))
            continue;
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
    return got == 0 ? static_cast<int>(msg.wParam) : 0;
}

void CFG_PROGRAM::shutDown() {
    // The frame goes first, so any change to appState during its destruction is still written.
    frame.destroy();
    cfgwin::writeAppState(&cfgwin::appState);
}

namespace {

// The first argument of the command line, without quotes.
std::string firstArgument(const char* commandLine) {
    std::string arg;
    if (commandLine == nullptr)
        return arg;
    const char* p = commandLine;
    while (*p == ' ' || *p == '\t')
        ++p;
    // A quoted path keeps its blanks: "C:\my files\a.cfg" x gives C:\my files\a.cfg.
    if (*p == '"') {
        for (++p; *p != 0 && *p != '"'; ++p)
            arg += *p;
    } else {
        for (; *p != 0 && *p != ' ' && *p != '\t'; ++p)
            arg += *p;
    }
    return arg;
}

} // namespace

int runCfgProgram(HINSTANCE instance, int showCode, const char* commandLine) {
    ui::instance = instance;
    INITCOMMONCONTROLSEX controls = {sizeof controls, ICC_WIN95_CLASSES};
    InitCommonControlsEx(&controls);
    CFG_PROGRAM program;
    const std::string file = firstArgument(commandLine);
    if (!program.startUp(file.c_str()))
        return 0;
    const int code = program.run(showCode);
    program.shutDown();
    return code;
}
