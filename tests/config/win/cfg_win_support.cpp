#include "tests/config/win/cfg_win_support.h"

#include <commctrl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>

#include "config/win/appstate_registry.h"
#include "util/cp1250.h"

std::string ansi(const char* utf8) {
    return cp1250::fromUtf8(utf8);
}

std::string windowText(HWND hwnd) {
    char buffer[512];
    int n = GetWindowTextA(hwnd, buffer, sizeof buffer);
    return std::string(buffer, n > 0 ? static_cast<size_t>(n) : 0);
}

std::string itemText(HWND dialog, int id) {
    char buffer[512] = {};
    GetDlgItemTextA(dialog, id, buffer, sizeof buffer);
    return buffer;
}

void pumpMessages() {
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
}

bool pumpUntil(const std::function<bool()>& done, uint32_t timeoutMs) {
    const ULONGLONG end = GetTickCount64() + timeoutMs;
    for (;;) {
        pumpMessages();
        if (done())
            return true;
        if (GetTickCount64() >= end)
            return false;
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_ALLINPUT);
    }
}

namespace {

DialogAnswer* answering = nullptr;

BOOL CALLBACK collectStatic(HWND child, LPARAM param) {
    char cls[32];
    GetClassNameA(child, cls, sizeof cls);
    std::string text = windowText(child);
    auto* longest = reinterpret_cast<std::string*>(param);
    if (lstrcmpiA(cls, "Static") == 0 && text.size() > longest->size())
        *longest = text;
    return TRUE;
}

} // namespace

DialogAnswer::DialogAnswer(int answer, std::function<void(HWND)> action)
    : button(answer), act(std::move(action)), previous_(answering) {
    answering = this;
    hook_ = SetWindowsHookExA(WH_CBT, &DialogAnswer::hook, nullptr, GetCurrentThreadId());
}

DialogAnswer::~DialogAnswer() {
    UnhookWindowsHookEx(hook_);
    answering = previous_;
}

void DialogAnswer::press(HWND dialog, int id) {
    PostMessageA(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED),
                 reinterpret_cast<LPARAM>(GetDlgItem(dialog, id)));
}

void DialogAnswer::chooseFile(HWND dialog, const std::string& path) {
    // The explorer-style dialog's file name box (cmb13, or edt1 in older ones).
    if (GetDlgItem(dialog, 0x47c) != nullptr)
        SetDlgItemTextA(dialog, 0x47c, path.c_str());
    else
        SetDlgItemTextA(dialog, 0x480, path.c_str());
    press(dialog, IDOK);
}

LRESULT CALLBACK DialogAnswer::hook(int code, WPARAM wParam, LPARAM lParam) {
    if (code == HCBT_ACTIVATE && answering != nullptr) {
        auto dialog = reinterpret_cast<HWND>(wParam);
        char cls[32];
        GetClassNameA(dialog, cls, sizeof cls);
        if (lstrcmpA(cls, "#32770") == 0 &&
            std::find(answering->handled_.begin(), answering->handled_.end(), dialog) ==
                answering->handled_.end()) {
            answering->handled_.push_back(dialog);
            SeenDialog seen;
            seen.caption = windowText(dialog);
            EnumChildWindows(dialog, &collectStatic, reinterpret_cast<LPARAM>(&seen.text));
            answering->seen.push_back(seen);
            if (answering->act)
                answering->act(dialog);
            else
                press(dialog, answering->button);
        }
    }
    return CallNextHookEx(nullptr, code, wParam, lParam);
}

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
    SetCurrentDirectoryA(oldDirectory_);
}

bool CfgFixture::start(const char* fileName, bool showFrame) {
    // As in a fresh process.
    cfgwin::appState = APPSTATE{};
    cfgwin::identification = IDENTREC{};
    if (!program.startUp(fileName))
        return false;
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

void CfgFixture::command(unsigned id) {
    SendMessageA(window(), WM_COMMAND, id, 0);
}

bool CfgFixture::menuEnabled(unsigned id) const {
    const UINT state = GetMenuState(GetMenu(window()), id, MF_BYCOMMAND);
    return state != static_cast<UINT>(-1) && (state & (MF_GRAYED | MF_DISABLED)) == 0;
}

bool CfgFixture::menuChecked(unsigned id) const {
    const UINT state = GetMenuState(GetMenu(window()), id, MF_BYCOMMAND);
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
