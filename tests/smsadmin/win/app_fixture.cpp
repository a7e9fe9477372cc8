/*
 * Runs the whole program inside the test process and lets tests drive and read its main window.
 * The constructor enters a fresh temporary folder, start() or launch() brings the program up
 * there, and the destructor stops it before going back to the old directory. Reading goes through
 * window messages to the real list, status bar, menu and toolbar, so a test sees what the controls
 * hold. Messages can also be put straight into the store, after which the view is shown again.
 */
#include "tests/smsadmin/win/app_fixture.h"

#include <commctrl.h>
#include <gtest/gtest.h>

#include <cstring>

AppFixture::AppFixture() {
    GetCurrentDirectoryA(sizeof oldDirectory_, oldDirectory_);
    SetCurrentDirectoryA(dir.path().c_str());
}

AppFixture::~AppFixture() {
    // The program stops while its working directory is still the temporary folder; app and then
    // dir are destroyed after this body.
    stop();
    SetCurrentDirectoryA(oldDirectory_);
}

bool AppFixture::launch(const std::string& settingsPath) {
    if (!app.startUp(settingsPath)) {
        return false;
    }
    // Set once startUp has succeeded, so stop() does not shut down a program that did not come up,
    // nor one already stopped.
    started_ = true;
    app.mainWindow.started();
    return true;
}

bool AppFixture::start(const std::string& settingsPath) {
    // An open store is not yet a shown one, so the second wait goes on until the first status part
    // has its text.
    return launch(settingsPath) &&
           pumpUntil([this] { return app.mainWindow.storeOpen.load() != 0; }) &&
           pumpUntil([this] { return !statusText(0).empty(); });
}

void AppFixture::stop() {
    if (started_) {
        app.shutDown();
        started_ = false;
        // The destroyed window posted its quit message; a later modal loop of
        // this thread must not find it.
        pumpMessages();
    }
}

void AppFixture::command(unsigned id) {
    // Sent, not posted: the call returns when the command is done, modal dialogs included, so
    // whatever answers them must exist beforehand.
    SendMessageA(hwnd(), WM_COMMAND, MAKEWPARAM(id, 0), 0);
}

void AppFixture::addSent(const char* number, const char* text) {
    char n[SMS_STRING_SIZE];
    char t[SMS_STRING_SIZE];
    // strncpy writes no terminating zero when the source fills the room, hence the explicit one.
    std::strncpy(n, number, sizeof n - 1);
    n[sizeof n - 1] = '\0';
    std::strncpy(t, text, sizeof t - 1);
    t[sizeof t - 1] = '\0';
    ASSERT_TRUE(window().addSent(n, t));
    reshow();
}

void AppFixture::addReceived(const uint8_t time[6], const char* number, const char* text) {
    ASSERT_TRUE(window().addReceived(time, reinterpret_cast<const uint8_t*>(number),
                                     static_cast<uint32_t>(std::strlen(number) + 1),
                                     reinterpret_cast<const uint8_t*>(text),
                                     static_cast<uint32_t>(std::strlen(text) + 1)));
    reshow();
}

void AppFixture::reshow() {
    window().showView(window().showSent != 0);
    pumpMessages();
}

int AppFixture::rows() {
    return static_cast<int>(SendMessageA(list(), LVM_GETITEMCOUNT, 0, 0));
}

std::string AppFixture::cell(int row, int column) {
    char buffer[600] = {};
    LVITEMA item = {};
    item.iSubItem = column;
    item.pszText = buffer;
    item.cchTextMax = sizeof buffer;
    SendMessageA(list(), LVM_GETITEMTEXTA, static_cast<WPARAM>(row),
                 reinterpret_cast<LPARAM>(&item));
    return buffer;
}

int AppFixture::image(int row) {
    LVITEMA item = {};
    item.mask = LVIF_IMAGE;
    item.iItem = row;
    item.iImage = -1;
    SendMessageA(list(), LVM_GETITEMA, 0, reinterpret_cast<LPARAM>(&item));
    return item.iImage;
}

void AppFixture::select(std::initializer_list<int> selected, int focus) {
    // State 0 under both mask bits, sent to index -1, clears selection and focus on all rows.
    LVITEMA none = {};
    none.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
    SendMessageA(list(), LVM_SETITEMSTATE, static_cast<WPARAM>(-1),
                 reinterpret_cast<LPARAM>(&none));
    for (int row : selected) {
        LVITEMA item = {};
        item.stateMask = LVIS_SELECTED;
        item.state = LVIS_SELECTED;
        SendMessageA(list(), LVM_SETITEMSTATE, static_cast<WPARAM>(row),
                     reinterpret_cast<LPARAM>(&item));
    }
    if (focus >= 0) {
        LVITEMA item = {};
        item.stateMask = LVIS_FOCUSED;
        item.state = LVIS_FOCUSED;
        SendMessageA(list(), LVM_SETITEMSTATE, static_cast<WPARAM>(focus),
                     reinterpret_cast<LPARAM>(&item));
    }
    pumpMessages();
}

std::string AppFixture::statusText(int part) {
    HWND bar = window().status.hwnd;
    // The low word is the length; the high word holds the drawing style.
    const auto length = LOWORD(SendMessageA(bar, SB_GETTEXTLENGTHA, part, 0));
    std::string text(length + 1, '\0');
    SendMessageA(bar, SB_GETTEXTA, part, reinterpret_cast<LPARAM>(text.data()));
    text.resize(length);
    return text;
}

bool AppFixture::menuChecked(unsigned id) {
    return (GetMenuState(GetMenu(hwnd()), id, MF_BYCOMMAND) & MF_CHECKED) != 0;
}

bool AppFixture::buttonChecked(unsigned id) {
    return SendMessageA(window().toolbar.hwnd, TB_ISBUTTONCHECKED, id, 0) != 0;
}
