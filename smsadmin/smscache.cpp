/*
 * Keeps a run of consecutive records of the shown store in heap memory, so that rows can be
 * displayed without file reads. fillWindow moves the run, reusing what overlaps and reading the
 * rest through the scratch record; readForDisplay serves from it and goes to the store for other
 * rows. Entries do not record which store they came from, so the window must be freed when
 * showSent changes or a deletion shifts the indexes.
 */
#include "smsadmin/smscache.h"

#include <cstdlib>
#include <cstring>
#include <new>

namespace {

constexpr size_t kMaxChars = SMS_STRING_SIZE - 1;

char* copyString(const char* s) {
    size_t n = strnlen(s, kMaxChars);
    char* copy = static_cast<char*>(std::malloc(n + 1));
    if (copy != nullptr) {
        std::memcpy(copy, s, n);
        copy[n] = 0;
    }
    return copy;
}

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

} // namespace

SMSCACHE::~SMSCACHE() {
    freeWindow();
}

bool SMSCACHE::readShown(uint32_t index) {
    // Each call overwrites the scratch record, so callers copy what they need before the next one.
    ++windowReads;
    return showSent ? readSent(index, &scratchStatus, scratchTime, scratchNumber, scratchText)
                    : readReceived(index, &scratchStatus, scratchTime, scratchNumber, scratchText);
}

void SMSCACHE::fillWindow(uint32_t first, uint32_t last) {
    if (windowEntries != nullptr && windowFirst == first && windowLast == last)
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
    // With 10 records, a request for 8 to 20 has become 8 to 9, count 2; 15 to 20 has become row
    // 15 alone.
    uint64_t count = static_cast<uint64_t>(last) - first + 1;
    SMS_WINDOW_ENTRY* entries = new (std::nothrow) SMS_WINDOW_ENTRY[count];
    if (entries == nullptr) {
        freeWindow();
        return;
    }
    for (uint64_t i = 0; i < count; ++i) {
        uint32_t index = static_cast<uint32_t>(first + i);
        SMS_WINDOW_ENTRY& e = entries[i];
        if (windowEntries != nullptr && index >= windowFirst && index <= windowLast) {
            SMS_WINDOW_ENTRY& old = windowEntries[index - windowFirst];
            e = old;
            // The strings now belong to the new entry; without these nulls freeWindow would free
            // them under it.
            old.number = nullptr;
            old.text = nullptr;
        } else if (readShown(index)) {
            e.status = scratchStatus;
            std::memcpy(e.time, scratchTime, 6);
            e.number = copyString(scratchNumber);
            e.text = copyString(scratchText);
        }
    }
    freeWindow();
    // Set after freeWindow, which resets these fields to zero.
    windowEntries = entries;
    windowFirst = first;
    windowLast = last;
    windowCount = static_cast<uint32_t>(count);
}

void SMSCACHE::refreshEntry(uint32_t index) {
    if (windowEntries == nullptr || index < windowFirst || index > windowLast)
        return;
    // Number and text stay as loaded; if the read fails the old status and time remain.
    if (readShown(index)) {
        SMS_WINDOW_ENTRY& e = windowEntries[index - windowFirst];
        e.status = scratchStatus;
        std::memcpy(e.time, scratchTime, 6);
    }
}

void SMSCACHE::freeWindow() {
    if (windowEntries != nullptr) {
        for (uint32_t i = 0; i < windowCount; ++i) {
            std::free(windowEntries[i].number);
            std::free(windowEntries[i].text);
        }
        delete[] windowEntries;
    }
    windowEntries = nullptr;
    windowCount = 0;
    windowFirst = 0;
    windowLast = 0;
}

const SMS_WINDOW_ENTRY* SMSCACHE::windowEntry(uint32_t index) const {
    if (windowEntries == nullptr || index < windowFirst || index > windowLast)
        return nullptr;
    return &windowEntries[index - windowFirst];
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
