#include "smsadmin/smscache.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr size_t kMaxChars = SMS_STRING_SIZE - 1;

void copyOut(const char* from, char* to) {
    // Null stands for a row that was not read or a copy that could not be allocated; it shows as
    // an empty string.
    if (from == nullptr) {
        to[0] = 0;
        return;
    }
    size_t n = strnlen(from, kMaxChars);
    std::memcpy(to, from, n);
    to[n] = 0;
}

// While a window is built its strings are offsets into the block (which may
// still move); an unread string is kUnread.
constexpr uintptr_t kUnread = ~uintptr_t{0};

char* asOffset(uintptr_t at) {
    return reinterpret_cast<char*>(at);
}
uintptr_t offsetOf(const char* p) {
    return reinterpret_cast<uintptr_t>(p);
}

} // namespace

uintptr_t SMSCACHE::StringBlock::append(const char* s, size_t n) {
    if (bytes.size() - used < n + 1)
        bytes.resize(std::max(bytes.size() * 2, std::max(used + n + 1, size_t{4096})));
    const uintptr_t at = used;
    std::memcpy(bytes.data() + used, s, n);
    bytes[used + n] = 0;
    used += n + 1;
    return at;
}

SMSCACHE::~SMSCACHE() {
    freeWindow();
}

bool SMSCACHE::readShown(uint32_t index) {
    // Each call overwrites the scratch record, so callers copy what they need before the next one.
    ++windowReads;
    return showSent ? readSent(index, &scratchStatus, scratchTime, scratchNumber, scratchText)
                    : readReceived(index, &scratchStatus, scratchTime, scratchNumber, scratchText);
}

void SMSCACHE::readRows(uint32_t first, uint32_t from, uint32_t to) {
    readEach(showSent != 0, from, to - from + 1, [&](uint32_t index, const SMSVIEW& r) {
        ++windowReads;
        SMS_WINDOW_ENTRY& e = spareEntries_[index - first];
        e.status = r.status;
        std::memcpy(e.time, r.time, 6);
        e.number = asOffset(spareStrings_.append(r.number, r.numberLength));
        e.text = asOffset(spareStrings_.append(r.text, r.textLength));
        return true;
    });
}

// The rows the old window holds are copied from it; the rest are read in at
// most two runs (before and after the overlap), each a few store calls.
void SMSCACHE::fillWindow(uint32_t first, uint32_t last) {
    if (!entries_.empty() && windowFirst == first && windowLast == last)
        return;
    uint32_t shown = shownCount();
    if (last < first || shown == 0) {
        freeWindow();
        return;
    }
    // Rows beyond the store could only stay empty: a hint far past the end
    // must not cost memory or reads.
    if (last >= shown)
        last = first < shown ? shown - 1 : first;
    const uint64_t count = static_cast<uint64_t>(last) - first + 1;
    spareEntries_.clear();
    spareStrings_.used = 0;
    spareEntries_.resize(static_cast<size_t>(count));
    for (SMS_WINDOW_ENTRY& e : spareEntries_) {
        e.number = asOffset(kUnread);
        e.text = asOffset(kUnread);
    }
    const bool overlap = !entries_.empty() && first <= windowLast && last >= windowFirst;
    const uint32_t keepFrom = overlap ? (first > windowFirst ? first : windowFirst) : 0;
    const uint32_t keepTo = overlap ? (last < windowLast ? last : windowLast) : 0;
    if (!overlap) {
        readRows(first, first, last);
    } else {
        if (first < keepFrom)
            readRows(first, first, keepFrom - 1);
        for (uint32_t index = keepFrom; index <= keepTo; ++index) {
            const SMS_WINDOW_ENTRY& old = entries_[index - windowFirst];
            SMS_WINDOW_ENTRY& e = spareEntries_[index - first];
            e.status = old.status;
            std::memcpy(e.time, old.time, 6);
            if (old.number != nullptr)
                e.number = asOffset(spareStrings_.append(old.number, strlen(old.number)));
            if (old.text != nullptr)
                e.text = asOffset(spareStrings_.append(old.text, strlen(old.text)));
            if (index == keepTo)
                break; // keepTo may be UINT32_MAX - 1 or so; no wrap
        }
        if (last > keepTo)
            readRows(first, keepTo + 1, last);
    }
    // The block is complete: offsets become pointers.
    for (SMS_WINDOW_ENTRY& e : spareEntries_) {
        e.number = offsetOf(e.number) == kUnread ? nullptr
                                                 : spareStrings_.bytes.data() + offsetOf(e.number);
        e.text =
            offsetOf(e.text) == kUnread ? nullptr : spareStrings_.bytes.data() + offsetOf(e.text);
    }
    entries_.swap(spareEntries_);
    std::swap(strings_, spareStrings_);
    windowFirst = first;
    windowLast = last;
    windowCount = static_cast<uint32_t>(count);
}

void SMSCACHE::refreshEntry(uint32_t index) {
    if (entries_.empty() || index < windowFirst || index > windowLast)
        return;
    if (readShown(index)) {
        SMS_WINDOW_ENTRY& e = entries_[index - windowFirst];
        e.status = scratchStatus;
        std::memcpy(e.time, scratchTime, 6);
    }
}

void SMSCACHE::freeWindow() {
    entries_.clear();
    strings_.used = 0;
    windowCount = 0;
    windowFirst = 0;
    windowLast = 0;
}

const SMS_WINDOW_ENTRY* SMSCACHE::windowEntry(uint32_t index) const {
    if (entries_.empty() || index < windowFirst || index > windowLast)
        return nullptr;
    return &entries_[index - windowFirst];
}

bool SMSCACHE::readForDisplay(uint32_t index, uint8_t* status, uint8_t time[6],
                              char number[SMS_STRING_SIZE], char text[SMS_STRING_SIZE]) {
    if (const SMS_WINDOW_ENTRY* e = windowEntry(index)) {
        *status = e->status;
        std::memcpy(time, e->time, 6);
        copyOut(e->number, number);
        copyOut(e->text, text);
        return true;
    }
    return showSent ? readSent(index, status, time, number, text)
                    : readReceived(index, status, time, number, text);
}
