/*
 * Runs the check directly in the calling process, uses the read-only attribute as the mark, and
 * finds out by a trial open whether that attribute is enforced.
 */
#include "tests/support/unprivileged.h"

#include <windows.h>

namespace tgtest {

int runUnprivileged(const std::function<int()>& fn) {
    // Cut to 0..255 like an exit status, so 256 gives 0.
    return fn() & 0xFF;
}

bool setReadOnly(const std::string& path, bool readOnly) {
    const DWORD attributes = GetFileAttributesA(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES)
        return false;
    // The file's other attributes are kept.
    const DWORD wanted = readOnly ? (attributes | FILE_ATTRIBUTE_READONLY)
                                  : (attributes & ~DWORD(FILE_ATTRIBUTE_READONLY));
    return SetFileAttributesA(path.c_str(), wanted) != 0;
}

bool readOnlyBinds(const std::string& path) {
    // OPEN_EXISTING leaves the contents alone, so the trial changes nothing.
    const HANDLE h = CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                 nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return true;
    CloseHandle(h);
    return false;
}

bool openDirectoryToOthers(const std::string&, bool) {
    return true;
}

} // namespace tgtest
