// COMTP: the gateway's serial port, framed. It opens and configures the port,
// runs one reader thread whose body (run) a derived class supplies, encodes
// payloads into escaped, check-summed frames and decodes what it reads back.
//
// Two forms:
// - shared-port (TGCOM): open/close count the users; the first open sets up
//   the port, creates section and starts the reader thread, the last close
//   waits for that thread and closes the port;
// - thread-owned (the configuration transfer): start/stop; the reader thread
//   itself opens the port, calls run (or portFailed) and closes it again.
//
// Threads: the reader thread owns the port I/O and the in*/out* fields; owner
// threads call open/close/lock/unlock or start/stop. openCount and running are
// changed by the owner without the lock and read by the reader at the top of
// each pass, hence atomic.
#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>

#include "platform/serial_port.h"
#include "platform/sync.h"
#include "platform/thread.h"
#include "serial/frame.h"

class COMTP {
public:
    COMTP() = default;
    virtual ~COMTP();
    COMTP(const COMTP&) = delete;
    COMTP& operator=(const COMTP&) = delete;

    // Body of the reader thread.
    virtual void run() = 0;
    // Thread-owned form: runs on the reader thread instead of run when the port
    // could not be opened and set up.
    virtual void portFailed() = 0;

    // Shared-port form. Virtual so that a test connection can stand in for the
    // port and drive its services pass by pass without a thread.
    virtual bool open();
    virtual void close();
    // Enter/leave section; lock does nothing while openCount is 0, and unlock
    // leaves section exactly when the calling thread holds it through lock.
    void lock();
    void unlock();

    // Thread-owned form.
    bool start(const char* name);
    void stop();

    // Reader thread only. true when a frame ended (good or bad: inStatus),
    // false when a read failed or timed out first (inFailed tells which).
    // Virtual, as sendFrame, so that a test can script the replies of a state
    // machine built on it.
    virtual bool receiveFrame();
    // Encodes the first outLength bytes of outFrame and writes the frame in one
    // piece; true when all of it was written.
    virtual bool sendFrame();
    // A read that fails (port gone, driver error) still takes the read
    // time-out, so that a reader loop on a dead line does not spin.
    bool readByte(uint8_t* out);
    bool writeBytes(const uint8_t* data, size_t count);
    // Queries (and so clears) the driver's error flags; true on input overflow.
    bool rxOverrun();

    static constexpr uint32_t kQueueBytes = 768;
    static constexpr uint32_t kReadTimeoutMs = 1100;
    static constexpr size_t kThreadStack = 8192;

    const char* portName = "COM1"; // not owned
    uint32_t baudRate = 9600;
    uint8_t stopBits = 0; // platform code: 0 = one stop bit
    uint8_t parity = 0;   // platform code: 0 = none

    // Reader thread only.
    uint8_t inEnded = 0;
    uint8_t inFrame[256] = {};
    uint8_t inLength = 0;
    uint8_t inStatus = frame::FRAME_OK;
    // 1 when the last receiveFrame ended on a failed read rather than silence;
    // portError/portCall then say why.
    uint8_t inFailed = 0;
    uint32_t portError = 0;
    const char* portCall = "";
    uint8_t outFrame[256] = {};
    uint8_t outLength = 0;

    plat::SerialPort port;
    plat::ThreadHandle thread;
    plat::CriticalSection section;
    std::atomic<uint32_t> openCount{0}; // shared-port form
    std::atomic<uint8_t> running{0};    // thread-owned form

protected:
    // Reader thread: closes the port and opens and sets it up again by name.
    bool reopenPort();
    // Shared-port form: counts the first open and starts the reader thread,
    // whether or not the port is open; false (count 0 again) when it cannot.
    bool startReader();

private:
    static void sharedEntry(void* self);
    static void ownedEntry(void* self);
    bool setUpPort();
    void waitForThread();

    frame::Decoder decoder_;
    // Which thread holds section through lock, and how deeply.
    std::atomic<uint64_t> lockOwner_{0};
    uint32_t lockDepth_ = 0;
};
