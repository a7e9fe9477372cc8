// installer_check COMMAND ARGS: what the installer test reads and does inside
// the Wine prefix, one command a run, answers on stdout in UTF-8:
//   link LNK          the shortcut as the shell reads it: "target PATH",
//                     "dir PATH", "args TEXT", "icon PATH,INDEX"
//   value KEY NAME    a registry value (KEY as HKCU\... or HKLM\..., NAME "@"
//                     for the default one): "text TEXT", "dword N" or "none"
//   key KEY           "present" or "absent"
//   icon PATH,INDEX   "icon ok" when the icon can be loaded from there
//   open FILE CLASS   opens FILE as a double-click in Explorer does (a
//                     shortcut, a document), waits for a visible window of
//                     class CLASS and prints "window TITLE" and "program
//                     PATH" (the image of the window's process); the program
//                     goes on running
//   close CLASS       closes that window as the user does, waits for its
//                     program to end, prints "exit CODE"
//   pages NAME EXE [ARGS...]
//                     runs a setup wizard (EXE, or the copy an uninstaller
//                     starts of itself) through its pages with the default
//                     button, each page saved as screenshot NAME-N; prints
//                     "page N CAPTION | TEXT" (TEXT: the folder of a directory
//                     page), then "exit CODE" of EXE
// Errors print "error TEXT (LAST-ERROR)" and exit 1.
#include <windows.h>

#include <objbase.h>
#include <shellapi.h>
#include <shlobj.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "tests/support/win32/driver/program_driver.h"
#include "tests/support/win32/screenshot.h"

using tgdriver::fail;

namespace {

constexpr DWORD kWaitMs = 60000;

std::wstring wide(const char* utf8) {
    const int n = MultiByteToWideChar(CP_UTF8, 0, utf8, -1, nullptr, 0);
    std::wstring text(n > 0 ? static_cast<size_t>(n) : 1, L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8, -1, &text[0], n);
    text.resize(std::wcslen(text.c_str()));
    return text;
}

std::string utf8(const wchar_t* text) {
    const int n = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    std::string out(n > 0 ? static_cast<size_t>(n) : 1, '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, -1, &out[0], n, nullptr, nullptr);
    out.resize(std::strlen(out.c_str()));
    return out;
}

template <typename F> bool waitFor(F done, DWORD ms = kWaitMs) {
    for (DWORD waited = 0; waited < ms; waited += 50) {
        if (done())
            return true;
        Sleep(50);
    }
    return done();
}

int readLink(const std::string& path) {
    if (FAILED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)))
        return fail("COM");
    IShellLinkW* link = nullptr;
    if (FAILED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                                reinterpret_cast<void**>(&link))))
        return fail("no shell link object");
    IPersistFile* file = nullptr;
    if (FAILED(link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file))) ||
        FAILED(file->Load(wide(path.c_str()).c_str(), STGM_READ)))
        return fail("cannot read the shortcut");
    wchar_t target[MAX_PATH] = {}, dir[MAX_PATH] = {}, args[1024] = {}, icon[MAX_PATH] = {};
    int iconIndex = 0;
    link->GetPath(target, MAX_PATH, nullptr, SLGP_RAWPATH);
    link->GetWorkingDirectory(dir, MAX_PATH);
    link->GetArguments(args, 1024);
    link->GetIconLocation(icon, MAX_PATH, &iconIndex);
    std::printf("target %s\ndir %s\nargs %s\nicon %s,%d\n", utf8(target).c_str(), utf8(dir).c_str(),
                utf8(args).c_str(), utf8(icon).c_str(), iconIndex);
    file->Release();
    link->Release();
    CoUninitialize();
    return 0;
}

bool openKey(const std::string& keyName, HKEY* key) {
    const char* name = keyName.c_str();
    HKEY root = nullptr;
    const char* rest = nullptr;
    if (std::strncmp(name, "HKCU\\", 5) == 0) {
        root = HKEY_CURRENT_USER;
        rest = name + 5;
    } else if (std::strncmp(name, "HKLM\\", 5) == 0) {
        root = HKEY_LOCAL_MACHINE;
        rest = name + 5;
    } else {
        return false;
    }
    return RegOpenKeyExW(root, wide(rest).c_str(), 0, KEY_READ, key) == ERROR_SUCCESS;
}

int readValue(const std::string& keyName, const std::string& valueName) {
    HKEY key = nullptr;
    if (!openKey(keyName, &key)) {
        std::puts("none");
        return 0;
    }
    const std::wstring name = valueName == "@" ? L"" : wide(valueName.c_str());
    DWORD type = 0, size = 0;
    if (RegQueryValueExW(key, name.c_str(), nullptr, &type, nullptr, &size) != ERROR_SUCCESS) {
        RegCloseKey(key);
        std::puts("none");
        return 0;
    }
    std::wstring data(size / sizeof(wchar_t) + 1, L'\0');
    RegQueryValueExW(key, name.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(&data[0]), &size);
    RegCloseKey(key);
    if (type == REG_SZ || type == REG_EXPAND_SZ) {
        std::printf("text %s\n", utf8(data.c_str()).c_str());
    } else if (type == REG_DWORD) {
        DWORD number = 0;
        std::memcpy(&number, data.data(), sizeof number);
        std::printf("dword %lu\n", number);
    } else {
        std::printf("type %lu\n", type);
    }
    return 0;
}

int loadIcon(const std::string& text) {
    const size_t comma = text.rfind(',');
    if (comma == std::string::npos)
        return fail("icon wants PATH,INDEX");
    HICON icon = nullptr;
    const UINT got = ExtractIconExW(wide(text.substr(0, comma).c_str()).c_str(),
                                    std::atoi(text.c_str() + comma + 1), &icon, nullptr, 1);
    if (got == 0 || got == UINT_MAX || icon == nullptr)
        return fail("no icon there");
    DestroyIcon(icon);
    std::puts("icon ok");
    return 0;
}

struct ClassSearch {
    const char* cls;
    HWND found;
};

BOOL CALLBACK matchClass(HWND hwnd, LPARAM param) {
    auto* search = reinterpret_cast<ClassSearch*>(param);
    char cls[64] = {};
    GetClassNameA(hwnd, cls, sizeof cls);
    if (std::strcmp(cls, search->cls) == 0 && IsWindowVisible(hwnd)) {
        search->found = hwnd;
        return FALSE;
    }
    return TRUE;
}

// A visible top-level window of class cls in any process: the prefix is the
// test's own, nothing else runs there.
HWND visibleWindow(const char* cls) {
    ClassSearch search = {cls, nullptr};
    EnumWindows(&matchClass, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

std::string imageOf(DWORD pid) {
    HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
    if (process == nullptr)
        return std::string();
    wchar_t path[MAX_PATH] = {};
    DWORD size = MAX_PATH;
    const BOOL ok = QueryFullProcessImageNameW(process, 0, path, &size);
    CloseHandle(process);
    return ok ? utf8(path) : std::string();
}

int openFile(const std::string& path, const std::string& clsName) {
    const char* cls = clsName.c_str();
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
    const std::wstring file = wide(path.c_str());
    SHELLEXECUTEINFOW info = {};
    info.cbSize = sizeof info;
    info.fMask = SEE_MASK_FLAG_NO_UI;
    info.lpVerb = L"open";
    info.lpFile = file.c_str();
    info.nShow = SW_SHOWNORMAL;
    if (!ShellExecuteExW(&info))
        return fail("the shell cannot open the file");
    // The title comes a moment after the window (a document's name, say).
    HWND window = nullptr;
    if (!waitFor([&] {
            window = visibleWindow(cls);
            return window != nullptr && GetWindowTextLengthW(window) > 0;
        }))
        return fail("no window of that class with a title");
    DWORD pid = 0;
    GetWindowThreadProcessId(window, &pid);
    std::printf("window %s\nprogram %s\n", tgdriver::utf8Text(window).c_str(),
                imageOf(pid).c_str());
    return 0;
}

int closeWindow(const std::string& clsName) {
    const char* cls = clsName.c_str();
    HWND window = visibleWindow(cls);
    if (window == nullptr)
        return fail("no window of that class");
    DWORD pid = 0;
    GetWindowThreadProcessId(window, &pid);
    HANDLE process = OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
    if (process == nullptr)
        return fail("cannot open the program's process");
    PostMessageA(window, WM_CLOSE, 0, 0);
    DWORD code = 0;
    if (!tgdriver::waitExit(process, kWaitMs, &code))
        return fail("the program did not end");
    CloseHandle(process);
    std::printf("exit %lu\n", code);
    return 0;
}

// ---- The wizard's pages.

// The wizard's frame: a visible dialog with a page dialog inside and the
// product's name in its caption (the uninstaller runs as a copy of itself, in another
// process than the one started).
struct WizardSearch {
    HWND found;
};

BOOL CALLBACK matchWizard(HWND hwnd, LPARAM param) {
    wchar_t cls[16] = {};
    GetClassNameW(hwnd, cls, 16);
    if (std::wcscmp(cls, L"#32770") == 0 && IsWindowVisible(hwnd) &&
        tgdriver::utf8Text(hwnd).find("TG 500") != std::string::npos &&
        FindWindowExW(hwnd, nullptr, L"#32770", nullptr) != nullptr) {
        reinterpret_cast<WizardSearch*>(param)->found = hwnd;
        return FALSE;
    }
    return TRUE;
}

HWND wizardWindow() {
    WizardSearch search = {nullptr};
    EnumWindows(&matchWizard, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

// The frame's buttons: 1 goes on (Next, Install, Finish).
constexpr int kNextButton = 1;
// The folder field of a directory page, in the page's own dialog.
constexpr int kDirectoryField = 1019;

// A control's text in another process: asked for with WM_GETTEXT
// (GetWindowText reads only captions across processes).
std::string controlText(HWND control) {
    wchar_t text[1024] = {};
    SendMessageW(control, WM_GETTEXT, 1024, reinterpret_cast<LPARAM>(text));
    return utf8(text);
}

std::string trimmed(std::string text) {
    while (!text.empty() && text.back() == ' ')
        text.pop_back();
    return text;
}

bool pageReady(HWND* frame, HWND* page, HWND* next) {
    *frame = wizardWindow();
    *page = *frame != nullptr ? FindWindowExW(*frame, nullptr, L"#32770", nullptr) : nullptr;
    *next = *frame != nullptr ? GetDlgItem(*frame, kNextButton) : nullptr;
    // An install page enables its button once it has finished.
    return *page != nullptr && *next != nullptr && IsWindowEnabled(*next) && IsWindowVisible(*next);
}

int runPages(const std::string& name, const std::vector<std::string>& command) {
    std::string commandLine;
    for (const std::string& arg : command)
        commandLine += (commandLine.empty() ? "\"" : " \"") + arg + "\"";
    // Wide: the folder's name need not fit the ANSI code page. In a job
    // that ends the wizard, or the copy an uninstaller runs, with this run.
    HANDLE job = CreateJobObjectW(nullptr, nullptr);
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits = {};
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    if (job != nullptr)
        SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof limits);
    std::wstring line = wide(commandLine.c_str());
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process = {};
    if (!CreateProcessW(nullptr, &line[0], nullptr, nullptr, FALSE, CREATE_SUSPENDED, nullptr,
                        nullptr, &startup, &process))
        return fail("cannot start the wizard");
    if (job != nullptr)
        AssignProcessToJobObject(job, process.hProcess);
    ResumeThread(process.hThread);
    HWND frame = nullptr, page = nullptr, next = nullptr;
    if (!waitFor([&] { return pageReady(&frame, &page, &next); }))
        return fail("no page of the wizard came");
    for (int shown = 1;; ++shown) {
        // Painting of the page's pictures and text settles first.
        Sleep(400);
        if (!tgtest::saveWindowScreenshot(frame, name + "-" + std::to_string(shown)))
            return fail("no screenshot");
        std::string text;
        if (HWND field = GetDlgItem(page, kDirectoryField))
            text = " | " + controlText(field);
        std::printf("page %d %s%s\n", shown, trimmed(tgdriver::utf8Text(frame)).c_str(),
                    text.c_str());
        std::fflush(stdout);
        PostMessageW(frame, WM_COMMAND, MAKEWPARAM(kNextButton, BN_CLICKED),
                     reinterpret_cast<LPARAM>(next));
        if (!waitFor([&] { return !IsWindow(page); }))
            return fail("the page stayed");
        // Either the next page comes or, after the last one, the frame goes.
        bool ended = false;
        if (!waitFor([&] {
                if (pageReady(&frame, &page, &next))
                    return true;
                ended = frame == nullptr;
                return ended;
            }))
            return fail("no next page came");
        if (ended)
            break;
    }
    DWORD code = 0;
    if (!tgdriver::waitExit(process.hProcess, kWaitMs, &code))
        return fail("the wizard did not end");
    std::printf("exit %lu\n", code);
    return 0;
}

} // namespace

int main() {
    tgdriver::binaryStdout();
    // The arguments in UTF-8, from the wide command line (the narrow one is
    // in the ANSI code page).
    int count = 0;
    wchar_t** wideArgs = CommandLineToArgvW(GetCommandLineW(), &count);
    std::vector<std::string> args;
    for (int i = 1; i < count; ++i)
        args.push_back(utf8(wideArgs[i]));
    LocalFree(wideArgs);
    const std::string what = args.empty() ? "" : args[0];
    const size_t n = args.size();
    int code = 0;
    if (what == "link" && n == 2) {
        code = readLink(args[1]);
    } else if (what == "value" && n == 3) {
        code = readValue(args[1], args[2]);
    } else if (what == "key" && n == 2) {
        HKEY key = nullptr;
        const bool present = openKey(args[1], &key);
        if (present)
            RegCloseKey(key);
        std::puts(present ? "present" : "absent");
    } else if (what == "icon" && n == 2) {
        code = loadIcon(args[1]);
    } else if (what == "open" && n == 3) {
        code = openFile(args[1], args[2]);
    } else if (what == "close" && n == 2) {
        code = closeWindow(args[1]);
    } else if (what == "pages" && n >= 3) {
        code = runPages(args[1], std::vector<std::string>(args.begin() + 2, args.end()));
    } else {
        code = fail("usage: installer_check link|value|key|icon|open|close|pages ...");
    }
    std::fflush(stdout);
    return code;
}
