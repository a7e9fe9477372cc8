// The settings dialog's fields without the window: what each field may hold,
// the port names its list offers, and how OK takes the field texts into the
// record. Portable, so native tests reach it; the Windows dialog only moves
// texts between these and its controls.
#pragma once
#include <cstddef>
#include <cstdint>

#include "centre/settings.h"

// Characters each field takes: what its place in the record holds.
constexpr size_t SETUP_COM_PORT_CHARS = sizeof(CENTRE_SETTINGS::comPort) - 1;
constexpr size_t SETUP_READER_CHARS = sizeof(CENTRE_SETTINGS::readClient) - 1;
constexpr size_t SETUP_TCP_PORT_DIGITS = 10; // the longest unsigned 32-bit number

// The names in the port list: COM1 to COM4.
constexpr int SETUP_PORT_NAME_COUNT = 4;
void setupPortName(int index, char out[5]);

// The TCP port field read as an unsigned decimal number: leading spaces
// skipped, digits up to the first other character. 0 when it holds no digit
// or a number beyond 32 bits (as the dialog item reads it).
uint32_t translateTcpPort(const char* text);

// A port the centre can listen on: 1 to 65535 (0 would have the system pick
// one no client knows; a larger number would be cut to 16 bits).
constexpr bool validTcpPort(uint32_t port) {
    return port >= 1 && port <= 65535;
}

// OK: the COM port and reader texts cut to their fields (a text ends at its
// zero byte), the TCP port translated, changed set to 1. No field is
// otherwise checked.
void storeSetupFields(const char* comPort, const char* reader, const char* tcpPort,
                      CENTRE_SETTINGS* settings);
