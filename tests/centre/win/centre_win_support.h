// Helpers of the tgserver.exe window tests: a program in a temporary working
// directory, an answerer for modal dialogs and message boxes, waiting while
// the thread's messages are handled, and reading the log back.
#pragma once
#include <windows.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "centre/settings.h"
#include "centre/win/centre_program.h"
#include "platform/socket.h"
#include "tests/support/harness.h"
#include "tests/support/win32/dialog_answer.h"

// A COM port name that never reaches a device or a file.
constexpr const char* kNoPort = "TGNOPORT";

// The cp1250 bytes of a UTF-8 literal, as the ANSI API hands them back.
std::string ansi(const char* utf8);
using tgtest::DialogAnswer;
using tgtest::pumpMessages;
using tgtest::pumpUntil;
using tgtest::SeenDialog;
using tgtest::windowText;

// A settings file of exactly these bytes.
void writeFile(const std::string& path, const std::string& bytes);
std::string readFile(const std::string& path);
bool fileExists(const std::string& path);
std::string settingsBytes(uint32_t tcpPort, const char* comPort, const char* readClient,
                          uint8_t changed = 0);

// The centre program with its working directory in a fresh temporary folder
// (the archive lies there) and its settings file there too.
class ProgramFixture {
public:
    ProgramFixture();
    ~ProgramFixture();

    // Settings file with port 0 (the system picks one) and kNoPort.
    void writeQuietSettings(const char* readClient = "127.0.0.1");
    // createWindows + startCentre; IDS_ERR_COMPORT for kNoPort is answered.
    bool start();
    void stop();

    HWND window() const { return program.mainWindow.hwnd; }
    // The server socket's local port; 0 while it has none.
    uint16_t listeningPort();
    std::vector<std::string> logLines() const;
    bool logHas(const std::string& cp1250Text) const;
    int selectedLine() const;
    // Whether the menu item is enabled.
    bool menuEnabled(unsigned id) const;
    void command(unsigned id);

    tgtest::TempDir dir;
    std::string settingsPath;
    CENTRE_PROGRAM program;

private:
    char oldDirectory_[MAX_PATH] = {};
};

// A connected client socket to 127.0.0.1:port, closed on destruction.
class TestClient {
public:
    explicit TestClient(uint16_t port);
    ~TestClient();
    bool connected() const { return socket_ != plat::kInvalidSocket; }
    void close();

private:
    plat::SocketHandle socket_ = plat::kInvalidSocket;
};
