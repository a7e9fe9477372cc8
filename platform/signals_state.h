// The request flags and the wake-up of signals.h, shared by the two ways the
// requests arrive (platform/posix: a thread taking signals; platform/win32:
// the console control handler). Platform layer only.
#pragma once

namespace plat::signals {

// The first stop request's kind.
constexpr int kStop = 1;
constexpr int kInterrupt = 2;

// Records a stop request (the first one's kind stays) and wakes the loop.
void requestStop(int kind);
// Records a reload request and wakes the loop.
void requestReload();

} // namespace plat::signals
