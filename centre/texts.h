// The centre's texts (texts.def) at run time. Lookups give cp1250 bytes, the
// form every run-time text takes; the UTF-8 forms are for printing to a
// terminal only. The cp1250 tables are converted once, on first use, from any
// thread.
#pragma once
#include <cstdint>

enum : uint32_t {
#define TG_TEXT(name, id, text) name = id,
#include "centre/texts.def"
#undef TG_TEXT
#undef TG_LOG
};

// String-table text by id; null for an id the table does not have.
const char* centreText(uint32_t id);
const char* centreTextUtf8(uint32_t id);

// printf format of the log line of a notification kind; null for a kind with no line.
const char* logFormat(uint32_t kind);
const char* logFormatUtf8(uint32_t kind);
