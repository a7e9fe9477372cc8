// Win32 communications port. Windows refuses a second open of a COM port by
// itself; Wine does not, so the port is guarded by a named kernel object per
// port name as well, which holds across the processes of one Wine prefix (and
// of one Windows session).
#include "platform/serial_port.h"

#include <windows.h>

#include <cctype>
#include <cstring>
#include <string>

namespace plat {

namespace {

HANDLE h(intptr_t v) {
    return reinterpret_cast<HANDLE>(v);
}

// The port uses INVALID_HANDLE_VALUE for none and the guard uses 0, following what CreateFileA and
// CreateMutexA return on failure.
const intptr_t kNoPort = reinterpret_cast<intptr_t>(INVALID_HANDLE_VALUE);

// "\\.\COM10" and "com10" are the same port.
std::string guardName(const char* name) {
    std::string n = name;
    if (n.rfind("\\\\.\\", 0) == 0)
        n = n.substr(4);
    // A kernel object name may hold no backslash after the "Local\" prefix, hence the replacement
    // below. Upper case makes "com10" and "COM10" meet in one name.
    std::string out = "Local\\tg500-port-";
    for (char c : n)
        out += c == '\\' ? '_' : static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return out;
}

// COM10 and above open only with the device prefix; it does no harm below.
std::string deviceName(const char* name) {
    // A name with a slash of either kind is taken as a full path already; "COM3" becomes
    // "\\.\COM3".
    if (std::strchr(name, '\\') != nullptr || std::strchr(name, '/') != nullptr)
        return name;
    return std::string("\\\\.\\") + name;
}

} // namespace

SerialPort::SerialPort() : handle_(kNoPort), guard_(0) {}

SerialPort::~SerialPort() {
    close();
}

// Must run straight after the failing call, before a CloseHandle can replace the code.
void SerialPort::fail(const char* call) {
    lastError_ = GetLastError();
    lastCall_ = call;
}

// Takes the guard first and the port second; each failure gives back what was taken, so the object
// ends up with both handles or neither.
bool SerialPort::open(const char* name) {
    close();
    if (name == nullptr || name[0] == 0) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        fail("CreateFileA");
        return false;
    }
    // The mutex is never locked: its mere existence marks the port as taken. The system closes the
    // handle when a process dies, so a crash leaves no port blocked.
    HANDLE guard = CreateMutexA(nullptr, FALSE, guardName(name).c_str());
    if (guard == nullptr) {
        fail("CreateMutexA");
        return false;
    }
    // CreateMutexA succeeds for an existing name too, and only the last error tells. The extra
    // handle must be closed, or it would keep the name alive after the real holder has gone.
    if (GetLastError() == ERROR_ALREADY_EXISTS) {
        CloseHandle(guard);
        SetLastError(ERROR_ACCESS_DENIED); // what Windows reports for a port in use
        fail("CreateFileA");
        return false;
    }
    HANDLE port = CreateFileA(deviceName(name).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                              OPEN_EXISTING, 0, nullptr);
    if (port == INVALID_HANDLE_VALUE) {
        fail("CreateFileA");
        CloseHandle(guard);
        return false;
    }
    handle_ = reinterpret_cast<intptr_t>(port);
    guard_ = reinterpret_cast<intptr_t>(guard);
    return true;
}

// Messages show the name as the user gave it.
std::string SerialPort::systemName(const char* name) {
    return name != nullptr ? name : "";
}

bool SerialPort::isOpen() const {
    return handle_ != kNoPort;
}

// The port goes before the guard, so whoever gets the guard next finds the port already released.
void SerialPort::close() {
    if (handle_ != kNoPort) {
        CloseHandle(h(handle_));
        handle_ = kNoPort;
    }
    if (guard_ != 0) {
        CloseHandle(h(guard_));
        guard_ = 0;
    }
}

bool SerialPort::setQueues(uint32_t inBytes, uint32_t outBytes) {
    if (!SetupComm(h(handle_), inBytes, outBytes)) {
        fail("SetupComm");
        return false;
    }
    return true;
}

bool SerialPort::applyLineSettings(uint32_t baudRate, uint8_t stopBits, uint8_t parity) {
    DCB dcb;
    std::memset(&dcb, 0, sizeof dcb);
    dcb.DCBlength = sizeof dcb;
    // Reading the current state first keeps the driver's values for the fields not set below.
    if (!GetCommState(h(handle_), &dcb)) {
        fail("GetCommState");
        return false;
    }
    dcb.BaudRate = baudRate;
    dcb.ByteSize = 8;
    // Parity and stop bits go in unchanged, so callers must pass the Win32 numbers: stopBits 0 is
    // one stop bit and 2 is two.
    dcb.Parity = parity;
    dcb.StopBits = stopBits;
    dcb.fBinary = TRUE;
    dcb.fParity = FALSE;
    dcb.fOutxCtsFlow = FALSE;
    dcb.fOutxDsrFlow = FALSE;
    // With DTR, RTS and all flow control off, nothing holds the sender back; bytes that are not
    // read in time overflow the input queue, which rxOverrun reports.
    dcb.fDtrControl = DTR_CONTROL_DISABLE;
    dcb.fDsrSensitivity = FALSE;
    dcb.fOutX = FALSE;
    dcb.fInX = FALSE;
    dcb.XonLim = 1024;
    dcb.XoffLim = 1024;
    dcb.fErrorChar = FALSE;
    dcb.fNull = FALSE;
    dcb.fRtsControl = RTS_CONTROL_DISABLE;
    // Otherwise a line error would stop all further reads and writes until ClearCommError is
    // called.
    dcb.fAbortOnError = FALSE;
    if (!SetCommState(h(handle_), &dcb)) {
        fail("SetCommState");
        return false;
    }
    return true;
}

bool SerialPort::applyTimeouts() {
    // A read of one byte waits at most 100 * 1 + 1000 = 1100 ms. The first value limits the gap
    // between bytes and so plays no part in one-byte reads. The two zeros give writes no time
    // limit.
    COMMTIMEOUTS t = {100, 100, 1000, 0, 0};
    if (!SetCommTimeouts(h(handle_), &t)) {
        fail("SetCommTimeouts");
        return false;
    }
    return true;
}

ReadResult SerialPort::readByte(uint8_t* out) {
    if (handle_ == kNoPort) {
        SetLastError(ERROR_INVALID_HANDLE);
        fail("ReadFile");
        return ReadResult::Error;
    }
    DWORD got = 0;
    uint8_t byte = 0;
    if (!ReadFile(h(handle_), &byte, 1, &got, nullptr)) {
        fail("ReadFile");
        return ReadResult::Error;
    }
    // A read that succeeds without a byte has run into the timeout; *out is then left untouched.
    if (got == 0)
        return ReadResult::Timeout;
    *out = byte;
    return ReadResult::Byte;
}

bool SerialPort::write(const void* data, size_t count, size_t* written) {
    if (written != nullptr)
        *written = 0;
    if (handle_ == kNoPort) {
        SetLastError(ERROR_INVALID_HANDLE);
        fail("WriteFile");
        return false;
    }
    // One WriteFile only, with no loop: a true result may come with fewer bytes than count, so
    // callers must check *written.
    DWORD n = 0;
    DWORD ask = count > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<DWORD>(count);
    if (!WriteFile(h(handle_), data, ask, &n, nullptr)) {
        fail("WriteFile");
        return false;
    }
    if (written != nullptr)
        *written = n;
    return true;
}

// ClearCommError also resets the flags it returns, so an overrun is reported once. False means
// either no overrun or a failed query; only *ok tells them apart.
bool SerialPort::rxOverrun(bool* ok) {
    DWORD errors = 0;
    COMSTAT stat;
    if (handle_ == kNoPort || !ClearCommError(h(handle_), &errors, &stat)) {
        if (handle_ == kNoPort)
            SetLastError(ERROR_INVALID_HANDLE);
        fail("ClearCommError");
        if (ok != nullptr)
            *ok = false;
        return false;
    }
    if (ok != nullptr)
        *ok = true;
    return (errors & CE_RXOVER) != 0;
}

} // namespace plat
