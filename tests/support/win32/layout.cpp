#include "tests/support/win32/layout.h"

#include <cstring>

namespace tgtest {

namespace {

std::string className(HWND w) {
    char name[64] = {};
    GetClassNameA(w, name, sizeof name);
    return name;
}

// The text as drawn: '&' marks the next character (unless the control shows
// prefixes plainly), "&&" is one '&'.
std::string shownText(HWND w, bool prefixes) {
    char text[512] = {};
    GetWindowTextA(w, text, sizeof text);
    if (!prefixes)
        return text;
    std::string out;
    for (const char* p = text; *p != 0; ++p) {
        if (*p == '&' && p[1] != 0)
            ++p;
        out += *p;
    }
    return out;
}

std::string describe(HWND w) {
    char text[80] = {};
    GetWindowTextA(w, text, sizeof text);
    return "control " + std::to_string(GetDlgCtrlID(w)) + " (" + className(w) + " \"" + text +
           "\")";
}

// Width and height the text needs, one line or wrapped at wrapWidth (> 0).
SIZE textSize(HWND w, const std::string& text, int wrapWidth) {
    SIZE size = {0, 0};
    HDC dc = GetDC(w);
    if (dc == nullptr)
        return size;
    HGDIOBJ font = reinterpret_cast<HGDIOBJ>(SendMessageA(w, WM_GETFONT, 0, 0));
    HGDIOBJ old = font != nullptr ? SelectObject(dc, font) : nullptr;
    RECT r = {0, 0, wrapWidth > 0 ? wrapWidth : 0, 0};
    const UINT flags =
        DT_CALCRECT | DT_NOPREFIX | DT_EXPANDTABS | (wrapWidth > 0 ? DT_WORDBREAK : DT_SINGLELINE);
    DrawTextA(dc, text.c_str(), static_cast<int>(text.size()), &r, flags);
    size.cx = r.right - r.left;
    size.cy = r.bottom - r.top;
    if (old != nullptr)
        SelectObject(dc, old);
    ReleaseDC(w, dc);
    return size;
}

void checkText(HWND w, std::vector<std::string>* problems) {
    const std::string cls = className(w);
    const LONG style = GetWindowLongA(w, GWL_STYLE);
    RECT client;
    GetClientRect(w, &client);
    const int width = client.right, height = client.bottom;
    std::string text;
    SIZE need = {0, 0};
    int room = width;
    if (_stricmp(cls.c_str(), "Static") == 0) {
        const LONG type = style & SS_TYPEMASK;
        if (type != SS_LEFT && type != SS_CENTER && type != SS_RIGHT && type != SS_LEFTNOWORDWRAP &&
            type != SS_SIMPLE)
            return;
        text = shownText(w, (style & SS_NOPREFIX) == 0);
        if (text.empty())
            return;
        const bool wraps = type == SS_LEFT || type == SS_CENTER || type == SS_RIGHT;
        need = textSize(w, text, wraps ? width : 0);
    } else if (_stricmp(cls.c_str(), "Button") == 0) {
        const LONG type = style & BS_TYPEMASK;
        text = shownText(w, true);
        if (text.empty() || type == BS_OWNERDRAW || (style & (BS_BITMAP | BS_ICON)) != 0)
            return;
        const bool wraps = (style & BS_MULTILINE) != 0;
        if (type == BS_CHECKBOX || type == BS_AUTOCHECKBOX || type == BS_3STATE ||
            type == BS_AUTO3STATE || type == BS_RADIOBUTTON || type == BS_AUTORADIOBUTTON)
            room = width - 13 - 3; // the box and the gap before the text
        else if (type == BS_GROUPBOX)
            room = width - 2 * 4;
        else
            room = width - 2 * 2; // inside a push button's edge
        need = textSize(w, text, wraps ? room : 0);
    } else {
        return;
    }
    if (need.cx > room || need.cy > height)
        problems->push_back(describe(w) + ": the text needs " + std::to_string(need.cx) + "x" +
                            std::to_string(need.cy) + " pixels, the control has " +
                            std::to_string(room) + "x" + std::to_string(height));
}

void checkChildren(HWND parent, std::vector<std::string>* problems) {
    RECT area;
    GetClientRect(parent, &area);
    MapWindowPoints(parent, nullptr, reinterpret_cast<POINT*>(&area), 2);
    for (HWND w = GetWindow(parent, GW_CHILD); w != nullptr; w = GetWindow(w, GW_HWNDNEXT)) {
        if (!IsWindowVisible(w))
            continue;
        RECT r;
        GetWindowRect(w, &r);
        if (r.left < area.left || r.top < area.top || r.right > area.right ||
            r.bottom > area.bottom)
            problems->push_back(describe(w) + " lies outside its parent's client area");
        checkText(w, problems);
        checkChildren(w, problems);
    }
}

} // namespace

std::vector<std::string> layoutProblems(HWND window) {
    std::vector<std::string> problems;
    if (IsWindow(window))
        checkChildren(window, &problems);
    return problems;
}

} // namespace tgtest
