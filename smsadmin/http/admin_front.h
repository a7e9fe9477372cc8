// The front-end's bridge to the administrator core: the API's operations on
// SMSADM's stores (the same queue, read, delete and mark the windows use),
// and the core's notifications turned into events, hook runs and counters.
// It keeps nothing of the messages: every answer is read from the store.
//
// Threads: handle() runs on HTTP workers, notify() on the program's main
// thread (the notification queue). Store access is under SMSADM's store lock,
// which the transfer thread shares; a check and the change it guards (a
// delete by index and id) are one step under it. receivedSeen_ is under the
// store lock too; the counters are atomic.
#pragma once
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "smsadmin/http/api_request.h"
#include "smsadmin/http/event_hub.h"
#include "smsadmin/http/hooks.h"

class SMSADM;

namespace smshttp {

struct LinkInfo {
    std::string link = "none"; // "direct", "network" or "none"
    std::string target;        // the port, or host:port (UTF-8)
};

struct HookCommands {
    std::string onReceive;
    std::string onSent;
};

struct Answer {
    int status = 200;
    std::string body;
    std::string contentType = "application/json";
};

class AdminFront {
public:
    AdminFront(SMSADM& adm, LinkInfo link, EventHub& hub, HookRunner* hooks, HookCommands cmds);

    // Status, List, Queue, Delete, MarkRead and Metrics.
    Answer handle(const ParsedRequest& r);
    // The status as /api/status gives it. Kept between changes: every change
    // of the store or the link comes with a notification or an API call,
    // each of which drops the kept answer (so it lags a change by no more
    // than the notification's way to the main thread).
    std::string statusJson();
    // A transfer notification (SMS_NOTIFY_MESSAGE's code and value).
    void notify(uint32_t code, intptr_t value);
    // Counts an HTTP answer for /metrics.
    void countHttp(int status);

private:
    Answer list(const ParsedRequest& r);
    Answer queue(const ParsedRequest& r);
    Answer change(const ParsedRequest& r);
    std::string metrics();
    void announceReceived();
    void finished(uint32_t index, bool sendingOnly);
    bool storeOpen() const;
    std::string readStatus();
    void statusChanged();

    SMSADM& adm_;
    LinkInfo link_;
    EventHub& hub_;
    HookRunner* hooks_;
    HookCommands cmds_;
    uint32_t receivedSeen_ = 0; // received records already announced
    bool seenSet_ = false;
    std::atomic<uint64_t> sentTotal_{0}, failedTotal_{0}, receivedTotal_{0};
    std::atomic<uint64_t> httpByClass_[6] = {};
    std::mutex statusM_; // guards the three below
    uint64_t statusGen_ = 1;
    uint64_t keptGen_ = 0;
    std::shared_ptr<const std::string> kept_;
};

} // namespace smshttp
