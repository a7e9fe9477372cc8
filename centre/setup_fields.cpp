#include "centre/setup_fields.h"

#include <cstring>

void setupPortName(int index, char out[5]) {
    // "COM1" with its last character set to the port's digit.
    std::memcpy(out, "COM1", 5);
    out[3] = static_cast<char>('1' + (index < 0 ? 0 : index % 9));
}

uint32_t translateTcpPort(const char* text) {
    if (text == nullptr)
        return 0;
    while (*text == ' ')
        ++text;
    uint64_t value = 0;
    const char* digits = text;
    while (*text >= '0' && *text <= '9') {
        value = value * 10 + static_cast<uint64_t>(*text - '0');
        if (value > 0xFFFFFFFFu)
            return 0;
        ++text;
    }
    return text == digits ? 0 : static_cast<uint32_t>(value);
}

namespace {

// Copies text into a field of size bytes: at most size - 1 characters, the
// rest zero.
void cutInto(const char* text, char* field, size_t size) {
    std::memset(field, 0, size);
    if (text == nullptr)
        return;
    size_t n = 0;
    while (n + 1 < size && text[n] != 0)
        ++n;
    std::memcpy(field, text, n);
}

} // namespace

void storeSetupFields(const char* comPort, const char* reader, const char* tcpPort,
                      CENTRE_SETTINGS* settings) {
    cutInto(comPort, settings->comPort, sizeof settings->comPort);
    cutInto(reader, settings->readClient, sizeof settings->readClient);
    settings->tcpPort = translateTcpPort(tcpPort);
    settings->changed = 1;
}
