#include "platform/socket_table.h"

#include <mutex>
#include <new>
#include <unordered_map>
#include <vector>

namespace plat::socktab {

namespace {

struct Entry {
    Native native = 0;
    uint32_t inFlight = 0;
    bool closed = false;
    bool nativeReleased = false;
    std::vector<Native> parked; // Win32 values kept out of use while calls leave
};

struct Table {
    std::mutex lock;
    std::unordered_map<SocketHandle, Entry> entries;
    uint64_t nextHandle = 1;
};

Table& table() {
    static Table* t = new Table; // never destroyed: detached threads may still leave
    return *t;
}

thread_local uint32_t tLastError = 0;

void releaseAll(Entry& e) {
    if (!e.nativeReleased)
        releaseNative(e.native);
    e.nativeReleased = true;
    for (Native p : e.parked)
        releaseNative(p);
    e.parked.clear();
}

} // namespace

SocketHandle add(Native native) {
    Table& t = table();
    std::lock_guard<std::mutex> guard(t.lock);
    try {
        SocketHandle h = t.nextHandle++;
        t.entries.emplace(h, Entry{native, 0, false, false, {}});
        return h;
    } catch (const std::bad_alloc&) {
        return kInvalidSocket;
    }
}

bool heldByClosed(Native native) {
    Table& t = table();
    std::lock_guard<std::mutex> guard(t.lock);
    for (auto& [h, e] : t.entries)
        if (e.closed && e.nativeReleased && e.native == native)
            return true;
    return false;
}

void park(Native native) {
    Table& t = table();
    {
        std::lock_guard<std::mutex> guard(t.lock);
        for (auto& [h, e] : t.entries) {
            if (e.closed && e.nativeReleased && e.native == native) {
                try {
                    e.parked.push_back(native);
                    return;
                } catch (const std::bad_alloc&) {
                    break;
                }
            }
        }
    }
    releaseNative(native);
}

bool enter(SocketHandle s, Native* native) {
    Table& t = table();
    std::lock_guard<std::mutex> guard(t.lock);
    auto found = t.entries.find(s);
    if (found == t.entries.end() || found->second.closed) {
        tLastError = kWsaEnotsock;
        return false;
    }
    ++found->second.inFlight;
    *native = found->second.native;
    return true;
}

bool leave(SocketHandle s) {
    Table& t = table();
    std::lock_guard<std::mutex> guard(t.lock);
    auto found = t.entries.find(s);
    if (found == t.entries.end())
        return true;
    Entry& e = found->second;
    if (e.inFlight > 0)
        --e.inFlight;
    if (!e.closed)
        return false;
    if (e.inFlight == 0) {
        releaseAll(e);
        t.entries.erase(found);
    }
    return true;
}

bool close(SocketHandle s) {
    Table& t = table();
    std::lock_guard<std::mutex> guard(t.lock);
    auto found = t.entries.find(s);
    if (found == t.entries.end() || found->second.closed) {
        tLastError = kWsaEnotsock;
        return false;
    }
    Entry& e = found->second;
    e.closed = true;
    if (e.inFlight == 0) {
        releaseAll(e);
        t.entries.erase(found);
    } else {
        e.nativeReleased = wakeNative(e.native);
    }
    return true;
}

bool isValid(SocketHandle s) {
    Table& t = table();
    std::lock_guard<std::mutex> guard(t.lock);
    auto found = t.entries.find(s);
    return found != t.entries.end() && !found->second.closed;
}

void setLastError(uint32_t code) {
    tLastError = code;
}

uint32_t lastError() {
    return tLastError;
}

} // namespace plat::socktab
