// A pseudo-terminal pair for serial tests: the code under test opens
// slavePath() as its port, the test plays the far end on the master.
// The helper keeps its own descriptor on the slave as well, so the line stays
// up while the code under test closes and reopens the port, and so the slave's
// settings can be read back (termios is shared by both ends).
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace tgtest {

class PtyPair {
public:
    PtyPair() = default;
    ~PtyPair();
    PtyPair(const PtyPair&) = delete;
    PtyPair& operator=(const PtyPair&) = delete;

    // Opens a raw pair; false with error() on failure.
    bool open();
    int masterFd() const { return master_; }
    int slaveFd() const { return slave_; }
    const std::string& slavePath() const { return path_; }
    const std::string& error() const { return error_; }

    // Writes all bytes to the master.
    bool write(const void* data, size_t count);
    bool write(const std::vector<uint8_t>& bytes) { return write(bytes.data(), bytes.size()); }
    // Reads from the master until count bytes came or the line was silent for
    // idleMs.
    std::vector<uint8_t> read(size_t count, int idleMs);
    void closeMaster();
    void closeSlave();

private:
    int master_ = -1;
    int slave_ = -1;
    std::string path_;
    std::string error_;
};

} // namespace tgtest
