/*
 * Drives the real configuration program from inside a test. Constructing a CfgFixture moves the
 * process into a temporary folder, start() brings up the frame, the other helpers send messages to
 * its windows, and stop() takes it down again. Field helpers act on whichever page is current, so
 * a test calls showPage() before setText() or click(). The working directory, registry value and
 * cfgwin globals belong to the whole process, so all fixtures share them.
 */
#include "tests/config/win/cfg_win_support.h"

#include <commctrl.h>
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>

#include "config/win/appstate_registry.h"
#include "util/cp1250.h"

std::string ansi(const char* utf8) {
    return cp1250::fromUtf8(utf8);
}

// Binary mode keeps newline bytes as they are, so sizes and offsets stay exact. A read-only target
// cannot be opened for writing, so tests set that attribute only after this call.
void writeFile(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void removeRegistryValue() {
    HKEY key;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, cfgwin::kRegistryKey, 0, KEY_ALL_ACCESS, &key) ==
        ERROR_SUCCESS) {
        RegDeleteValueA(key, cfgwin::kRegistryValue);
        RegCloseKey(key);
    }
}

void setRegistryValue(const std::string& bytes, DWORD type) {
    HKEY key;
    ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, cfgwin::kRegistryKey, 0, nullptr, 0,
                              KEY_ALL_ACCESS, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    RegSetValueExA(key, cfgwin::kRegistryValue, 0, type,
                   reinterpret_cast<const BYTE*>(bytes.data()), static_cast<DWORD>(bytes.size()));
    RegCloseKey(key);
}

std::string registryValue() {
    HKEY key;
    std::string value;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, cfgwin::kRegistryKey, 0, KEY_READ, &key) != ERROR_SUCCESS)
        return value;
    // A value of more than 256 bytes makes the query fail and comes back empty, like an absent
    // one.
    BYTE bytes[256];
    DWORD size = sizeof bytes, type = 0;
    if (RegQueryValueExA(key, cfgwin::kRegistryValue, nullptr, &type, bytes, &size) ==
        ERROR_SUCCESS)
        value.assign(reinterpret_cast<char*>(bytes), size);
    RegCloseKey(key);
    return value;
}

CfgFixture::CfgFixture() {
    GetCurrentDirectoryA(sizeof oldDirectory_, oldDirectory_);
    SetCurrentDirectoryA(dir.path().c_str());
}

CfgFixture::~CfgFixture() {
    stop();
    // Must happen before the members are destroyed: Windows does not remove a folder that is a
    // process's current directory.
    SetCurrentDirectoryA(oldDirectory_);
}

bool CfgFixture::start(const char* fileName, bool showFrame) {
    // As in a fresh process.
    cfgwin::appState = APPSTATE{};
    cfgwin::identification = IDENTREC{};
    if (!program.startUp(fileName))
        return false;
    // Set only once startUp has succeeded, so stop() never shuts down a program that did not
    // start.
    stopped_ = false;
    if (!showFrame)
        return true;
    program.frame.show(IsWindowVisible(window()) ? SW_SHOW : SW_SHOWNORMAL);
    pumpMessages();
    return true;
}

void CfgFixture::stop() {
    if (stopped_)
        return;
    stopped_ = true;
    program.frame.document.modified = false;
    program.shutDown();
    // The destroyed frame posted its quit message; a later modal loop of
    // this thread must not find it.
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
        if (msg.message != WM_QUIT) {
            TranslateMessage(&msg);
            DispatchMessageA(&msg);
        }
    }
}

HWND CfgFixture::showPage(int index) {
    program.frame.selectPage(index);
    pumpMessages();
    return page();
}

// Sent, not posted: the call returns after the command is done, including any modal dialog it
// opens, so a DialogAnswer must exist beforehand.
void CfgFixture::command(unsigned id) {
    SendMessageA(window(), WM_COMMAND, id, 0);
}

bool CfgFixture::menuEnabled(unsigned id) const {
    const UINT state = GetMenuState(GetMenu(window()), id, MF_BYCOMMAND);
    return state != static_cast<UINT>(-1) && (state & (MF_GRAYED | MF_DISABLED)) == 0;
}

bool CfgFixture::menuChecked(unsigned id) const {
    const UINT state = GetMenuState(GetMenu(window()), id, MF_BYCOMMAND);
    // GetMenuState returns -1 for an unknown id; with all bits set, that would read as checked
    // without the first test.
    return state != static_cast<UINT>(-1) && (state & MF_CHECKED) != 0;
}

bool CfgFixture::buttonEnabled(unsigned id) const {
    return SendMessageA(program.frame.toolbarWindow, TB_ISBUTTONENABLED, id, 0) != 0;
}

void CfgFixture::setText(int id, const char* value) {
    SetDlgItemTextA(page(), id, value);
}

void CfgFixture::click(int id) {
    SendDlgItemMessageA(page(), id, BM_CLICK, 0, 0);
}

void CfgFixture::killFocus(int id) {
    SendMessageA(page(), WM_COMMAND, MAKEWPARAM(id, EN_KILLFOCUS),
                 reinterpret_cast<LPARAM>(GetDlgItem(page(), id)));
}

bool CfgFixture::markShown() const {
    const LRESULT r = SendMessageA(program.frame.statusWindow, SB_GETTEXTLENGTHA, 0, 0);
    return (HIWORD(r) & SBT_OWNERDRAW) != 0;
}
