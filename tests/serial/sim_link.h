// The simulated gateway for end-to-end tests, in both trees: natively the
// build's tg500sim started on a fresh pseudo-terminal; under Wine the one the
// harness started (TG_WANT_SIM=1) on the COM port it names.
#pragma once
#include <string>
#include <vector>

class SimLink {
public:
    SimLink();
    ~SimLink();
    SimLink(const SimLink&) = delete;
    SimLink& operator=(const SimLink&) = delete;

    // false (with error()) when there is no simulator.
    bool start();
    // The name the transport opens.
    const std::string& portName() const { return portName_; }
    // One control command; true on "ok", *lines gets the data lines.
    bool command(const std::string& line, std::vector<std::string>* lines = nullptr);
    const std::string& error() const { return error_; }

private:
    std::string portName_;
    std::string error_;
    void* impl_ = nullptr;
};
