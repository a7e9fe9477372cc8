// The administrator's settings and their 112-byte file beside the program
// (packed, integers little-endian): marker, connection mode, COM port name,
// centre address and port, main window placement, show command, column widths.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

constexpr size_t SMS_SETTINGS_SIZE = 112;
constexpr int32_t SMS_DEFAULT_PLACEMENT = static_cast<int32_t>(0x80000000); // CW_USEDEFAULT

struct SMS_SETTINGS {
    uint8_t settingsChanged = 1; // the marker: 0 after a complete load or write; not consulted
    uint8_t connectionMode = 0;  // LINK_NONE
    char comPortName[10] = "COM1";
    char hostAddress[64] = "127.0.0.1";
    uint32_t port = 5010;
    int32_t left = SMS_DEFAULT_PLACEMENT;
    int32_t top = SMS_DEFAULT_PLACEMENT;
    int32_t width = SMS_DEFAULT_PLACEMENT;
    int32_t height = SMS_DEFAULT_PLACEMENT;
    int32_t showCommand = 5;
    int32_t columnWidths[3] = {120, 160, 100};
};

// The file's bytes. fromBytes takes the fields that lie wholly within count
// (the rest keep their values) and returns how many of the 13 fields that was;
// texts are cut at the end of their field when used.
void settingsToBytes(const SMS_SETTINGS& settings, uint8_t out[SMS_SETTINGS_SIZE]);
int settingsFromBytes(const uint8_t* bytes, size_t count, SMS_SETTINGS* settings);

// Settings file of the running program (the centre's rule); empty: none.
std::string smsSettingsPath();

// settingsChanged becomes 1; with a path whose file opens (it is created when
// missing) the fields are read in order up to the first short one, and when all
// 13 were read settingsChanged becomes 0. True when all were read.
bool loadSettings(const std::string& path, SMS_SETTINGS* settings);
// Writes the 112 bytes from offset 0; settingsChanged becomes 0 after a
// complete write. False when there is no file or a write failed.
// reason: why it was not written (a file of another size is kept as it is).
bool saveSettings(const std::string& path, SMS_SETTINGS* settings, std::string* reason = nullptr);
