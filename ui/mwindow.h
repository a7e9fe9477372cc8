// Window objects: one MWINDOW per platform window. The object exists before
// its window and may outlive it. It is joined to its window by the first
// message the new window receives: the framework's start procedure takes the
// object from ui::creating, keeps a pointer to it in the window's extra bytes
// and from then on hands every message to the object's handleMessage.
//
// Objects are usually held by value (members of the program's long-lived
// objects); the destructors are virtual all the same, so that deleting one
// through a base pointer is safe. A window still alive when its object is
// destroyed is destroyed by ~MWINDOW, which by then reaches only the MWINDOW
// handlers; a derived class that must see its own onDestroy calls destroy()
// in its destructor.
#pragma once
#include <windows.h>

#include <cstdint>

#include "ui/framework.h"

// Empty root of the window classes (and of the administrator's application).
class MWINBASE {
public:
    virtual ~MWINBASE() = default;
};

// One window message: the four arguments of a window procedure.
struct MMSG {
    HWND hwnd;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
};

class MWINDOW : public MWINBASE {
public:
    MWINDOW() = default;
    ~MWINDOW() override;
    MWINDOW(const MWINDOW&) = delete;
    MWINDOW& operator=(const MWINDOW&) = delete;

    // Every message of the window; the default runs the handlers below and
    // passes the rest to defaultMessage.
    virtual LRESULT handleMessage(const MMSG& msg);
    // What the system does with a message nobody handled.
    virtual LRESULT defaultMessage(const MMSG& msg);
    // Makes the platform window (createWindow calls it).
    virtual bool create(HWND parent);
    // Adjusts the window class before it is registered.
    virtual void fillClass(WNDCLASSEXA&) {}
    // WM_CREATE, while the window is being made.
    virtual void onCreate() {}
    // After create() succeeded.
    virtual void onCreated() {}
    virtual void onPaint(HDC) {}
    virtual void onCommand(HWND /*control*/, unsigned /*id*/, unsigned /*code*/) {}
    // WM_DESTROY, before the handle is forgotten.
    virtual void onDestroy() {}

    // Registers the class when the program's rule asks for it and it is not
    // known yet, makes the window through create() and calls onCreated. False
    // when registration or creation failed; nothing else happens then.
    bool createWindow(HWND parent);
    void destroy();
    void show(int showCode);
    void move(int newX, int newY);
    // Text, or string resource stringId (at most 126 characters) when text is null.
    void setText(unsigned stringId, const char* text);

    // Message box with caption string captionId (at most 30 characters) and
    // text string textId (at most 126 characters); returns the button pressed.
    static int messageBox(HWND owner, unsigned captionId, unsigned textId, UINT type);
    // Owned by ui::mainHandle.
    static int messageBox(unsigned captionId, unsigned textId, UINT type);
    // MessageBoxA centred on its owner (the system centres it on the screen,
    // far from the window it speaks of on a large screen).
    static int centredMessageBox(HWND owner, const char* text, const char* caption, UINT type);

    static constexpr size_t kCaptionChars = 30;

    const char* className = nullptr;
    HWND hwnd = nullptr;
    HCURSOR cursor = nullptr;
    // Menu handle of a top-level window or control id of a child. Pointer-wide
    // so that a menu handle survives on 64-bit Windows.
    uintptr_t childId = 0;
    uint16_t iconId = 0;
    int32_t x = CW_USEDEFAULT;
    int32_t y = CW_USEDEFAULT;
    int32_t width = CW_USEDEFAULT;
    int32_t height = CW_USEDEFAULT;
    uint32_t style = 0;
    uint32_t exStyle = 0;
    uint8_t enabled = 0;
    uint8_t visible = 0;
    // Administrator rule (ui::ClassRegistration::flagged): register the class.
    uint8_t registerClass = 0;

protected:
    // Stores the window's screen rectangle into x, y, width, height.
    void storeRect();
};

namespace ui {

// Window procedure of every class the framework registers: joins the window
// to ui::creating on its first message, then hands over to windowProc.
LRESULT CALLBACK startWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
// Routes a message to the object kept in the window's extra bytes.
LRESULT CALLBACK windowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

} // namespace ui
