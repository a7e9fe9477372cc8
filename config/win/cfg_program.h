// tg500cfg.exe's start-up, message loop and shut-down around the frame.
#pragma once
#include <windows.h>

#include "config/win/tgcfg.h"

class CFG_PROGRAM {
public:
    CFG_PROGRAM() = default;

    // Reads APPSTATE, creates the frame; with a file name, opens that file
    // (message 21 and a new document when it cannot be read).
    bool startUp(const char* fileName);
    // Shows the frame, runs the message loop; the quit message's code.
    int run(int showCode);
    // Writes APPSTATE.
    void shutDown();

    TGCFG frame;
};

int runCfgProgram(HINSTANCE instance, int showCode, const char* commandLine);
