/*
 * Reads the tests' settings from environment variables and makes the places they write to. An
 * unset variable comes back as empty text, so a test can tell that a port was not provided.
 * Screenshots go to one folder shared by the build tree, while each TempDir owns a folder that
 * lives as long as the object.
 */
#include "tests/support/harness.h"

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "platform/thread.h"

namespace tgtest {

std::string env(const char* name) {
    const char* v = std::getenv(name);
    return v == nullptr ? std::string() : std::string(v);
}

std::string comPortA() {
    return env("TG_COM_A");
}

std::string comPortB() {
    return env("TG_COM_B");
}

std::string comPeerPath() {
    return env("TG_COM_PEER_PATH");
}

std::string screenshotPath(const std::string& name) {
    std::filesystem::path dir = std::filesystem::path(TG_BINARY_DIR) / "screenshots";
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    return (dir / (name + ".png")).string();
}

TempDir::TempDir() {
    static std::atomic<unsigned> serial{0};
    std::error_code ec;
    std::filesystem::path base = std::filesystem::temp_directory_path(ec);
    if (ec)
        base = std::filesystem::path(TG_BINARY_DIR);
    // Unique across parallel test processes and within one process.
    unsigned long long stamp = static_cast<unsigned long long>(
        std::chrono::steady_clock::now().time_since_epoch().count());
    // create_directory gives false for a folder that already exists, so a taken name leads to
    // another try with a new stamp and serial. After 100 failures path_ stays empty.
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::filesystem::path p =
            base / ("tgtest-" + std::to_string(stamp) + "-" + std::to_string(serial++) + "-" +
                    std::to_string(plat::currentThreadId()));
        if (std::filesystem::create_directory(p, ec)) {
            path_ = p.string();
            return;
        }
        stamp += 7919;
    }
}

TempDir::~TempDir() {
    if (!path_.empty()) {
        // The error_code form keeps a file system error from being thrown out of the destructor.
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
}

std::string TempDir::file(const std::string& name) const {
    return (std::filesystem::path(path_) / name).string();
}

} // namespace tgtest
