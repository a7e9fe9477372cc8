// The whole administrator in process: APP with its main window, working
// directory in a fresh temporary folder (the store lies there), the transfer
// thread running without a link unless a test chooses one.
#pragma once
#include <windows.h>

#include <string>

#include "smsadmin/win/sms_program.h"
#include "tests/smsadmin/win/sms_win_support.h"
#include "tests/support/harness.h"

class AppFixture {
public:
    AppFixture();
    ~AppFixture();

    // startUp with the settings file (empty: none), then the window's start
    // (transfer thread, showing); waits for the store to be shown.
    bool start(const std::string& settingsPath = "");
    // The same without waiting for the store.
    bool launch(const std::string& settingsPath = "");
    void stop();

    MAINWND& window() { return app.mainWindow; }
    HWND hwnd() { return app.mainWindow.hwnd; }
    HWND list() { return app.mainWindow.list.hwnd; }
    void command(unsigned id);

    // Queues straight into the store and shows the store again.
    void addSent(const char* number, const char* text);
    void addReceived(const uint8_t time[6], const char* number, const char* text);
    void reshow();

    int rows();
    std::string cell(int row, int column);
    int image(int row);
    void select(std::initializer_list<int> rows, int focus);
    std::string statusText(int part);
    bool menuChecked(unsigned id);
    bool buttonChecked(unsigned id);

    tgtest::TempDir dir;
    APP app;

private:
    char oldDirectory_[MAX_PATH] = {};
    bool started_ = false;
};
