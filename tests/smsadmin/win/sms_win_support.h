// Helpers of the tgsms.exe window tests: Czech texts as the ANSI API gives
// them, control texts, handling this thread's messages while waiting, an
// answerer for modal dialogs and message boxes, and screenshots.
#pragma once
#include <windows.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// The cp1250 bytes of a UTF-8 literal.
std::string ansi(const char* utf8);
std::string windowText(HWND hwnd);
std::string itemText(HWND dialog, int id);

void pumpMessages();
// Handles this thread's messages until done() holds or timeoutMs passed.
bool pumpUntil(const std::function<bool()>& done, uint32_t timeoutMs = 10000);

struct SeenDialog {
    std::string caption;
    std::string text; // the longest static text (a message box's message)
};

// Answers every dialog (class "#32770") activated on this thread while it
// lives: act(dialog) when given, else a click of `button`. A WH_CBT hook on
// HCBT_ACTIVATE, so nothing waits for a timer.
class DialogAnswer {
public:
    explicit DialogAnswer(int button, std::function<void(HWND)> act = nullptr);
    ~DialogAnswer();
    DialogAnswer(const DialogAnswer&) = delete;
    DialogAnswer& operator=(const DialogAnswer&) = delete;

    // Posts a click of button id (runs once the dialog's loop runs).
    static void press(HWND dialog, int id);

    std::vector<SeenDialog> seen;
    int button;
    std::function<void(HWND)> act;

private:
    static LRESULT CALLBACK hook(int code, WPARAM wParam, LPARAM lParam);
    HHOOK hook_;
    DialogAnswer* previous_;
    std::vector<HWND> handled_;
};

// Shows window at the top left, lets it draw, saves it as NAME.png in the
// build tree's screenshots folder.
void shoot(HWND window, const std::string& name);
