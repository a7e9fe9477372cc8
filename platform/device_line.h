// What a simulated device needs of the system, for the gateway simulator: the
// device's end of a serial line (the master of a new pseudo-terminal whose
// slave a PC program opens as its port, or a serial device), a control
// listener on loopback and its connections, standard input, and one wait over
// all of them that SIGINT, SIGTERM and SIGHUP end. Everything here never
// blocks except Waiter::wait.
//
// POSIX only (platform/posix/device_line.cpp): the simulator is a native
// program, and the device's end of a line needs what no PC port has (the
// pty master and its hang-up while no PC holds the slave). A PC's port is
// serial_port.h.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace plat {

class DeviceLine {
public:
    DeviceLine() = default;
    ~DeviceLine(); // closes; removes the link made by openPty
    DeviceLine(const DeviceLine&) = delete;
    DeviceLine& operator=(const DeviceLine&) = delete;

    // A new pseudo-terminal, its slave set raw at 9600 8N1 before anyone
    // opens it; link (if not empty) becomes a symbolic link to the slave (an
    // existing symbolic link there is replaced, any other file is refused).
    bool openPty(const std::string& link, std::string* slavePath, std::string* error);
    // A real serial line instead, raw 9600 8N1, no flow control.
    bool openDevice(const std::string& path, std::string* error);
    bool isOpen() const { return fd_ >= 0; }
    bool isPty() const { return isPty_; }
    // Whether a PC holds the slave of the pty (a device: always).
    bool peerAttached() const;
    // Bytes waiting now, at most size; 0 when none (also when the PC went).
    size_t read(uint8_t* buffer, size_t size);
    // Bytes the line took now, 0 when it takes none (the PC does not read).
    size_t write(const uint8_t* data, size_t size);
    // Drops what waits in both directions.
    void discard();

private:
    friend class Waiter;
    int fd_ = -1;
    bool isPty_ = false;
    std::string link_;
};

// One connection of the control listener.
class ControlConnection {
public:
    enum class Io { Done, WouldBlock, Ended, Failed };

    explicit ControlConnection(int fd = -1) : fd_(fd) {}
    ~ControlConnection();
    ControlConnection(ControlConnection&& other) noexcept;
    ControlConnection& operator=(ControlConnection&& other) noexcept;
    ControlConnection(const ControlConnection&) = delete;
    ControlConnection& operator=(const ControlConnection&) = delete;

    bool isOpen() const { return fd_ >= 0; }
    // Done with *got > 0 bytes; Ended when the peer shut its side.
    Io receive(char* buffer, size_t size, size_t* got);
    // Done with *sent > 0 bytes.
    Io send(const char* data, size_t size, size_t* sent);
    void close();

private:
    friend class Waiter;
    int fd_;
};

class ControlListener {
public:
    ControlListener() = default;
    ~ControlListener();
    ControlListener(const ControlListener&) = delete;
    ControlListener& operator=(const ControlListener&) = delete;

    // TCP on 127.0.0.1; port 0 lets the system choose, *actual is the port.
    bool listen(uint16_t port, uint16_t* actual, std::string* error);
    bool isOpen() const { return fd_ >= 0; }
    // A connection waiting to be taken, or one that is not open (none waits).
    ControlConnection accept();

private:
    friend class Waiter;
    int fd_ = -1;
};

// Standard input without blocking the loop: false at its end (or a failure);
// true with *got bytes (possibly 0 when nothing was there after all).
bool readStandardInput(char* buffer, size_t size, size_t* got);

// One wait over the things above. Slots are added anew before every wait.
// The stop signals are the process's: one Waiter at a time takes them, from
// its construction to its destruction (then they are back to the default).
class Waiter {
public:
    Waiter();
    ~Waiter();
    Waiter(const Waiter&) = delete;
    Waiter& operator=(const Waiter&) = delete;

    // False when the signal set-up failed.
    bool ready() const { return ready_; }
    void clear();
    size_t add(const DeviceLine& line, bool write);
    size_t add(const ControlListener& listener);
    size_t add(const ControlConnection& connection, bool read, bool write);
    size_t addStandardInput();
    // Waits at most timeoutMs (negative: without limit) for a slot to become
    // ready or a stop signal; false on a failure of the wait itself.
    bool wait(int timeoutMs);
    // After wait: input (or its end, or an error) waits in the slot.
    bool readable(size_t slot) const;
    bool writable(size_t slot) const;
    // SIGINT, SIGTERM or SIGHUP has come (it stays set).
    bool stopRequested() const;
    // Waits at most timeoutMs until the connection takes output.
    static void waitWritable(const ControlConnection& connection, int timeoutMs);

private:
    struct Slot {
        int fd;
        bool read, write;
        bool readable, writable;
    };
    size_t push(int fd, bool read, bool write);
    bool ready_ = false;
    std::vector<Slot> slots_;
};

} // namespace plat
