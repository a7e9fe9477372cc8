// The far end of a real serial line, for the transport's own tests.
// Natively a pseudo-terminal (the transport opens the slave); under Wine the
// second COM port of the pair the harness links (TG_WANT_COM=2).
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

class PortPeer {
public:
    PortPeer();
    ~PortPeer();
    PortPeer(const PortPeer&) = delete;
    PortPeer& operator=(const PortPeer&) = delete;

    // false when the platform (or the harness) gives no line.
    bool open();
    // The name the transport opens.
    const std::string& portName() const { return portName_; }
    bool write(const std::vector<uint8_t>& bytes);
    // Reads until count bytes arrived or the line stayed silent for idleMs.
    std::vector<uint8_t> read(size_t count, int idleMs);

private:
    std::string portName_;
    void* impl_ = nullptr;
};
