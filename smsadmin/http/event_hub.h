// Server-Sent Events of the administrator: the feed publishes, every open
// /api/events stream takes its own copy.
//
// Threads: publish runs on the program's main thread (notifications) and on
// HTTP workers (changes made through the API); each subscriber is read by the
// one HTTP worker that serves its stream. Everything is under one mutex.
#pragma once
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace smshttp {

class EventHub {
public:
    // One stream's queue. A reader that falls this far behind is dropped
    // (its stream ends; the browser reconnects and reloads).
    static constexpr size_t kMaxQueued = 4096;
    static constexpr size_t kMaxSubscribers = 64;

    struct Subscriber {
        std::deque<std::string> queue;
        bool dropped = false;
    };

    // Null when kMaxSubscribers streams are open or the hub is closed.
    std::shared_ptr<Subscriber> subscribe();
    void unsubscribe(const std::shared_ptr<Subscriber>& s);
    // event: its name; data: one line of JSON.
    void publish(const std::string& event, const std::string& data);
    // Waits up to timeoutMs for the next message ("event: ...\ndata: ...\n\n");
    // false when none came. *ended: the stream must end (hub closed, reader
    // dropped).
    bool next(const std::shared_ptr<Subscriber>& s, uint32_t timeoutMs, std::string* out,
              bool* ended);
    // Ends every stream (server stop).
    void close();
    size_t subscribers();

private:
    std::mutex m_;
    std::condition_variable cv_;
    std::vector<std::shared_ptr<Subscriber>> subs_;
    bool closed_ = false;
};

} // namespace smshttp
