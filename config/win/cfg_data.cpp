/*
 * Defines the shared configuration blocks; record and ident alias two of them bytewise.
 */
#include "config/win/cfg_data.h"

namespace cfgwin {

CFGREC cfg{};
IDENTREC identification{};
APPSTATE appState{};
uint8_t* const record = cfg.bytes();
uint8_t* const ident = reinterpret_cast<uint8_t*>(&identification);

} // namespace cfgwin
