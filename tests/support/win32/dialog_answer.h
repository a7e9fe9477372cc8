// Driving modal windows from a test under Wine (or Windows): an answerer for
// dialogs and message boxes, and handling this thread's messages while
// waiting.
#pragma once
#include <windows.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace tgtest {

std::string windowText(HWND hwnd);
// Text of a dialog's control.
std::string itemText(HWND dialog, int id);

// Handles all pending messages of this thread.
void pumpMessages();
// Handles this thread's messages until done() holds or timeoutMs passed;
// returns done().
bool pumpUntil(const std::function<bool()>& done, uint32_t timeoutMs = 10000);

// One activated dialog or message box, as the answerer saw it.
struct SeenDialog {
    std::string caption;
    std::string text; // the longest static text (a message box's message)
    HWND owner = nullptr;
};

// Answers every dialog (class "#32770") activated on this thread while it
// lives: calls act with the dialog if given, else posts the button. Uses a
// WH_CBT hook on HCBT_ACTIVATE, so nothing waits for a timer. Answerers nest:
// the innermost one answers.
class DialogAnswer {
public:
    explicit DialogAnswer(int button, std::function<void(HWND)> act = nullptr);
    ~DialogAnswer();
    DialogAnswer(const DialogAnswer&) = delete;
    DialogAnswer& operator=(const DialogAnswer&) = delete;

    static void press(HWND dialog, int button);
    // A file dialog: types path as the file name and presses OK.
    static void chooseFile(HWND dialog, const std::string& path);
    // Every dialog seen so far, "caption / text" each, for failure messages.
    std::string describe() const;

    std::vector<SeenDialog> seen;
    int button;
    std::function<void(HWND)> act;

private:
    static LRESULT CALLBACK hook(int code, WPARAM wParam, LPARAM lParam);
    HHOOK hook_;
    DialogAnswer* previous_;
    std::vector<HWND> handled_;
};

} // namespace tgtest
