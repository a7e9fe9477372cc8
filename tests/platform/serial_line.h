// The far end of a real serial line for the port tests: natively the master of
// a pseudo-terminal (the port under test opens the slave), under Wine the
// second COM port of the pair the harness links (TG_WANT_COM=2).
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace tgtest {

class SerialLine {
public:
    SerialLine();
    ~SerialLine();
    SerialLine(const SerialLine&) = delete;
    SerialLine& operator=(const SerialLine&) = delete;

    bool open(std::string* error);
    // The name plat::SerialPort::open takes for the near end.
    const std::string& portName() const { return portName_; }
    bool write(const std::vector<uint8_t>& bytes);
    // Until count bytes arrived or the line was silent for about idleMs.
    std::vector<uint8_t> read(size_t count, int idleMs);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
    std::string portName_;
};

} // namespace tgtest
