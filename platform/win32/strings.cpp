/*
 * Looks up text by number in the string resources of the running executable; a missing one gives 0
 * and an empty buffer, and run-time registration is refused.
 */
#include "platform/strings.h"

#include <windows.h>

namespace plat {

size_t loadString(uint32_t id, char* buffer, size_t size) {
    if (buffer == nullptr || size == 0)
        return 0;
    buffer[0] = 0;
    int limit = size > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int>(size);
    int count = LoadStringA(GetModuleHandleA(nullptr), id, buffer, limit);
    if (count <= 0) {
        buffer[0] = 0;
        return 0;
    }
    return static_cast<size_t>(count);
}

bool registerString(uint32_t, const char*) {
    return false;
}

} // namespace plat
