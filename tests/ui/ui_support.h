// Helpers of the window framework tests: a window class that records what
// reaches it, and text conversion (the dialog answerer is the harness's).
#pragma once
#include <windows.h>

#include <string>
#include <vector>

#include "tests/support/win32/dialog_answer.h"
#include "ui/mwindow.h"

// The cp1250 bytes of a UTF-8 literal, as the ANSI API hands them back.
std::string ansi(const char* utf8);

// A framework window that records its handlers' calls.
class RecordingWindow : public MWINDOW {
public:
    explicit RecordingWindow(const char* name) {
        className = name;
        iconId = 1;
        style = WS_OVERLAPPEDWINDOW;
        x = 10;
        y = 20;
        width = 300;
        height = 200;
    }
    ~RecordingWindow() { destroy(); }

    LRESULT handleMessage(const MMSG& msg) override;
    LRESULT defaultMessage(const MMSG& msg) override;
    void fillClass(WNDCLASSEXA& record) override;
    void onCreate() override { calls.push_back("onCreate"); }
    void onCreated() override { calls.push_back("onCreated"); }
    void onPaint(HDC dc) override;
    void onCommand(HWND control, unsigned id, unsigned code) override;
    void onDestroy() override { calls.push_back("onDestroy"); }

    bool sawDefault(UINT message) const;

    UINT firstMessage = 0;
    HWND hwndAtFirstMessage = nullptr;
    bool gotFirst = false;
    int fillClassCalls = 0;
    // fillClass may spoil the record to make registration fail.
    bool spoilClass = false;
    std::vector<std::string> calls;
    std::vector<UINT> defaults;
    HDC paintDc = nullptr;
    HWND commandControl = nullptr;
    unsigned commandId = 0;
    unsigned commandCode = 0;
};

using tgtest::DialogAnswer;
using tgtest::pumpMessages;
using tgtest::windowText;
