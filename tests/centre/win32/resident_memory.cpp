#include "tests/centre/resident_memory.h"

#include <windows.h>

// Needs the types of windows.h first.
#include <psapi.h>

namespace tgtest {

size_t residentBytes() {
    PROCESS_MEMORY_COUNTERS counters = {};
    counters.cb = sizeof counters;
    if (!K32GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters))
        return 0;
    return counters.WorkingSetSize;
}

} // namespace tgtest
