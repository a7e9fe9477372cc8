// tg500cfg.exe: the gateway's configuration program.
#include <windows.h>

#include "config/win/cfg_program.h"

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR commandLine, int showCode) {
    return runCfgProgram(instance, showCode, commandLine);
}
