// The parts of the file layer that are the same on every system.
#include <atomic>
#include <chrono>
#include <random>

#include "platform/file.h"

namespace plat {

namespace {
std::atomic<FileSeam*> tSeam{nullptr};
} // namespace

void setFileSeam(FileSeam* seam) {
    tSeam.store(seam);
}

FileSeam* fileSeam() {
    return tSeam.load(std::memory_order_relaxed);
}

// Letters for temporary names: the random device where there is one, mixed
// with the clock and a counter so two calls never repeat.
std::string tempSuffix() {
    static std::atomic<uint64_t> counter{0};
    uint64_t bits =
        static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
    bits ^= ++counter * 0x9E3779B97F4A7C15ull;
    std::random_device device;
    bits ^= (static_cast<uint64_t>(device()) << 32) ^ device();
    static const char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    std::string out = ".~";
    for (int i = 0; i < 10; ++i) {
        out += kLetters[bits % 36];
        bits /= 36;
        if (bits == 0)
            bits = (static_cast<uint64_t>(device()) << 32) ^ device();
    }
    return out;
}

bool writeFileReplacing(const char* path, const void* data, size_t size, uint32_t* error,
                        const char** call) {
    File temp;
    std::string tempPath;
    uint32_t code = 0;
    const char* what = "open";
    bool ok = createTempBeside(path, &temp, &tempPath, &code);
    if (ok) {
        size_t written = 0;
        ok = temp.write(data, size, &written) && written == size && temp.flush();
        if (!ok) {
            code = temp.lastError();
            what = temp.lastCall();
        }
        temp.close();
        if (ok && !replaceFile(tempPath.c_str(), path, &code)) {
            ok = false;
            what = "rename";
        }
        if (!ok)
            removeFile(tempPath.c_str());
    }
    if (!ok) {
        if (error != nullptr)
            *error = code;
        if (call != nullptr)
            *call = what;
    }
    return ok;
}

} // namespace plat
