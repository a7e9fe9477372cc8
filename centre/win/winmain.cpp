// tgserver.exe: the SMS centre with its log window and tray icon.
#include <windows.h>

#include "centre/settings.h"
#include "centre/win/centre_program.h"

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int showCode) {
    return runCentreProgram(instance, showCode, centreSettingsPath());
}
