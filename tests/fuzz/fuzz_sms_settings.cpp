// The administrator's settings file reader on any file content: both texts end
// inside their fields, and a whole record reads back to the same bytes but for
// the two forced terminators.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "smsadmin/adm_settings.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    SMS_SETTINGS s;
    int fields = settingsFromBytes(data, size, &s);
    if (fields < 0 || fields > 13 || (size >= SMS_SETTINGS_SIZE) != (fields == 13))
        std::abort();
    if (strnlen(s.comPortName, sizeof s.comPortName) >= sizeof s.comPortName ||
        strnlen(s.hostAddress, sizeof s.hostAddress) >= sizeof s.hostAddress)
        std::abort();
    if (fields == 13) {
        uint8_t out[SMS_SETTINGS_SIZE];
        settingsToBytes(s, out);
        for (size_t i = 0; i < SMS_SETTINGS_SIZE; ++i) {
            bool terminator = i == 11 || i == 75;
            if (out[i] != (terminator ? 0 : data[i]))
                std::abort();
        }
    }
    return 0;
}
