// Resident memory of this process, for load tests and benchmarks. One
// implementation per platform folder, chosen by the build.
#pragma once
#include <cstddef>

namespace tgtest {

// Bytes of this process in physical memory now; 0 when it cannot be read.
size_t residentBytes();

} // namespace tgtest
