#include "ui/mwindow.h"

#include <algorithm>

namespace {

// The object pointer lives in the window's extra bytes at offset 0.
constexpr int kObjectOffset = 0;

// Extra bytes start as zero, so a window that has not been joined gives null here.
MWINDOW* objectOf(HWND hwnd) {
    return reinterpret_cast<MWINDOW*>(GetWindowLongPtrA(hwnd, kObjectOffset));
}

// Under the flagged rule the object's registerClass decides; otherwise a class name is enough.
// createWindow still skips a class that is already known.
bool classWanted(const MWINDOW& window) {
    if (window.className == nullptr)
        return false;
    if (ui::classRegistration == ui::ClassRegistration::flagged)
        return window.registerClass != 0;
    return true;
}

} // namespace

namespace ui {

LRESULT CALLBACK startWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    MWINDOW* window = creating;
    if (window == nullptr)
        return DefWindowProcA(hwnd, message, wParam, lParam);
    // Cleared before the message is handled, so that another window made meanwhile cannot take the
    // same object.
    creating = nullptr;
    SetWindowLongPtrA(hwnd, kObjectOffset, reinterpret_cast<LONG_PTR>(window));
    // Later messages go directly to windowProc; this procedure runs once for a joined window.
    SetWindowLongPtrA(hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&windowProc));
    // CreateWindowExA has not returned yet, so without this line handlers such as onCreate would
    // see a null hwnd.
    window->hwnd = hwnd;
    return window->handleMessage(MMSG{hwnd, message, wParam, lParam});
}

LRESULT CALLBACK windowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    MWINDOW* window = objectOf(hwnd);
    if (window == nullptr)
        return DefWindowProcA(hwnd, message, wParam, lParam);
    return window->handleMessage(MMSG{hwnd, message, wParam, lParam});
}

} // namespace ui

MWINDOW::~MWINDOW() {
    destroy();
}

LRESULT MWINDOW::handleMessage(const MMSG& msg) {
    switch (msg.message) {
    case WM_CREATE:
        onCreate();
        return 0;
    case WM_DESTROY:
        // The handler runs while hwnd is still valid. Clearing it afterwards keeps a later destroy
        // from acting on a dead handle.
        onDestroy();
        hwnd = nullptr;
        if (cursor != nullptr) {
            DestroyCursor(cursor);
            cursor = nullptr;
        }
        return 0;
    case WM_MOVE:
    case WM_SIZE:
        // x and y become screen coordinates here, also for a child, whose creation position is
        // relative to its parent.
        storeRect();
        return 0;
    case WM_ENABLE:
        enabled = msg.wParam != 0;
        return 0;
    case WM_PAINT: {
        PAINTSTRUCT paint;
        // BeginPaint and EndPaint validate the update region even if onPaint draws nothing;
        // otherwise Windows would keep sending WM_PAINT.
        HDC dc = BeginPaint(msg.hwnd, &paint);
        onPaint(dc);
        EndPaint(msg.hwnd, &paint);
        return 0;
    }
    case WM_SHOWWINDOW:
        visible = msg.wParam != 0;
        return defaultMessage(msg);
    case WM_SETCURSOR:
        // Only the client area gets the object's cursor; borders keep the system's sizing cursors.
        // Returning 1 stops further cursor processing.
        if (cursor != nullptr && LOWORD(msg.lParam) == HTCLIENT) {
            SetCursor(cursor);
            return 1;
        }
        return defaultMessage(msg);
    case WM_COMMAND:
        // The low word is the item or control id and the high word the notification code; the
        // control handle is null for a menu command.
        onCommand(reinterpret_cast<HWND>(msg.lParam), LOWORD(msg.wParam), HIWORD(msg.wParam));
        return 0;
    default:
        return defaultMessage(msg);
    }
}

LRESULT MWINDOW::defaultMessage(const MMSG& msg) {
    // Uses the message's own handle, because messages still arrive after WM_DESTROY has cleared
    // the member.
    return DefWindowProcA(msg.hwnd, msg.message, msg.wParam, msg.lParam);
}

bool MWINDOW::create(HWND parent) {
    hwnd = CreateWindowExA(exStyle, className, nullptr, style, x, y, width, height, parent,
                           reinterpret_cast<HMENU>(childId), ui::instance, nullptr);
    return hwnd != nullptr;
}

bool MWINDOW::createWindow(HWND parent) {
    WNDCLASSEXA known;
    known.cbSize = sizeof known;
    // Registering a name twice would fail, so the second window of a class uses the existing
    // registration.
    if (classWanted(*this) && !GetClassInfoExA(ui::instance, className, &known)) {
        WNDCLASSEXA record = {};
        record.cbSize = sizeof record;
        record.style = CS_HREDRAW | CS_VREDRAW;
        record.lpfnWndProc = &ui::startWindowProc;
        record.cbClsExtra = 0;
        // Room for the object pointer that startWindowProc stores at offset 0: 8 bytes on 64-bit
        // Windows, 4 on 32-bit.
        record.cbWndExtra = sizeof(MWINDOW*);
        record.hInstance = ui::instance;
        record.hIcon = LoadIconA(ui::instance, MAKEINTRESOURCEA(iconId));
        record.hIconSm = static_cast<HICON>(
            LoadImageA(ui::instance, MAKEINTRESOURCEA(iconId), IMAGE_ICON, 16, 16, 0));
        record.hCursor = LoadCursorA(nullptr, IDC_ARROW);
        // A system colour used as a class brush is given as its index plus one.
        record.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
        record.lpszMenuName = nullptr;
        record.lpszClassName = className;
        // Called last so that a derived class can replace the defaults above. The class name
        // should stay, since create uses className.
        fillClass(record);
        if (RegisterClassExA(&record) == 0)
            return false;
    }
    // Must be set before create, because the first messages arrive inside that call.
    ui::creating = this;
    bool made = create(parent);
    // A window of a platform class never takes the object; do not leave a
    // pointer behind for some later window to pick up.
    ui::creating = nullptr;
    if (!made)
        return false;
    // Runs once create has returned, whereas onCreate runs during it, from WM_CREATE.
    onCreated();
    return true;
}

void MWINDOW::destroy() {
    // A wrapped platform control is not joined to its object, so its handle
    // may already be gone with its parent.
    if (hwnd != nullptr && IsWindow(hwnd))
        DestroyWindow(hwnd);
    hwnd = nullptr;
    if (cursor != nullptr)
        DestroyCursor(cursor);
    cursor = nullptr;
}

void MWINDOW::show(int showCode) {
    if (hwnd != nullptr)
        ShowWindow(hwnd, showCode);
}

void MWINDOW::move(int newX, int newY) {
    // SWP_NOSIZE makes the zero width and height ignored.
    if (hwnd != nullptr)
        SetWindowPos(hwnd, nullptr, newX, newY, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
}

void MWINDOW::setText(unsigned stringId, const char* text) {
    if (hwnd == nullptr)
        return;
    char buffer[ui::kTextBuffer];
    if (text == nullptr) {
        ui::loadText(stringId, buffer, sizeof buffer, ui::kTextChars);
        text = buffer;
    }
    SetWindowTextA(hwnd, text);
}

int MWINDOW::messageBox(HWND owner, unsigned captionId, unsigned textId, UINT type) {
    char caption[kCaptionChars + 2];
    char text[ui::kTextBuffer];
    ui::loadText(captionId, caption, sizeof caption, kCaptionChars);
    ui::loadText(textId, text, sizeof text, ui::kTextChars);
    return centredMessageBox(owner, text, caption, type);
}

namespace {

// The owner of the message box being made on this thread, for the hook.
thread_local HWND tBoxOwner = nullptr;
thread_local HHOOK tBoxHook = nullptr;

// Moves the box, once, as it is activated: centred on its owner, kept on the
// owner's monitor.
LRESULT CALLBACK centreBoxHook(int code, WPARAM wParam, LPARAM lParam) {
    const HHOOK hook = tBoxHook;
    if (code == HCBT_ACTIVATE && tBoxOwner != nullptr) {
        HWND box = reinterpret_cast<HWND>(wParam);
        RECT owner, self;
        if (GetWindowRect(tBoxOwner, &owner) && GetWindowRect(box, &self)) {
            const int width = self.right - self.left, height = self.bottom - self.top;
            int x = owner.left + (owner.right - owner.left - width) / 2;
            int y = owner.top + (owner.bottom - owner.top - height) / 2;
            MONITORINFO monitor = {};
            monitor.cbSize = sizeof monitor;
            if (GetMonitorInfoA(MonitorFromWindow(tBoxOwner, MONITOR_DEFAULTTONEAREST), &monitor)) {
                const RECT& work = monitor.rcWork;
                x = std::max<int>(work.left, std::min<int>(x, work.right - width));
                y = std::max<int>(work.top, std::min<int>(y, work.bottom - height));
            }
            SetWindowPos(box, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
        }
        tBoxOwner = nullptr;
        tBoxHook = nullptr;
        // Others on the chain (a test's dialog answers) see the box too.
        const LRESULT result = CallNextHookEx(hook, code, wParam, lParam);
        UnhookWindowsHookEx(hook);
        return result;
    }
    return CallNextHookEx(hook, code, wParam, lParam);
}

} // namespace

int MWINDOW::centredMessageBox(HWND owner, const char* text, const char* caption, UINT type) {
    if (owner != nullptr && IsWindowVisible(owner) && !IsIconic(owner) && tBoxHook == nullptr) {
        tBoxOwner = owner;
        tBoxHook = SetWindowsHookExA(WH_CBT, centreBoxHook, nullptr, GetCurrentThreadId());
        if (tBoxHook == nullptr)
            tBoxOwner = nullptr;
    }
    const int result = MessageBoxA(owner, text, caption, type);
    if (tBoxHook != nullptr) { // the box never came (it failed)
        UnhookWindowsHookEx(tBoxHook);
        tBoxHook = nullptr;
        tBoxOwner = nullptr;
    }
    return result;
}

int MWINDOW::messageBox(unsigned captionId, unsigned textId, UINT type) {
    return messageBox(ui::mainHandle, captionId, textId, type);
}

void MWINDOW::storeRect() {
    RECT rect;
    // On failure the last known rectangle is kept.
    if (hwnd == nullptr || !GetWindowRect(hwnd, &rect))
        return;
    x = rect.left;
    y = rect.top;
    width = rect.right - rect.left;
    height = rect.bottom - rect.top;
}
