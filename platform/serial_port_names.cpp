// Port names, the same on every platform (the POSIX backend opens these paths;
// the Win32 one passes names to the system unchanged).
#include <cctype>
#include <cstring>

#include "platform/serial_port.h"

namespace plat {

std::string SerialPort::devicePath(const char* name) {
    if (name == nullptr || name[0] == 0)
        return std::string();
    if (std::strchr(name, '/') != nullptr)
        return name;
    // "COMn" (any case, n from 1) is the n-th serial port.
    if ((name[0] == 'C' || name[0] == 'c') && (name[1] == 'O' || name[1] == 'o') &&
        (name[2] == 'M' || name[2] == 'm') && name[3] != 0) {
        unsigned long n = 0;
        const char* p = name + 3;
        while (std::isdigit(static_cast<unsigned char>(*p)) && n < 100000) {
            n = n * 10 + static_cast<unsigned long>(*p - '0');
            ++p;
        }
        if (*p == 0 && n >= 1 && n < 100000)
            return "/dev/ttyS" + std::to_string(n - 1);
    }
    return std::string("/dev/") + name;
}

} // namespace plat
