#include "ui/tooltips.h"

#include "ui/framework.h"

namespace ui {

namespace {

char gTipText[256];

} // namespace

HWND createToolTips(HWND dialog, const ToolTip* table) {
    HWND tips =
        CreateWindowExA(WS_EX_TOPMOST, TOOLTIPS_CLASSA, nullptr,
                        WS_POPUP | TTS_ALWAYSTIP | TTS_NOPREFIX, CW_USEDEFAULT, CW_USEDEFAULT,
                        CW_USEDEFAULT, CW_USEDEFAULT, dialog, nullptr, instance, nullptr);
    if (tips == nullptr)
        return nullptr;
    SetWindowPos(tips, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    for (const ToolTip* t = table; t->controlId != -1; ++t) {
        TOOLINFOA tool = {};
        tool.cbSize = TTTOOLINFOA_V1_SIZE;
        tool.uFlags = TTF_IDISHWND | TTF_SUBCLASS;
        tool.hwnd = dialog;
        tool.uId = reinterpret_cast<UINT_PTR>(GetDlgItem(dialog, t->controlId));
        tool.lpszText = LPSTR_TEXTCALLBACKA;
        SendMessageA(tips, TTM_ADDTOOLA, 0, reinterpret_cast<LPARAM>(&tool));
    }
    SendMessageA(tips, TTM_SETMAXTIPWIDTH, 0, 400);
    return tips;
}

bool supplyToolTip(const NMHDR* header, HWND tipWindow, HWND dialog, const ToolTip* table) {
    if (header == nullptr || tipWindow == nullptr || table == nullptr ||
        header->code != TTN_GETDISPINFOA || header->hwndFrom != tipWindow)
        return false;
    for (const ToolTip* t = table; t->controlId != -1; ++t) {
        if (reinterpret_cast<UINT_PTR>(GetDlgItem(dialog, t->controlId)) != header->idFrom)
            continue;
        gTipText[0] = 0;
        LoadStringA(instance, static_cast<UINT>(t->stringId), gTipText, sizeof gTipText);
        // The header is the start of the request's NMTTDISPINFOA.
        auto* info = reinterpret_cast<NMTTDISPINFOA*>(const_cast<NMHDR*>(header));
        info->lpszText = gTipText;
        info->hinst = nullptr;
        return true;
    }
    return false;
}

} // namespace ui
