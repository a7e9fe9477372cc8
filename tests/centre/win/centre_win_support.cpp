/*
 * Runs the centre program inside the test process and lets tests drive it through menu commands
 * and read its window back. A test writes the settings file first and then calls start, which
 * opens the windows and waits for the server thread; stop ends the program and runs once more from
 * the destructor. The temporary directory is the working directory of the whole process meanwhile,
 * so two fixtures must not overlap. A small client socket connects to the port the server reports.
 */
#include "tests/centre/win/centre_win_support.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>

#include "centre/win/resource_ids.h"
#include "util/cp1250.h"

std::string ansi(const char* utf8) {
    return cp1250::fromUtf8(utf8);
}

void writeFile(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool fileExists(const std::string& path) {
    return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// Texts are cut to fit the record: a COM port of 40 characters keeps 31. The memset removes the
// default text and zeroes the last byte, which strncpy never reaches.
std::string settingsBytes(uint32_t tcpPort, const char* comPort, const char* readClient,
                          uint8_t changed) {
    CENTRE_SETTINGS s;
    defaultSettings(&s);
    s.changed = changed;
    s.tcpPort = tcpPort;
    std::memset(s.comPort, 0, sizeof s.comPort);
    std::memset(s.readClient, 0, sizeof s.readClient);
    std::strncpy(s.comPort, comPort, sizeof s.comPort - 1);
    std::strncpy(s.readClient, readClient, sizeof s.readClient - 1);
    uint8_t bytes[CENTRE_SETTINGS_SIZE];
    settingsToBytes(s, bytes);
    return std::string(reinterpret_cast<const char*>(bytes), sizeof bytes);
}

ProgramFixture::ProgramFixture() : settingsPath(dir.file("tgserver.cfg")) {
    GetCurrentDirectoryA(sizeof oldDirectory_, oldDirectory_);
    SetCurrentDirectoryA(dir.path().c_str());
}

// The old working directory must be back before dir is destroyed, as Windows does not remove a
// directory that is a process's current one.
ProgramFixture::~ProgramFixture() {
    stop();
    SetCurrentDirectoryA(oldDirectory_);
}

void ProgramFixture::writeQuietSettings(const char* readClient) {
    writeFile(settingsPath, settingsBytes(0, kNoPort, readClient));
}

// The wait also ends when the server loop is not active, so true does not promise a port;
// listeningPort tells.
bool ProgramFixture::start() {
    // Has to exist before startCentre: the COM port error box is modal and would hold this thread
    // until answered.
    DialogAnswer answer(IDOK);
    if (!program.createWindows(settingsPath) || !program.startCentre()) {
        return false;
    }
    // The listening notification arrives from the server thread.
    return pumpUntil([this] { return listeningPort() != 0 || !program.app.server().loopActive(); });
}

void ProgramFixture::stop() {
    program.shutDown();
    // The destroyed window posted its quit message; a later modal loop of
    // this thread must not find it.
    pumpMessages();
}

uint16_t ProgramFixture::listeningPort() {
    plat::SockAddr16 local = {};
    const plat::SocketHandle s = program.app.server().currentHandle();
    if (s == plat::kInvalidSocket || !plat::socketLocalName(s, &local)) {
        return 0;
    }
    return plat::netToHost16(local.portNet);
}

std::vector<std::string> ProgramFixture::logLines() const {
    std::vector<std::string> lines;
    HWND list = program.mainWindow.logList;
    const LRESULT count = SendMessageA(list, LB_GETCOUNT, 0, 0);
    for (LRESULT i = 0; i < count; ++i) {
        char line[256] = {};
        // LB_GETTEXT takes no buffer size, so the length is checked first. A line of 256
        // characters or more is added as an empty one, which keeps the indexes equal to those of
        // the list box.
        if (SendMessageA(list, LB_GETTEXTLEN, i, 0) < static_cast<LRESULT>(sizeof line)) {
            SendMessageA(list, LB_GETTEXT, i, reinterpret_cast<LPARAM>(line));
        }
        lines.push_back(line);
    }
    return lines;
}

bool ProgramFixture::logHas(const std::string& text) const {
    for (const std::string& line : logLines()) {
        if (line.find(text) != std::string::npos) {
            return true;
        }
    }
    return false;
}

int ProgramFixture::selectedLine() const {
    return static_cast<int>(SendMessageA(program.mainWindow.logList, LB_GETCURSEL, 0, 0));
}

bool ProgramFixture::menuEnabled(unsigned id) const {
    const UINT state = GetMenuState(GetMenu(window()), id, MF_BYCOMMAND);
    // GetMenuState gives -1 for an id the menu does not have; that counts as not enabled.
    return state != static_cast<UINT>(-1) && (state & (MF_GRAYED | MF_DISABLED)) == 0;
}

// SendMessage returns only when the command is done, so the answer for a modal dialog must be set
// up beforehand.
void ProgramFixture::command(unsigned id) {
    SendMessageA(window(), WM_COMMAND, id, 0);
}

TestClient::TestClient(uint16_t port) {
    const uint8_t loopback[4] = {127, 0, 0, 1};
    uint32_t addrNet = 0;
    std::memcpy(&addrNet, loopback, 4);
    socket_ = plat::socketCreate(plat::SocketType::Stream);
    // After a failed connect the socket is closed and marked invalid, so connected() is false.
    if (socket_ != plat::kInvalidSocket && !plat::socketConnect(socket_, addrNet, port)) {
        close();
    }
}

TestClient::~TestClient() {
    close();
}

void TestClient::close() {
    if (socket_ != plat::kInvalidSocket) {
        plat::socketClose(socket_);
        socket_ = plat::kInvalidSocket;
    }
}
