/*
 * Loads and saves the program settings block as one binary registry value. Both functions open the
 * key, move the raw bytes through a local buffer and close the key again; a failed read shows in
 * the block's valid flag as well as in the result.
 */
#include "config/win/appstate_registry.h"

#include <windows.h>

#include <cstring>

namespace cfgwin {

const char* const kRegistryKey = "SOFTWARE\\TG500\\TgCfg\\1.00";
const char* const kRegistryValue = "CfgData";

bool readAppState(APPSTATE* state) {
    HKEY key = nullptr;
    bool read = false;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kRegistryKey, 0, KEY_ALL_ACCESS, &key) == ERROR_SUCCESS) {
        // One spare byte lets a 35-byte value arrive with its true size; a longer one fails the
        // query with ERROR_MORE_DATA.
        uint8_t bytes[APPSTATE_SIZE + 1] = {};
        DWORD type = 0;
        DWORD size = sizeof bytes;
        if (RegQueryValueExA(key, kRegistryValue, nullptr, &type, bytes, &size) == ERROR_SUCCESS)
            read = loadAppState(state, bytes, size, type == REG_BINARY);
        RegCloseKey(key);
    }
    if (!read)
        state->valid = 0;
    return read;
}

bool writeAppState(APPSTATE* state) {
    // Set before the copy so that the stored bytes carry it; it stays 1 in memory even when
    // writing fails.
    state->valid = 1;
    uint8_t bytes[APPSTATE_SIZE];
    std::memcpy(bytes, state, sizeof bytes);
    HKEY key = nullptr;
    if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, kRegistryKey, 0, nullptr, REG_OPTION_NON_VOLATILE,
                        KEY_ALL_ACCESS, nullptr, &key, nullptr) != ERROR_SUCCESS)
        return false;
    const bool written =
        RegSetValueExA(key, kRegistryValue, 0, REG_BINARY, bytes, APPSTATE_SIZE) == ERROR_SUCCESS;
    RegCloseKey(key);
    return written;
}

} // namespace cfgwin
