/*
 * Defines the framework's shared values and loads string resources into a caller's buffer with a
 * bounded length.
 */
#include "ui/framework.h"

namespace ui {

HINSTANCE instance = nullptr;
HWND mainHandle = nullptr;
MWINDOW* creating = nullptr;
ClassRegistration classRegistration = ClassRegistration::named;

size_t loadText(unsigned id, char* buffer, size_t size, size_t maxChars) {
    if (buffer == nullptr || size == 0)
        return 0;
    buffer[0] = 0;
    // One byte is reserved for the terminator: size 128 with maxChars 126 gives limit 126, so
    // LoadStringA is told 127.
    size_t limit = size - 1 < maxChars ? size - 1 : maxChars;
    if (limit == 0)
        return 0;
    if (limit > 0x7FFFFFFE)
        limit = 0x7FFFFFFE;
    // LoadStringA keeps at most (its size argument - 1) characters.
    int count = LoadStringA(instance, id, buffer, static_cast<int>(limit + 1));
    if (count <= 0) {
        buffer[0] = 0;
        return 0;
    }
    return static_cast<size_t>(count);
}

} // namespace ui
