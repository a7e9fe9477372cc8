// Checks of what a user hands to the gateway's configuration before it is
// taken: a SIM PIN that the gateway would try on the card, and a file that
// may not be a configuration at all. Used by tgcfg and tg500cfg.exe alike.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

// A PIN is exactly 4 decimal digits, or empty for a card that needs none.
// Anything else, written to the gateway, would lock the SIM card after a
// few tries.
bool validSimPin(const char* text, size_t length);
inline bool validSimPin(const std::string& text) {
    return validSimPin(text.data(), text.size());
}

// The size of the file at path; false when it cannot be opened or measured.
bool recordFileSize(const char* path, uint64_t* size);
