// The simulated TG 500: what the gateway does with each frame from the PC,
// its received-SMS reports, its configuration record and identification.
//
// Single-threaded and clock-free: the caller feeds line bytes and the time,
// calls tick() when time passed, and takes the bytes to send from tx().
// Replies are answers to good frames only; a garbled or unknown frame, or a
// command whose fields do not fit, gets no answer (the PC repeats), and is
// logged with the reason.
#pragma once
#include "serial/frame.h"
#include "sim/faults.h"
#include "sim/transmitter.h"

#include <array>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <string>
#include <utility>
#include <vector>

namespace sim {

constexpr size_t kConfigSize = 1914;
constexpr size_t kMaxRecords = 10000; // frame and SMS records kept for the control interface

// A frame the gateway received.
struct FrameRecord {
    uint64_t atMs;
    frame::FrameStatus status;
    std::vector<uint8_t> payload; // good frames
    std::vector<uint8_t> wire;    // the bytes from the start byte to the end (or bad byte)
    std::string note;             // what the gateway made of it
};

// An SMS the PC handed over with 0x22.
struct TakenSms {
    uint64_t atMs;
    std::string recipient; // bytes as received (code page 1250)
    std::string text;
};

// A received-SMS report waiting for the PC's 0xA0 0x23.
struct Report {
    std::vector<uint8_t> payload; // 0x23, time stamp, sender, 0, text, 0
    uint32_t sends = 0;
    uint64_t nextAtMs = 0;
};

struct Identification {
    uint8_t deviceCode = 0x50;
    uint8_t swMajor = 1;
    uint8_t swMinor = 0;
    std::string deviceType = "TG 500 GSM";
};

// Writes a time-stamped line per frame to a file (stderr, a --log file).
class FrameLog {
public:
    explicit FrameLog(FILE* out = nullptr) : out_(out) {}
    void setOutput(FILE* out) { out_ = out; }
    void write(uint64_t atMs, const char* direction, const std::string& status,
               const uint8_t* bytes, size_t length, const std::string& note);

private:
    FILE* out_;
};

class Gateway {
public:
    explicit Gateway(FrameLog* log = nullptr);

    // Bytes that arrived on the line.
    void receive(const uint8_t* data, size_t length, uint64_t nowMs);
    // Sends reports that are due.
    void tick(uint64_t nowMs);
    // Earliest time tick() or the transmitter needs to run (kNever: nothing).
    uint64_t nextDueMs() const;
    Transmitter& tx() { return tx_; }
    // The line lost or regained its far end (pty slave closed or opened).
    // Reports then start over shortly after a new peer has set up its port.
    void peerChanged(bool attached, uint64_t nowMs);

    // Control.
    // Queues a received-SMS report; false when sender and text do not fit a frame.
    bool injectSms(const uint8_t stamp[6], const std::string& sender, const std::string& text,
                   uint64_t nowMs);
    // Replies wait until the frame they answer would have taken to arrive at
    // the line rate, counted from its first byte (off by default).
    void setRxPacing(bool on) { rxPacing_ = on; }
    void setSignal(uint8_t v) { signal_ = v; }
    uint8_t signal() const { return signal_; }
    // Statuses answered to 0x24, in order, the last repeating. perSms: start
    // over at every SMS taken; else the sequence runs across SMS and resends.
    void setStatusSequence(std::vector<uint8_t> statuses, bool perSms);
    const std::vector<uint8_t>& statusSequence() const { return statuses_; }
    bool statusPerSms() const { return statusPerSms_; }
    void setReportTiming(uint32_t repeatMs, uint32_t gapMs);
    uint32_t reportRepeatMs() const { return repeatMs_; }
    uint32_t reportGapMs() const { return gapMs_; }
    Faults& faults() { return faults_; }
    Identification& identification() { return ident_; }
    std::array<uint8_t, kConfigSize>& config() { return config_; }
    void resetConfig();

    const std::deque<FrameRecord>& framesReceived() const { return frames_; }
    const std::deque<TakenSms>& smsTaken() const { return taken_; }
    const std::deque<Report>& outbox() const { return outbox_; }
    uint64_t acknowledged() const { return acknowledged_; }
    void clearRecords();
    void clearOutbox();

private:
    void handleFrame(uint64_t nowMs);
    std::string dispatch(const uint8_t* p, size_t n, uint64_t nowMs);
    void reply(const std::vector<uint8_t>& payload, uint64_t nowMs);
    void transmit(const std::vector<uint8_t>& payload, bool isReply, uint64_t nowMs);

    FrameLog* log_;
    // Replies are logged after the frame that caused them.
    bool holdTxLog_ = false;
    std::vector<std::pair<std::vector<uint8_t>, std::string>> heldTxLog_;
    frame::Decoder decoder_;
    std::vector<uint8_t> wire_; // raw bytes of the frame being received
    bool inFrame_ = false;
    bool rxPacing_ = false;
    uint64_t frameStartMs_ = 0; // first byte of the frame being received
    uint32_t rxPaceMs_ = 0;     // extra delay of the replies to the current frame
    Transmitter tx_;
    Faults faults_;

    uint8_t signal_ = 20;
    std::vector<uint8_t> statuses_{3};
    bool statusPerSms_ = false;
    size_t statusIndex_ = 0;
    uint32_t repeatMs_ = 3000;
    uint32_t gapMs_ = 200;
    bool peerAttached_ = true;
    Identification ident_;
    std::array<uint8_t, kConfigSize> config_{};

    std::deque<FrameRecord> frames_;
    std::deque<TakenSms> taken_;
    std::deque<Report> outbox_;
    uint64_t acknowledged_ = 0;
};

} // namespace sim
