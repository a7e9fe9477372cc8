// SMSCACHE: a window of records of the shown store held in memory, which feeds
// the main window's owner-data list view without reading the files for every
// cell. User-interface thread only.
#pragma once
#include <cstdint>
#include <vector>

#include "smsadmin/smsadm.h"

struct SMS_WINDOW_ENTRY {
    uint8_t status = 0;
    uint8_t time[6] = {};
    char* number = nullptr; // terminated, in the window's string block; null when unread
    char* text = nullptr;
};

class SMSCACHE : public SMSADM {
public:
    SMSCACHE() = default;
    ~SMSCACHE();

    // Loads records first..last of the shown store (the list view's cache hint).
    void fillWindow(uint32_t first, uint32_t last);
    // Re-reads status and time of a windowed record.
    void refreshEntry(uint32_t index);
    void freeWindow();
    // From the window when it holds index, else from the shown store; false
    // only when the store read fails. Strings at most 511 characters.
    bool readForDisplay(uint32_t index, uint8_t* status, uint8_t time[6],
                        char number[SMS_STRING_SIZE], char text[SMS_STRING_SIZE]);
    // Number of records of the shown store.
    uint32_t shownCount() { return showSent ? countSent() : countReceived(); }

    // The window, for the list view's row access (null when empty).
    const SMS_WINDOW_ENTRY* windowEntry(uint32_t index) const;
    uint32_t windowCount = 0;
    uint32_t windowFirst = 0;
    uint32_t windowLast = 0;
    uint8_t showSent = 1;
    // Records read from the store by fillWindow and refreshEntry (for tests
    // and measurements).
    uint64_t windowReads = 0;

    // Scratch record, also used by the main window's selection handling.
    uint8_t scratchStatus = 0;
    uint8_t scratchTime[6] = {};
    char scratchNumber[SMS_STRING_SIZE] = {};
    char scratchText[SMS_STRING_SIZE] = {};

private:
    bool readShown(uint32_t index);
    // Reads rows [from, to] of the shown store into entries_[from - first]
    // with their strings appended to spareStrings_ (as offsets until the
    // block is complete).
    void readRows(uint32_t first, uint32_t from, uint32_t to);
    // The window's rows and one block holding all their strings; the spare
    // pair is where the next window is built, so refills reuse the memory.
    // A block of terminated strings that keeps its memory when cleared.
    struct StringBlock {
        std::vector<char> bytes;
        size_t used = 0;
        // Where the copy of s[0, n) starts.
        uintptr_t append(const char* s, size_t n);
    };
    std::vector<SMS_WINDOW_ENTRY> entries_, spareEntries_;
    StringBlock strings_, spareStrings_;
};
