// The service manager's end of the notify protocol, for the tests of the
// daemons: a Unix datagram socket (abstract name) whose address goes into the
// daemon's NOTIFY_SOCKET, and the messages read from it with their sender.
//
// And a daemon started for such a test: its environment set, stdout a pipe
// that the test reads only when it wants (unread, it fills and the daemon's
// next log write blocks), stderr in a file.
#pragma once
#include <cstdint>
#include <string>
#include <sys/types.h>
#include <vector>

namespace tgtest {

struct NotifyMessage {
    std::string text; // the fields, one "NAME=value" a line
    pid_t sender = -1;
    uint64_t atMs = 0; // plat::monotonicMs() when read

    // The value of a field, or false when the message has none.
    bool field(const std::string& name, std::string* value = nullptr) const;
};

class NotifySocket {
public:
    NotifySocket();
    ~NotifySocket();
    NotifySocket(const NotifySocket&) = delete;
    NotifySocket& operator=(const NotifySocket&) = delete;

    bool ok() const { return fd_ >= 0; }
    // "@name": NOTIFY_SOCKET's value for the daemon.
    const std::string& address() const { return address_; }
    // The next message; false after timeoutMs without one.
    bool next(NotifyMessage* message, int timeoutMs);
    // Messages until one has field name (with value, when value is not
    // empty), kept in seen; false after timeoutMs.
    bool waitFor(const std::string& name, const std::string& value, int timeoutMs,
                 std::vector<NotifyMessage>* seen);
    // Everything read so far (waitFor and next keep them here too).
    const std::vector<NotifyMessage>& all() const { return all_; }

private:
    int fd_ = -1;
    std::string address_;
    std::vector<NotifyMessage> all_;
};

class DaemonProcess {
public:
    DaemonProcess() = default;
    ~DaemonProcess();
    DaemonProcess(const DaemonProcess&) = delete;
    DaemonProcess& operator=(const DaemonProcess&) = delete;

    // Starts argv in workDir with env ("NAME=value") added to the test's own
    // environment. pipeBytes (when not 0) sets the size of the stdout pipe.
    bool start(const std::vector<std::string>& argv, const std::string& workDir,
               const std::vector<std::string>& env, int pipeBytes = 0);
    pid_t pid() const { return pid_; }
    // Reads what stdout holds now, without waiting; appended to out().
    void readOut();
    // Reads stdout until text appears in it (true) or timeoutMs passed.
    bool waitForOut(const std::string& text, int timeoutMs);
    const std::string& out() const { return out_; }
    std::string err() const;
    // Exit status (0..255), 128+N after signal N, -1 on time-out; stdout is
    // read meanwhile, so a daemon blocked on it can end.
    int wait(int timeoutMs);

private:
    pid_t pid_ = -1;
    int outFd_ = -1;
    std::string out_;
    std::string errPath_;
    bool reaped_ = false;
};

} // namespace tgtest
