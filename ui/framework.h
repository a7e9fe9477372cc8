// Program-wide values of the window framework and the string-resource helper
// its classes share. Windows-only code: the framework is a thin layer over the
// Win32 window, dialog and common-control calls (ANSI API, texts in the
// program's code page).
//
// Everything here is used from the thread that owns the windows only, so none
// of it is guarded.
#pragma once
#include <windows.h>

#include <cstddef>

class MWINDOW;

namespace ui {

// Which windows get their class registered by MWINDOW::createWindow.
// - named (the centre): every window whose className is set; a class already
//   known for `instance` (the common-control classes are global ones) is left as
//   it is, so wrapping a platform control registers nothing.
// - flagged (the administrator): only windows whose registerClass flag is 1.
// The default is `named`; the administrator sets `flagged` once at start-up,
// before its first window.
enum class ClassRegistration : unsigned char { named, flagged };

// The module every resource (string, icon, bitmap, dialog template) is loaded
// from; set once at start-up.
extern HINSTANCE instance;
// The program's main window while it exists; owner of messageBox without owner.
extern HWND mainHandle;
// The object whose window is being created: set just before the creation call,
// taken (and cleared) by the first message of the new window.
extern MWINDOW* creating;
extern ClassRegistration classRegistration;

// Buffer size for string resources: 128 bytes, of which at most 126 characters
// are kept.
constexpr size_t kTextBuffer = 128;
constexpr size_t kTextChars = 126;

// Copies string resource `id` from `instance` into buffer, at most maxChars
// characters (and never more than size - 1), always zero-terminated when
// size > 0. A resource that cannot be loaded gives the empty text. Returns the
// number of characters kept.
size_t loadText(unsigned id, char* buffer, size_t size, size_t maxChars);

} // namespace ui
