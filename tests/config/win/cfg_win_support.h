// Helpers of the tg500cfg.exe window tests: the frame in a temporary working
// directory with a chosen registry value, an answerer for modal dialogs and
// message boxes, page access and message pumping.
#pragma once
#include <windows.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "config/win/cfg_program.h"
#include "tests/support/harness.h"

std::string ansi(const char* utf8);
std::string windowText(HWND hwnd);
std::string itemText(HWND dialog, int id);
void pumpMessages();
bool pumpUntil(const std::function<bool()>& done, uint32_t timeoutMs = 10000);

struct SeenDialog {
    std::string caption;
    std::string text; // the longest static text (a message box's message)
};

// Answers every dialog (class "#32770") activated on this thread while it
// lives: calls act with the dialog if given, else presses the button.
class DialogAnswer {
public:
    explicit DialogAnswer(int button, std::function<void(HWND)> act = nullptr);
    ~DialogAnswer();
    DialogAnswer(const DialogAnswer&) = delete;
    DialogAnswer& operator=(const DialogAnswer&) = delete;
    static void press(HWND dialog, int button);
    // A file dialog: types path as the file name and presses OK.
    static void chooseFile(HWND dialog, const std::string& path);

    std::vector<SeenDialog> seen;
    int button;
    std::function<void(HWND)> act;

private:
    static LRESULT CALLBACK hook(int code, WPARAM wParam, LPARAM lParam);
    HHOOK hook_;
    DialogAnswer* previous_;
    std::vector<HWND> handled_;
};

void writeFile(const std::string& path, const std::string& bytes);
std::string readFile(const std::string& path);

// The registry value "CfgData": removed, or set to these bytes.
void removeRegistryValue();
void setRegistryValue(const std::string& bytes, DWORD type = REG_BINARY);
// The value's bytes; empty when there is none.
std::string registryValue();

// The program with its working directory in a fresh temporary folder.
class CfgFixture {
public:
    CfgFixture();
    ~CfgFixture();

    // startUp (reads APPSTATE, creates the frame) and shows it.
    bool start(const char* fileName = nullptr, bool showFrame = true);
    // Closes the frame (answering nothing) and writes APPSTATE.
    void stop();

    HWND window() const { return program.frame.hwnd; }
    TGCFG& frame() { return program.frame; }
    // Selects the tree item of page row index; the page's dialog.
    HWND showPage(int index);
    HWND page() const { return program.frame.pageWindow; }
    void command(unsigned id);
    bool menuEnabled(unsigned id) const;
    bool menuChecked(unsigned id) const;
    bool buttonEnabled(unsigned id) const;
    // Text of an edit or button of the page, and setting one (EN_CHANGE follows).
    std::string text(int id) const { return itemText(page(), id); }
    void setText(int id, const char* text);
    void click(int id);
    // The field loses the focus (the notification the page gets).
    void killFocus(int id);
    // Part 0 of the status bar is owner-drawn (the modified mark).
    bool markShown() const;

    tgtest::TempDir dir;
    CFG_PROGRAM program;

private:
    char oldDirectory_[MAX_PATH] = {};
    bool stopped_ = true;
};
