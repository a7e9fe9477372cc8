#include "smsadmin/win/sms_program.h"

#include <commctrl.h>

#include <cstring>

#include "net/msocket.h"
#include "smsadmin/win/resource_ids.h"

// Members are built in declaration order, so the bare links exist before the settled wrappers that
// refer to them. The window is given the wrappers, which makes each connection start take over the
// pending settings first.
APP::APP()
    : directLink(&smsLink), networkLink(&centreClient), settledDirect(directLink, mainWindow),
      settledNetwork(networkLink, mainWindow) {
    smsLink.com = &gatewayPort;
    // The port keeps a pointer to the window's buffer, so a name written there later needs no
    // further call to reach it.
    gatewayPort.portName = mainWindow.activePortName;
    mainWindow.smsService = &smsLink;
    mainWindow.netClient = &centreClient;
    mainWindow.centreClient = &centreClient;
    mainWindow.directLink = &settledDirect;
    mainWindow.networkLink = &settledNetwork;
    mainWindow.setupDialog.netClient = &centreClient;
    mainWindow.setupDialog.mainWindow = &mainWindow;
    mainWindow.setupDialog.app = this;
}

APP::~APP() {
    shutDown();
}

void APP::applySettings(const SMS_SETTINGS& s) {
    settingsChanged = s.settingsChanged;
    LINK_SETTINGS link;
    link.connectionMode = s.connectionMode;
    std::memcpy(link.comPortName, s.comPortName, sizeof link.comPortName);
    // The copy may bring no terminator: a name filling all 10 bytes is cut to 9 characters here.
    link.comPortName[sizeof link.comPortName - 1] = '\0';
    std::memcpy(link.hostAddress, s.hostAddress, sizeof link.hostAddress);
    link.hostAddress[sizeof link.hostAddress - 1] = '\0';
    link.port = s.port;
    mainWindow.initLinkSettings(link);
    mainWindow.x = s.left;
    mainWindow.y = s.top;
    mainWindow.width = s.width;
    mainWindow.height = s.height;
    mainWindow.showCommand = s.showCommand;
    std::memcpy(mainWindow.columnWidths, s.columnWidths, sizeof mainWindow.columnWidths);
}

SMS_SETTINGS APP::collectSettings() const {
    SMS_SETTINGS s;
    const LINK_SETTINGS& link = mainWindow.linkSettings();
    s.settingsChanged = settingsChanged;
    s.connectionMode = mainWindow.connectionMode.load(std::memory_order_acquire);
    std::memcpy(s.comPortName, link.comPortName, sizeof s.comPortName);
    std::memcpy(s.hostAddress, link.hostAddress, sizeof s.hostAddress);
    s.port = link.port;
    s.left = mainWindow.x;
    s.top = mainWindow.y;
    s.width = mainWindow.width;
    s.height = mainWindow.height;
    s.showCommand = mainWindow.showCommand;
    std::memcpy(s.columnWidths, mainWindow.columnWidths, sizeof s.columnWidths);
    return s;
}

bool APP::startUp(const std::string& path) {
    ui::classRegistration = ui::ClassRegistration::flagged;
    INITCOMMONCONTROLSEX controls = {sizeof controls, ICC_BAR_CLASSES | ICC_LISTVIEW_CLASSES};
    InitCommonControlsEx(&controls);
    settingsPath = path;
    SMS_SETTINGS settings;
    settings.settingsChanged = settingsChanged;
    // A complete load leaves the marker 0; only a confirmed settings dialog
    // sets it again.
    if (!path.empty()) {
        loadSettings(path, &settings);
    }
    applySettings(settings);
    if (!socketsStartup()) {
        return false;
    }
    socketsStarted_ = true;
    GetCurrentDirectoryA(sizeof mainWindow.startDirectory, mainWindow.startDirectory);
    return mainWindow.createWindow(nullptr);
}

int APP::run() {
    mainWindow.started();
    HACCEL accelerators = LoadAcceleratorsA(ui::instance, MAKEINTRESOURCEA(IDA_MAIN));
    MSG msg;
    BOOL got;
    // GetMessageA returns 0 for the quit message but -1 on an error, which must end the loop too,
    // as msg then holds nothing to dispatch.
    while ((got = GetMessageA(&msg, nullptr, 0, 0)) != 0) {
        if (got == -1) {
            break;
        }
        // A key press used as an accelerator has already become a command; dispatching it as well
        // would handle it twice.
        if (mainWindow.hwnd != nullptr && accelerators != nullptr &&
            TranslateAcceleratorA(mainWindow.hwnd, accelerators, &msg)) {
            continue;
        }
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
    return got == 0 ? static_cast<int>(msg.wParam) : 0;
}

void APP::shutDown() {
    if (shutDown_) {
        return;
    }
    shutDown_ = true;
    mainWindow.destroy();
    // The store and the links belong to objects that end with the program:
    // the transfer thread is given as long as its links may take to let go
    // (the network link waits for its worker) and to close the files. A
    // worker that still runs after that still takes the socket lock: the
    // socket layer stays, and the program ends without tearing it down.
    const bool released = mainWindow.endTransfer();
    if (socketsStarted_ && released) {
        socketsCleanup();
        socketsStarted_ = false;
    }
    if (!settingsPath.empty()) {
        SMS_SETTINGS settings = collectSettings();
        saveSettings(settingsPath, &settings);
        settingsChanged = settings.settingsChanged;
    }
}

int runSmsProgram(HINSTANCE instance) {
    ui::instance = instance;
    static APP app;
    int code = 0;
    if (app.startUp(smsSettingsPath())) {
        code = app.run();
    }
    app.shutDown();
    if (app.mainWindow.transferRunning() || app.centreClient.workerActive()) {
        // A link that would not let go in time: end here, before the static
        // objects the thread still uses are destroyed (every store write has
        // already reached the disk).
        ExitProcess(static_cast<UINT>(code));
    }
    return code;
}
