// The message store on arbitrary header, text and delete-journal files: open
// (with its repair), counts, reads, deletes, status changes and window fills
// must stay inside their buffers and keep every string terminated.
//
// Input: three 16-bit lengths, then the header file, the text file and the
// journal, then the rest as operations.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "smsadmin/smscache.h"

namespace {

const std::string& folder() {
    static const std::string f = [] {
        // Memory-backed where there is one: the store forces its writes to disk.
        char pattern[] = "/dev/shm/tg_fuzz_store_XXXXXX";
        const char* d = ::mkdtemp(pattern);
        if (d == nullptr)
            std::abort();
        return std::string(d) + "/";
    }();
    return f;
}

void put(const char* name, const uint8_t* data, size_t size) {
    std::ofstream out(folder() + name, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
}

size_t take16(const uint8_t*& data, size_t& size) {
    if (size < 2)
        return 0;
    size_t v = data[0] | data[1] << 8;
    data += 2;
    size -= 2;
    return v;
}

void checkTerminated(const char* s) {
    if (strnlen(s, SMS_STRING_SIZE) >= SMS_STRING_SIZE)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    size_t lengths[3];
    for (size_t& l : lengths)
        l = take16(data, size);
    const char* names[3] = {TX_HEADER_FILE, TX_TEXT_FILE, TX_JOURNAL_FILE};
    for (int i = 0; i < 3; ++i) {
        size_t n = lengths[i] < size ? lengths[i] : size;
        if (i == 2 && n == 0) {
            ::unlink((folder() + names[i]).c_str());
        } else {
            put(names[i], data, n);
        }
        data += n;
        size -= n;
    }
    for (const char* name : {RX_HEADER_FILE, RX_TEXT_FILE})
        put(name, nullptr, 0);

    SMSCACHE cache;
    cache.storeFolder = folder();
    if (!cache.openStore())
        return 0;
    uint32_t count = cache.countSent();
    uint8_t status, time[6];
    char number[SMS_STRING_SIZE], text[SMS_STRING_SIZE];
    for (uint32_t i = 0; i < count && i < 64; ++i) {
        if (cache.readSent(i, &status, time, number, text)) {
            checkTerminated(number);
            checkTerminated(text);
        }
    }
    for (size_t i = 0; i + 1 < size; i += 2) {
        uint32_t a = data[i + 1];
        switch (data[i] % 6) {
        case 0:
            cache.deleteSent(a);
            break;
        case 1:
            cache.fillWindow(a, a + data[i] % 40);
            break;
        case 2:
            if (cache.readForDisplay(a, &status, time, number, text)) {
                checkTerminated(number);
                checkTerminated(text);
            }
            break;
        case 3:
            cache.setSentStatus(a, TX_FAILED);
            break;
        case 4: {
            char n[SMS_STRING_SIZE] = "1", t[SMS_STRING_SIZE] = "x";
            cache.addSent(n, t);
            break;
        }
        default:
            cache.refreshEntry(a);
            break;
        }
        uint32_t now = cache.countSent();
        if (now > count + size)
            std::abort();
    }
    // Whatever happened, the store still opens and reads.
    cache.freeWindow();
    cache.closeStore();
    if (!cache.openStore())
        std::abort();
    for (uint32_t i = 0; i < cache.countSent() && i < 64; ++i)
        if (cache.readSent(i, &status, time, number, text)) {
            checkTerminated(number);
            checkTerminated(text);
        }
    return 0;
}
