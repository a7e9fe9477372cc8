// String-table ids of tgsms.exe, from texts.def.
#pragma once
#include <cstdint>

enum : uint32_t {
#define TG_TEXT(name, id, text) name = id,
#include "smsadmin/win/texts.def"
#undef TG_TEXT
};
