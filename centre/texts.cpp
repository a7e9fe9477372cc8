#include "centre/texts.h"

#include <string>

#include "centre/notify_kinds.h"
#include "util/cp1250.h"

namespace {

struct Entry {
    uint32_t id;
    const char* utf8;
};

constexpr Entry kTexts[] = {
#define TG_TEXT(name, id, text) {id, text},
#include "centre/texts.def"
#undef TG_TEXT
#undef TG_LOG
};

constexpr Entry kLogs[] = {
#define TG_LOG(kind, text) {kind, text},
#include "centre/texts.def"
#undef TG_TEXT
#undef TG_LOG
};

constexpr size_t kTextCount = sizeof(kTexts) / sizeof(kTexts[0]);
constexpr size_t kLogCount = sizeof(kLogs) / sizeof(kLogs[0]);

struct Converted {
    std::string texts[kTextCount];
    std::string logs[kLogCount];
    Converted() {
        for (size_t i = 0; i < kTextCount; ++i) {
            texts[i] = cp1250::fromUtf8(kTexts[i].utf8);
        }
        for (size_t i = 0; i < kLogCount; ++i) {
            logs[i] = cp1250::fromUtf8(kLogs[i].utf8);
        }
    }
};

const Converted& converted() {
    static const Converted table;
    return table;
}

template <size_t N> int indexOf(const Entry (&table)[N], uint32_t id) {
    for (size_t i = 0; i < N; ++i) {
        if (table[i].id == id) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

} // namespace

const char* centreText(uint32_t id) {
    const int i = indexOf(kTexts, id);
    return i < 0 ? nullptr : converted().texts[i].c_str();
}

const char* centreTextUtf8(uint32_t id) {
    const int i = indexOf(kTexts, id);
    return i < 0 ? nullptr : kTexts[i].utf8;
}

const char* logFormat(uint32_t kind) {
    const int i = indexOf(kLogs, kind);
    return i < 0 ? nullptr : converted().logs[i].c_str();
}

const char* logFormatUtf8(uint32_t kind) {
    const int i = indexOf(kLogs, kind);
    return i < 0 ? nullptr : kLogs[i].utf8;
}
