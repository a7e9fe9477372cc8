#include "config/texts.h"

#include <string>

#include "util/cp1250.h"

namespace {

struct Entry {
    uint32_t id;
    const char* utf8;
};

constexpr Entry kTexts[] = {
#define TG_TEXT(name, id, text) {id, text},
#include "config/texts.def"
#undef TG_TEXT
};
constexpr size_t kCount = sizeof(kTexts) / sizeof(kTexts[0]);

struct Converted {
    std::string texts[kCount];
    Converted() {
        for (size_t i = 0; i < kCount; ++i)
            texts[i] = cp1250::fromUtf8(kTexts[i].utf8);
    }
};

int indexOf(uint32_t id) {
    for (size_t i = 0; i < kCount; ++i)
        if (kTexts[i].id == id)
            return static_cast<int>(i);
    return -1;
}

} // namespace

const char* configText(uint32_t id) {
    static const Converted table;
    const int i = indexOf(id);
    return i < 0 ? nullptr : table.texts[i].c_str();
}

const char* configTextUtf8(uint32_t id) {
    const int i = indexOf(id);
    return i < 0 ? nullptr : kTexts[i].utf8;
}
