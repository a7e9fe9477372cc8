/*
 * Keeps a private copy of a request body and passes on the outcome at most once: finish clears
 * source before calling complete, so the destructor's finish(0) finds null afterwards.
 */
#include "serial/sms.h"

#include <cstring>
#include <new>

SMS::SMS(const uint8_t* bytes, uint32_t count, SOURCE* to) : source(to) {
    if (bytes == nullptr)
        return;
    data = new (std::nothrow) uint8_t[count > 0 ? count : 1];
    if (data == nullptr)
        return;
    if (count > 0)
        std::memcpy(data, bytes, count);
    length = count;
}

SMS::~SMS() {
    finish(0);
    delete[] data;
}

void SMS::finish(uint8_t result) {
    SOURCE* to = source;
    source = nullptr;
    if (to != nullptr)
        to->complete(result);
}
