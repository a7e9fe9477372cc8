// One send request of the centre form of the SMS service, and the interface
// through which its outcome is reported. Every SMS reports exactly once: the
// service finishes it with 1 or 0 and destroys it; one destroyed without a
// finish (still queued when the service closed) reports 0.
#pragma once
#include <cstdint>

#include "util/mqo.h"

class SOURCE {
public:
    // result 1: the gateway reported the SMS sent; 0: it was not.
    virtual void complete(uint8_t result) = 0;

protected:
    ~SOURCE() = default;
};

class SMS : public MQNODE {
public:
    // Copies length bytes of the body (recipient, 0, text, 0); when the copy
    // cannot be allocated (or bytes is null) data is null and length 0.
    SMS(const uint8_t* bytes, uint32_t length, SOURCE* source);
    ~SMS();
    SMS(const SMS&) = delete;
    SMS& operator=(const SMS&) = delete;

    // Tells source the result once; later calls do nothing.
    void finish(uint8_t result);

    uint8_t* data = nullptr;
    uint32_t length = 0;
    SOURCE* source = nullptr;
};
