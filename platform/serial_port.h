// Serial port: the only code that knows how a COM port is reached.
// One object holds one open port exclusively. Not thread-safe by itself: the
// transport reads on its reader thread and writes from the same thread, while
// open/close happen on the owner's thread when no reader runs.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

namespace plat {

enum class ReadResult { Byte, Timeout, Error };

class SerialPort {
public:
    SerialPort();
    ~SerialPort();
    SerialPort(const SerialPort&) = delete;
    SerialPort& operator=(const SerialPort&) = delete;

    // Opens an existing device for reading and writing, exclusively: a second
    // open of the same port (from this or another process of the suite) fails
    // until the first is closed. POSIX names: "COMn" -> /dev/ttyS(n-1), a name
    // with '/' is a path, another bare name is /dev/NAME.
    bool open(const char* name);
    bool isOpen() const;
    void close();

    // Driver queue sizes; a no-op where the platform has no such thing.
    bool setQueues(uint32_t inBytes, uint32_t outBytes);
    // baud, 8 data bits, parity code (0 none), stop-bit code (0 = one), raw/binary,
    // no flow control of any kind, DTR and RTS held off.
    bool applyLineSettings(uint32_t baudRate, uint8_t stopBits, uint8_t parity);
    // Interval 100 ms, total 100 ms per byte + 1000 ms, no write time-outs:
    // a one-byte read on an idle line returns Timeout after about 1.1 s.
    bool applyTimeouts();

    ReadResult readByte(uint8_t* out);
    // One platform write; *written gets what it took (may be short).
    bool write(const void* data, size_t count, size_t* written);
    // Queries and clears the driver's error flags; true when input overflowed.
    // *ok is false when the query itself failed.
    bool rxOverrun(bool* ok);

    // OS error code and the call that failed, right after a failure.
    uint32_t lastError() const { return lastError_; }
    const char* lastCall() const { return lastCall_; }

    // Maps a port name to the device path the POSIX backend opens (exposed for tests).
    static std::string devicePath(const char* name);
    // What this platform's open actually opens for name (for messages).
    static std::string systemName(const char* name);

private:
    void fail(const char* call);
    intptr_t handle_;
    // Win32: named object that makes the port exclusive under Wine too.
    // POSIX: the port's read time-out and last overrun counts.
    intptr_t guard_;
    uint32_t lastError_ = 0;
    const char* lastCall_ = "";
};

} // namespace plat
