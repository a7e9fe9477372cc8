/*
 * Keeps texts by number in one process-wide map that registration fills or erases and lookup
 * copies out of, both under one mutex, so a text cannot change while it is being copied.
 */
#include "platform/strings.h"

#include <cstring>
#include <map>
#include <mutex>
#include <string>

namespace plat {

namespace {
std::mutex& tableLock() {
    static std::mutex lock;
    return lock;
}
std::map<uint32_t, std::string>& table() {
    static std::map<uint32_t, std::string> texts;
    return texts;
}
} // namespace

size_t loadString(uint32_t id, char* buffer, size_t size) {
    if (buffer == nullptr || size == 0)
        return 0;
    std::lock_guard<std::mutex> guard(tableLock());
    auto found = table().find(id);
    if (found == table().end()) {
        buffer[0] = 0;
        return 0;
    }
    // One byte is kept back for the terminator: with size 4, "hello" is cut to "hel" and 3 is
    // returned.
    size_t count = found->second.size() < size - 1 ? found->second.size() : size - 1;
    std::memcpy(buffer, found->second.data(), count);
    buffer[count] = 0;
    return count;
}

bool registerString(uint32_t id, const char* text) {
    std::lock_guard<std::mutex> guard(tableLock());
    if (text == nullptr)
        table().erase(id);
    else
        table()[id] = text;
    return true;
}

} // namespace plat
