// Helpers of the tg500cfg.exe window tests: the frame in a temporary working
// directory with a chosen registry value, and page access. Dialogs are
// answered and messages pumped by the shared helpers.
#pragma once
#include <windows.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "config/win/cfg_program.h"
#include "tests/support/harness.h"
#include "tests/support/win32/dialog_answer.h"

std::string ansi(const char* utf8);

using tgtest::DialogAnswer;
using tgtest::itemText;
using tgtest::pumpMessages;
using tgtest::pumpUntil;
using tgtest::SeenDialog;
using tgtest::windowText;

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
