// Heap-held text that can be filled from a literal or a string resource and
// extended by either. A null text is the empty text: the class never holds an
// allocated empty string. When the heap cannot supply a buffer the string ends
// up empty (after an append too: the old text is then lost).
#pragma once
#include <cstdint>

class MSTR {
public:
    MSTR() = default;
    ~MSTR();
    MSTR(const MSTR&) = delete;
    MSTR& operator=(const MSTR&) = delete;

    void clear();
    MSTR& operator=(const char* source);
    // String resource by id, read as at most kResourceChars characters.
    MSTR& operator=(unsigned int resourceId);
    MSTR& operator+=(const char* source);
    MSTR& operator+=(unsigned int resourceId);

    // Characters kept of a string resource (a 128-byte buffer with room for 126).
    static constexpr unsigned kResourceChars = 126;

    char* text = nullptr;
};
