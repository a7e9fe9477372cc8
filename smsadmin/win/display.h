// What the administrator's windows show, computed without windows: the list's
// date column and one-line texts, the status images, the edit dialog's
// counters and the settings dialog's port number. Portable, so that native
// tests reach it.
#pragma once
#include <cstddef>
#include <cstdint>

namespace smsview {

// The edit dialog's text limit: a stored text keeps at most 511 characters.
constexpr size_t kTextLimit = 511;
// "dd-mm-yy hh:mm" (util/stamp.h without the seconds).
constexpr size_t kDateChars = 14;

// Images of the list view's small image list.
enum : int {
    IMAGE_PLAIN = 0,
    IMAGE_QUEUED = 1,
    IMAGE_SENDING = 2,
    IMAGE_FAILED = 3,
    IMAGE_NEW = 4,
};

// The image for a record status (TX_QUEUED 0 .. RX_READ 5); any value
// without an image of its own shows the plain envelope.
int statusImage(uint8_t status);

// Every character below 0x20 (line breaks, tabs) becomes a space, up to the
// terminator; letters from 0x80 up stay as they are.
void flattenControls(char* text);

// The free-characters counter: 511 - used, and 0 once soft line breaks have
// pushed used past the limit (the difference as an unsigned number would
// show a huge count).
size_t charactersLeft(size_t used);

// Edit field text as an unsigned decimal port; 0 for text that is not one
// (empty, signs, letters, more than 32 bits).
uint32_t parsePort(const char* text);

} // namespace smsview
