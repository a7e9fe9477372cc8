/*
 * Expands the one list in texts.def twice, with its entry macros defined differently each time,
 * into a table keyed by text id and another keyed by notification kind. The four lookup functions
 * read these through the two accessors.
 */
#include "centre/texts.h"

#include "centre/notify_kinds.h"
#include "util/text_table.h"

namespace {

constexpr texts::Entry kTexts[] = {
#define TG_TEXT(name, id, text) {id, text},
#include "centre/texts.def"
#undef TG_TEXT
#undef TG_LOG
};

constexpr texts::Entry kLogs[] = {
#define TG_LOG(kind, text) {kind, text},
#include "centre/texts.def"
#undef TG_TEXT
#undef TG_LOG
};

// Made on first use, from any thread.
const texts::Table& textTable() {
    // Threads racing here wait until the first has built the table.
    static const texts::Table t(kTexts);
    return t;
}

const texts::Table& logTable() {
    static const texts::Table t(kLogs);
    return t;
}

} // namespace

const char* centreText(uint32_t id) {
    return textTable().cp1250(id);
}

const char* centreTextUtf8(uint32_t id) {
    return textTable().utf8(id);
}

const char* logFormat(uint32_t kind) {
    return logTable().cp1250(kind);
}

const char* logFormatUtf8(uint32_t kind) {
    return logTable().utf8(kind);
}
