/*
 * Reads the second field of /proc/self/statm, the resident page count, and multiplies it by the
 * page size to get bytes.
 */
#include "tests/centre/resident_memory.h"

#include <cstdio>
#include <unistd.h>

namespace tgtest {

size_t residentBytes() {
    FILE* f = std::fopen("/proc/self/statm", "r");
    if (f == nullptr)
        return 0;
    unsigned long total = 0, resident = 0;
    int got = std::fscanf(f, "%lu %lu", &total, &resident);
    std::fclose(f);
    if (got != 2)
        return 0;
    return size_t(resident) * size_t(sysconf(_SC_PAGESIZE));
}

} // namespace tgtest
