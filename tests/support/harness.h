// What the test harness hands a test through its environment, and small
// per-test resources.
//
// Under Wine, tools/wine-run links COM ports to pseudo-terminals when a test
// asks with TG_WANT_COM=N (ctest ENVIRONMENT, see tg_add_test):
//   TG_COM_A          the first port ("COM5".."COM9")
//   TG_COM_B          with N=2: the port linked back to back with TG_COM_A
//   TG_COM_PEER_PATH  with N=1: the pty path of the far end, for native helpers
// With TG_WANT_SIM=1 tools/with-sim runs the simulator on TG_SIM_COM.
#pragma once
#include <string>

namespace tgtest {

// The variable's value, or an empty string when it is unset.
std::string env(const char* name);
std::string comPortA();
std::string comPortB();
std::string comPeerPath();

// TG_BINARY_DIR/screenshots/NAME.png (the folder is created).
std::string screenshotPath(const std::string& name);

// Windows test executables: a crash ends the process at once with a non-zero
// code instead of waiting in a crash dialog. Nothing to do elsewhere. Call it
// first in main, or from a static initialiser of the test:
//   static const bool crashGuard = tgtest::installCrashGuard();
bool installCrashGuard();

// A fresh directory for one test, removed with everything in it on destruction.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& path() const { return path_; }
    // path()/name
    std::string file(const std::string& name) const;

private:
    std::string path_;
};

} // namespace tgtest
