// Internal to the platform layer: the table behind SocketHandle, shared by the
// POSIX and Win32 socket backends.
//
// Every handle value is issued once (a slot and that slot's generation). A
// call that uses a socket enters the table first (the slot counts it as in
// flight) and leaves after the system call returns. Closing marks the slot
// closed, so no new call can enter, and wakes the calls in flight; the native
// socket is released when the last of them has left. Entering, leaving and
// checking a handle are lock-free on the handle's own slot; adding, closing
// and releasing share one mutex that is never held across a blocking system
// call.
#pragma once
#include <cstdint>

#include "platform/socket.h"

namespace plat::socktab {

using Native = intptr_t;

// Implemented by each backend.
// Wakes the calls blocked on a socket that is being closed. Returns true when
// it released the native socket itself (Win32: only closing wakes a blocked
// recv there), false when it is still to be released by releaseNative.
bool wakeNative(Native native);
void releaseNative(Native native);
// getpeername (peer) or getsockname of an IPv4 socket into *out; sets the
// last error and returns false on failure.
bool queryName(Native native, SockAddr16* out, bool peer);

// Adds a new native socket; kInvalidSocket when no entry could be made (the
// caller then still owns the native socket).
SocketHandle add(Native native);
// True when native is the value of a socket already released under calls
// still in flight (Win32 reuses values at once). Such a value must not be
// handed out; park() keeps it open and out of use until those calls leave.
bool heldByClosed(Native native);
void park(Native native);
// Enters a call on s: false when s is unknown or closed.
bool enter(SocketHandle s, Native* native);
// Leaves a call; true when s was closed while the call was in flight.
bool leave(SocketHandle s);
bool close(SocketHandle s);
bool isValid(SocketHandle s);

void setLastError(uint32_t code);
uint32_t lastError();

// Windows Sockets numbers the backends report themselves.
constexpr uint32_t kWsaEintr = 10004;
constexpr uint32_t kWsaEfault = 10014;
constexpr uint32_t kWsaEinval = 10022;
constexpr uint32_t kWsaEnotsock = 10038;
constexpr uint32_t kWsaNotInitialised = 10093;

// A call that returned after its socket was closed under it fails as an
// interrupted blocking call in both builds (Wine itself reports 995 or 10022).
inline bool failClosed() {
    setLastError(kWsaEintr);
    return false;
}

// Enters on construction, leaves on destruction.
class Call {
public:
    explicit Call(SocketHandle s) : s_(s) { entered_ = enter(s, &native_); }
    ~Call() {
        if (entered_)
            leave(s_);
    }
    Call(const Call&) = delete;
    Call& operator=(const Call&) = delete;

    bool entered() const { return entered_; }
    Native native() const { return native_; }
    // True when the socket was closed while this call ran (the call then fails
    // whatever the system returned).
    bool closedMeanwhile() const { return entered_ && !isValid(s_); }

private:
    SocketHandle s_;
    Native native_ = 0;
    bool entered_ = false;
};

} // namespace plat::socktab
