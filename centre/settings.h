// The centre's settings: the record is also the exact content of the settings
// file beside the program (101 bytes, no header, integers little-endian).
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

// Packed: copy tcpPort out before binding a reference or pointer to it.
#pragma pack(push, 1)
struct CENTRE_SETTINGS {
    uint8_t changed;     // 1 when changed in this run; a written file holds 1 here
    uint32_t tcpPort;    // low 16 bits used when listening
    char comPort[32];    // zero-terminated
    char readClient[64]; // permitted reader, dotted IPv4, zero-terminated
};
#pragma pack(pop)
static_assert(sizeof(CENTRE_SETTINGS) == 101, "the settings file is 101 bytes");

constexpr size_t CENTRE_SETTINGS_SIZE = sizeof(CENTRE_SETTINGS);
constexpr uint32_t DEFAULT_TCP_PORT = 5010;

// Fills the defaults: 5010, "COM1", "127.0.0.1", changed 0.
void defaultSettings(CENTRE_SETTINGS* settings);

// Record <-> file bytes. fromBytes overlays only the count bytes given (a short
// file keeps the remaining fields) and then cuts both texts at the end of their
// field, so they are never used beyond it.
void settingsToBytes(const CENTRE_SETTINGS& settings, uint8_t out[CENTRE_SETTINGS_SIZE]);
void settingsFromBytes(const uint8_t* bytes, size_t count, CENTRE_SETTINGS* settings);

// Settings file of the running program (empty: there is none).
std::string centreSettingsPath();

// What loadSettings found, for the program to report.
struct SettingsLoad {
    bool created = false;  // there was no file; an empty one was made
    bool readOnly = false; // read, but it cannot be opened for writing
    size_t bytes = 0;      // bytes the file held (at most 101)
    uint32_t error = 0;    // system's error of the failed open for writing (or reading)
};

// Loads over the record: changed becomes 1; with no path, or a file that can
// be neither read nor created, that is all, so saving is tried at exit;
// otherwise up to 101 bytes are read (read-only when the file cannot be
// opened for writing) and changed becomes 0. A missing file is created.
// Returns whether the file was read.
bool loadSettings(const std::string& path, CENTRE_SETTINGS* settings,
                  SettingsLoad* report = nullptr);
// Whether path names a file that can be opened for reading; *error gets the
// system's reason when not.
bool settingsFileReadable(const std::string& path, uint32_t* error);
// Writes the 101 bytes from offset 0 when changed is 1 (a no-op otherwise).
// Returns false only when a write was due and failed.
bool saveSettings(const std::string& path, const CENTRE_SETTINGS& settings);

// The native daemon's address to listen on, kept in the settings file after
// the 101 bytes of the record (the Windows program neither reads nor cuts
// them): zero-terminated dotted IPv4, empty for all local addresses.
constexpr size_t BIND_ADDRESS_SIZE = 16;
// Empty when the file has none (or cannot be read).
std::string loadBindAddress(const std::string& path);
bool saveBindAddress(const std::string& path, const std::string& address);
