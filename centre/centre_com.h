// The centre's gateway connection: a TGCOM whose line events become log lines.
// Both overrides run on the reader thread and only queue a notification.
#pragma once
#include <cstdint>

#include "serial/tgcom.h"

class TGCOM_CENTRE : public TGCOM {
public:
    // A centre that starts before its serial device exists (a daemon at boot,
    // an adapter plugged in later) takes the device up once it appears.
    TGCOM_CENTRE() { retryMissingPort = true; }

protected:
    void lineLost(uint32_t error, const char* call) override;
    void lineBack() override;
};
