/*
 * Builds one table from the entries of texts.def and answers both lookups from it, as cp1250 or as
 * UTF-8 text by id.
 */
#include "config/texts.h"

#include "util/text_table.h"

namespace {

constexpr texts::Entry kTexts[] = {
#define TG_TEXT(name, id, text) {id, text},
#include "config/texts.def"
#undef TG_TEXT
};

// Made on first use, from any thread.
const texts::Table& table() {
    static const texts::Table t(kTexts);
    return t;
}

} // namespace

const char* configText(uint32_t id) {
    return table().cp1250(id);
}

const char* configTextUtf8(uint32_t id) {
    return table().utf8(id);
}
