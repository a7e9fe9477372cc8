#include "util/mstr.h"

#include <cstring>
#include <new>

#include "platform/strings.h"

namespace {
// Reads a string resource the way the string class sees it: at most 126
// characters; an unreadable resource is the empty text.
void loadResource(unsigned int id, char (&buffer)[128]) {
    buffer[0] = 0;
    plat::loadString(id, buffer, MSTR::kResourceChars + 1);
    buffer[MSTR::kResourceChars] = 0;
}
} // namespace

MSTR::~MSTR() {
    clear();
}

void MSTR::clear() {
    delete[] text;
    text = nullptr;
}

MSTR& MSTR::operator=(const char* source) {
    // Copy before freeing, so assigning the string's own text is safe.
    char* copy = nullptr;
    if (source != nullptr && source[0] != 0) {
        size_t length = std::strlen(source);
        copy = new (std::nothrow) char[length + 1];
        if (copy != nullptr)
            std::memcpy(copy, source, length + 1);
    }
    delete[] text;
    text = copy;
    return *this;
}

MSTR& MSTR::operator=(unsigned int resourceId) {
    char buffer[128];
    loadResource(resourceId, buffer);
    return *this = buffer;
}

MSTR& MSTR::operator+=(const char* source) {
    size_t oldLength = text != nullptr ? std::strlen(text) : 0;
    size_t addLength = source != nullptr ? std::strlen(source) : 0;
    char* joined = nullptr;
    if (oldLength + addLength > 0) {
        joined = new (std::nothrow) char[oldLength + addLength + 1];
        if (joined != nullptr) {
            if (oldLength > 0)
                std::memcpy(joined, text, oldLength);
            if (addLength > 0)
                std::memcpy(joined + oldLength, source, addLength);
            joined[oldLength + addLength] = 0;
        }
    }
    delete[] text;
    text = joined;
    return *this;
}

MSTR& MSTR::operator+=(unsigned int resourceId) {
    char buffer[128];
    loadResource(resourceId, buffer);
    return *this += buffer;
}
