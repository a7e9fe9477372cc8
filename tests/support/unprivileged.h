// Running a check as a user that the file system's read-only marks bind.
//
// On POSIX the tests usually run as root, which may write a file of mode 0444:
// runUnprivileged runs fn in a forked child that first drops to uid/gid 65534
// (when it is root), and gives fn's result (0..255), or -1 when the child
// could not be made. The child sees only what "others" may see: give the
// test's directory o+rx (o+rwx to create files). On Win32 the read-only
// attribute binds every user, and fn runs in the calling process.
//
// fn must not use gtest assertions (they would not reach the parent on
// POSIX): return a non-zero code for each failed expectation instead.
#pragma once
#include <functional>
#include <string>

namespace tgtest {

int runUnprivileged(const std::function<int()>& fn);

// Sets or clears the read-only mark (mode 0444 / the attribute) of a file.
bool setReadOnly(const std::string& path, bool readOnly);
// Whether the read-only mark of path (set) keeps the code that runUnprivileged
// runs from writing it. POSIX: always (the child is not root). Win32: probed;
// Wine run as root ignores the attribute.
bool readOnlyBinds(const std::string& path);
// Lets the unprivileged child into a directory: o+rx, or o+rwx with writable.
bool openDirectoryToOthers(const std::string& path, bool writable);

} // namespace tgtest
