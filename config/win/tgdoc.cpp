#include "config/win/tgdoc.h"

#include <cstring>

#include "config/win/cfg_data.h"
#include "config/win/dlgpage.h"

bool TGDOC::resetRecord() {
    ::resetRecord(&cfgwin::cfg);
    if (host_.currentPage != nullptr && host_.currentPage->hwnd != nullptr) {
        const uint8_t live = host_.pagesLive;
        host_.pagesLive = 0;
        host_.currentPage->loadRecord();
        host_.pagesLive = live;
    }
    return true;
}

bool TGDOC::writeRecord() {
    if (host_.currentPage != nullptr && host_.currentPage->hwnd != nullptr) {
        const uint8_t live = host_.pagesLive;
        host_.pagesLive = 0;
        host_.currentPage->storeRecord();
        host_.pagesLive = live;
    }
    return writeFile(cfgwin::record, cfgwin::kRecordSize);
}

bool TGDOC::readRecord() {
    // A short file replaces the leading bytes only; bytes past the record are
    // not read. Read into a copy so that a failed read leaves the record whole.
    uint8_t bytes[cfgwin::kRecordSize];
    DWORD total = 0;
    while (total < cfgwin::kRecordSize) {
        DWORD got = 0;
        if (!readFile(bytes + total, static_cast<DWORD>(cfgwin::kRecordSize - total), &got))
            return false;
        if (got == 0)
            break;
        total += got;
    }
    std::memcpy(cfgwin::record, bytes, total);
    if (host_.currentPage != nullptr && host_.currentPage->hwnd != nullptr)
        host_.currentPage->loadRecord();
    return true;
}
