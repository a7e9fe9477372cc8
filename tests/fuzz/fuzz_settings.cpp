// The centre's settings file reader on any file content: the texts always end
// inside their fields, and a full record reads back to the same bytes (but for
// the two forced terminators).
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "centre/settings.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    CENTRE_SETTINGS s;
    defaultSettings(&s);
    settingsFromBytes(data, size, &s);
    if (strnlen(s.comPort, sizeof(s.comPort)) >= sizeof(s.comPort) ||
        strnlen(s.readClient, sizeof(s.readClient)) >= sizeof(s.readClient)) {
        std::abort();
    }
    uint8_t out[CENTRE_SETTINGS_SIZE];
    settingsToBytes(s, out);
    const size_t n = size < CENTRE_SETTINGS_SIZE ? size : CENTRE_SETTINGS_SIZE;
    for (size_t i = 0; i < n; ++i) {
        const bool terminator = i == 36 || i == 100;
        if (out[i] != (terminator ? 0 : data[i])) {
            std::abort();
        }
    }
    return 0;
}
