// TRAN: the configuration transfer with the gateway, on the thread-owned form
// of COMTP. One worker thread opens the port, writes or reads the record block
// by block, polls the signal strength while the signal display is on, and
// closes the port when nothing is left to do.
//
// Threads:
// - the owner (the user-interface thread of the window program, the main
//   thread of tgcfg) calls beginTransfer, endTransfer, setSignalDisplay and
//   syncThread, and handles the WM_TRANSFER notifications;
// - the worker thread runs run() (or portFailed()) and touches only
//   transferImage, identReceived, signalValue and the COMTP in*/out* fields.
// busy, writing, signalMode (and COMTP's running) are single bytes written by
// the owner without a lock and read by the worker before every attempt, hence
// atomic with release/acquire. transferImage and identReceived are written by
// the owner only in beginTransfer (before busy is set) and read by it only in
// endTransfer(true) after TN_DONE. The worker works on its own copy and
// publishes the result (and the identification) under a small lock, and only
// while the request it runs is still the current one, so a Stop followed at
// once by a new Write or Read never mixes the two.
#pragma once
#include <atomic>
#include <cstdint>

#include "config/cfgrec.h"
#include "platform/message.h"
#include "serial/comtp.h"

// Posted to the owner window: wParam the code, lParam the value.
constexpr uint32_t WM_TRANSFER = 0x401; // WM_USER + 1

enum TransferNote : uint32_t {
    TN_DONE = 0, // the last block was accepted; busy already cleared
    // The port cannot be opened or set up (value 0), or it went away during
    // the work (value 1: a read failed, as on a pulled cable); posted once,
    // and the worker ends.
    TN_PORT_FAILED = 1,
    TN_FINISHED = 3, // the thread found nothing more to do and ended
    TN_PROGRESS = 4, // bytes transferred so far: 128, 256, ..., 1792, 1914
    TN_SIGNAL = 5,   // the strength, or 0 when the reply did not count
    // Only with maxAttempts set: one request got no counting reply that many
    // times; value = its command code. The transfer (or the polling) was
    // abandoned: busy (or signalMode) is cleared.
    TN_GAVE_UP = 6,
};

// Requests (first payload byte) and the reply prefix.
enum TransferCommand : uint8_t {
    CMD_READ_BLOCK = 0x20,
    CMD_WRITE_BLOCK = 0x21,
    CMD_SIGNAL = 0x25,
    CMD_IDENTIFY = 0x30,
};
constexpr uint8_t TRAN_ACK = 0xA0;
constexpr size_t TRAN_BLOCK = 128;

// What the owner's windows do around a transfer. The window program's frame
// implements it; a null view (tgcfg, tests) does nothing.
class TRANVIEW {
public:
    virtual ~TRANVIEW() = default;
    // The shown page, if any, stores its controls into the record.
    virtual void storePage() = 0;
    // The shown page, if any, reloads its controls (change notifications on).
    virtual void reloadPage() = 0;
    // Pointer, menu, toolbar and status bar part 1 after begin/endTransfer;
    // progress restarts at 1 pixel while busy.
    virtual void transferStateChanged(bool busy) = 0;
    // Status bar part 1 and the menu check mark after setSignalDisplay.
    virtual void signalDisplayChanged(bool on) = 0;
};

// The transfer's states as the owner sees them.
enum class TransferState { Idle, Signal, Transfer, TransferWithSignal };

class TRAN : public COMTP {
public:
    // record, ident and settings are the program-wide objects; the owner
    // window receives WM_TRANSFER.
    TRAN(CFGREC* record, IDENTREC* ident, APPSTATE* settings, plat::WindowHandle owner,
         TRANVIEW* view = nullptr);
    ~TRAN() override;

    // The worker thread's body.
    void run() override;
    // Called by the port when the line fails: posts TN_PORT_FAILED once.
    void portFailed() override;

    // Transfer control (owner thread).
    void beginTransfer(bool write);
    void endTransfer(bool apply);
    void setSignalDisplay(bool on);
    // Runs the thread exactly while busy or signalMode is set; true when it runs.
    bool syncThread();
    TransferState state() const;

    std::atomic<uint8_t> busy{0};
    std::atomic<uint8_t> writing{0};
    std::atomic<uint8_t> signalMode{0};
    std::atomic<int32_t> signalValue{0};

    // 0: every request is repeated until a reply counts (the window program).
    // N: a request given up after N attempts without a counting reply
    // (TN_GAVE_UP). Set by the owner while the thread does not run.
    uint32_t maxAttempts = 0;
    // When set, the port to open instead of APPSTATE's portName (tgcfg takes
    // any device path, longer than the settings block holds). Not owned.
    const char* portOverride = nullptr;

    CFGREC transferImage{};
    IDENTREC identReceived{};

    // The port's OS error code and call when the worker could not open it
    // (valid after TN_PORT_FAILED).
    std::atomic<uint32_t> portError{0};
    const char* portCall = "";

protected:
    // The pause after each signal reply; tests replace it.
    virtual void pause(uint32_t ms);
    // Posts one notification; false when the post failed.
    bool post(uint32_t code, int32_t value);

private:
    bool stillRunning() const;
    // One strength poll; false when running fell to 0.
    bool pollSignal();
    // The whole write or read; true when it completed, false when it was
    // abandoned (busy cleared, or given up) or running fell to 0 (*quit).
    bool writeAll(bool* quit);
    bool readAll(bool* quit);
    // One exchange: request in outFrame, true when the reply counts.
    // exact: the reply must have exactly length bytes, else at least length.
    // A read that failed (not a silent one) marks the line lost.
    bool exchange(uint8_t command, size_t length, bool exact);
    // The request goes out and its reply is awaited even when the write
    // failed: a dead line then shows in the read, and a failing write never
    // makes a tight loop. True when a frame came after a whole write.
    bool sendAndReceive();
    // Worker: takes the port's reason and posts TN_PORT_FAILED with 1.
    void reportLostLine();
    // Before every attempt: false to stop trying (*quit when running is 0).
    bool mayAttempt(bool* quit);
    // After an attempt that did not count; false when the request is given up.
    bool failedAttempt(uint8_t command, uint32_t* attempts);
    void takeIdentification();
    void postUntilDone(uint32_t code, int32_t value);

    CFGREC* record_;
    IDENTREC* ident_;
    APPSTATE* settings_;
    plat::WindowHandle owner_;
    TRANVIEW* view_;
    char portText_[sizeof(APPSTATE::portName) + 1] = {};
    uint32_t signalAttempts_ = 0; // worker thread: polls in a row that did not count
    bool lineLost_ = false;       // worker thread: a read failed; the work ends
    // Set by the worker when it ends for want of work.
    std::atomic<uint8_t> idleEnd_{0};
    // transferImage and identReceived are copied in and out under imageLock_;
    // generation_ counts the owner's requests and withdrawals, so the worker
    // can tell that the transfer it runs is no longer the one asked for.
    plat::CriticalSection imageLock_;
    std::atomic<uint32_t> generation_{0};
    uint32_t workGeneration_ = 0; // worker thread
    CFGREC work_{};               // worker thread: the image of the running transfer
};
