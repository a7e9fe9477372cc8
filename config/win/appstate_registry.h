// APPSTATE in the registry: value "CfgData" (REG_BINARY, 34 bytes) under
// HKEY_LOCAL_MACHINE\SOFTWARE\TG500\TgCfg\1.00.
#pragma once
#include "config/win/cfg_data.h"

namespace cfgwin {

extern const char* const kRegistryKey;
extern const char* const kRegistryValue;

// True when the value was read: open and query succeeded, REG_BINARY of
// exactly 34 bytes. Otherwise valid is 0.
bool readAppState(APPSTATE* state);
// Sets valid and writes the 34 bytes; false on failure (not reported).
bool writeAppState(APPSTATE* state);

} // namespace cfgwin
