// The page's files, compiled into the program from smsadmin/http/web/.
#pragma once
#include <cstddef>

namespace smshttp {

struct Asset {
    const char* path; // as requested: "/", "/app.js", ...
    const char* contentType;
    const unsigned char* data;
    size_t size;
};

// Null when no file of the page has that path.
const Asset* findAsset(const char* path);
// All of them, for measurements.
const Asset* assets(size_t* count);

} // namespace smshttp
