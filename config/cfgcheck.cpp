#include "config/cfgcheck.h"

#include "config/cfgrec.h"
#include "platform/file.h"

bool validSimPin(const char* text, size_t length) {
    if (length == 0)
        return true;
    if (length != sizeof CFGREC::simPin[0])
        return false;
    for (size_t i = 0; i < length; ++i)
        if (text[i] < '0' || text[i] > '9')
            return false;
    return true;
}

bool recordFileSize(const char* path, uint64_t* size) {
    plat::File file;
    plat::FileOptions options;
    options.disposition = plat::Disposition::OpenExisting;
    options.shared = true;
    *size = 0;
    return file.open(path, options) && file.size(size);
}
