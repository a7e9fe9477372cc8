#include "centre/win/centre_program.h"

#include <cstdio>

#include "centre/texts.h"
#include "platform/socket.h"

CENTRE_PROGRAM::CENTRE_PROGRAM()
    : app(*this), setupDialog(app.settings()), infoDialog(app.settings(), app.server()),
      mainWindow(setupDialog, infoDialog, app) {}

CENTRE_PROGRAM::~CENTRE_PROGRAM() {
    shutDown();
}

bool CENTRE_PROGRAM::startUp(const std::string& settingsPath) {
    return createWindows(settingsPath) && startCentre();
}

bool CENTRE_PROGRAM::createWindows(const std::string& settingsPath) {
    app.loadSettings(settingsPath);
    if (!mainWindow.createWindow(nullptr)) {
        return false;
    }
    // Queued notes go out in the order they came, before startCentre can add newer lines.
    for (const std::string& text : pendingNotes_) {
        mainWindow.logText(text.c_str());
    }
    pendingNotes_.clear();
    return true;
}

void CENTRE_PROGRAM::note(const std::string& text) {
    if (mainWindow.logList != nullptr) {
        mainWindow.logText(text.c_str());
    } else {
        pendingNotes_.push_back(text);
    }
}

bool CENTRE_PROGRAM::startCentre() {
    return app.start();
}

int CENTRE_PROGRAM::run(int showCode) {
    mainWindow.show(showCode);
    MSG msg;
    BOOL got;
    while ((got = GetMessageA(&msg, nullptr, 0, 0)) != 0) {
        // GetMessageA returns -1 on an error, which a plain truth test would take for a message.
        // The loop then ends with exit code 0, as msg holds no quit code.
        if (got == -1) {
            break;
        }
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
    return got == 0 ? static_cast<int>(msg.wParam) : 0;
}

void CENTRE_PROGRAM::shutDown() {
    // The window goes first, while the application object it refers to is still whole.
    // runCentreProgram calls this and the destructor calls it again, so both steps must bear a
    // repeat.
    mainWindow.destroy();
    app.shutdown();
}

void CENTRE_PROGRAM::showMessage(uint32_t textId, const std::string& detail) {
    // The archive message comes before the program has anything to show.
    HWND owner = textId == IDS_ERR_ARCHIVE ? nullptr : ui::mainHandle;
    // What failed and why goes into the log, where it stays to be read.
    if (!detail.empty() && mainWindow.logList != nullptr) {
        const char* text = centreText(textId);
        mainWindow.logText(
            ((text != nullptr ? std::string(text) + " " : std::string()) + detail).c_str());
    }
    MWINDOW::messageBox(owner, IDS_TITLE, textId, MB_OK | MB_ICONSTOP);
}

// The failure is told with its port and the system's reason, not only as the
// log's error code; the menu then shows the server stopped.
void CENTRE_PROGRAM::serverFailed(uint32_t port, uint32_t code, bool) {
    char caption[64];
    char format[128];
    char text[512];
    if (LoadStringA(ui::instance, IDS_TITLE, caption, sizeof caption) <= 0 ||
        LoadStringA(ui::instance, IDS_ERR_LISTEN, format, sizeof format) <= 0) {
        showMessage(IDS_ERR_SERVER, std::string());
        return;
    }
    std::snprintf(text, sizeof text, format, unsigned(port), plat::socketErrorText(code).c_str());
    MWINDOW::centredMessageBox(ui::mainHandle, text, caption, MB_OK | MB_ICONSTOP);
}

void CENTRE_PROGRAM::serverStateChanged(bool running) {
    mainWindow.setMenuState(running);
}

int runCentreProgram(HINSTANCE instance, int showCode, const std::string& settingsPath) {
    ui::instance = instance;
    CENTRE_PROGRAM program;
    int code = 0;
    if (program.startUp(settingsPath)) {
        code = program.run(showCode);
    }
    program.shutDown();
    return code;
}
