// tgsms.exe: the SMS administrator.
#include <windows.h>

#include "smsadmin/win/sms_program.h"

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) {
    return runSmsProgram(instance);
}
