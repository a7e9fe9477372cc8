// String-table ids of tg500cfg.exe (texts.def).
#pragma once

enum : unsigned {
#define TG_TEXT(name, id, text) name = id,
#include "config/win/texts.def"
#undef TG_TEXT
};
