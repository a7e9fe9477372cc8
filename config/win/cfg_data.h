// The program-wide configuration data the pages, the document, the frame and
// the transfer share: the record, the identification block and the program
// settings block (config/cfgrec.h). The pages find their fields in the
// record's field table (kCfgFields). User-interface thread only.
#pragma once
#include <cstddef>
#include <cstdint>

#include "config/cfgrec.h"

namespace cfgwin {

extern CFGREC cfg;
extern IDENTREC identification;
extern APPSTATE appState;
// The bytes of cfg and identification.
extern uint8_t* const record;
extern uint8_t* const ident;

constexpr size_t kRecordSize = CFGREC_SIZE;
constexpr size_t kIdentSize = IDENTREC_SIZE;

} // namespace cfgwin
