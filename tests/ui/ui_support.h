// Helpers of the window framework tests: a window class that records what
// reaches it, an answerer for modal message boxes, and text conversion.
#pragma once
#include <windows.h>

#include <string>
#include <vector>

#include "ui/mwindow.h"

// The cp1250 bytes of a UTF-8 literal, as the ANSI API hands them back.
std::string ansi(const char* utf8);
std::string windowText(HWND hwnd);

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

// Answers every message box opened while it lives with `button` (a WH_CBT
// hook on HCBT_ACTIVATE) and records what the box showed.
class BoxAnswer {
public:
    explicit BoxAnswer(int button);
    ~BoxAnswer();
    BoxAnswer(const BoxAnswer&) = delete;
    BoxAnswer& operator=(const BoxAnswer&) = delete;

    int boxes = 0;
    std::string caption;
    std::string text;
    HWND owner = nullptr;

private:
    static LRESULT CALLBACK hook(int code, WPARAM wParam, LPARAM lParam);
    int button_;
    HHOOK hook_;
};

// Handles all pending messages of this thread.
void pumpMessages();
