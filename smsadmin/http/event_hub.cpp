/*
 * Fans each published message out to per-subscriber queues under one mutex and lets a reader block
 * until its own queue has something. Readers loop on next and unsubscribe once it reports the end;
 * a dropped subscriber keeps its slot until then. Closing is final: nothing here resets closed_.
 */
#include "smsadmin/http/event_hub.h"

#include <algorithm>
#include <chrono>

namespace smshttp {

std::shared_ptr<EventHub::Subscriber> EventHub::subscribe() {
    std::lock_guard<std::mutex> g(m_);
    if (closed_ || subs_.size() >= kMaxSubscribers)
        return nullptr;
    subs_.push_back(std::make_shared<Subscriber>());
    return subs_.back();
}

void EventHub::unsubscribe(const std::shared_ptr<Subscriber>& s) {
    std::lock_guard<std::mutex> g(m_);
    subs_.erase(std::remove(subs_.begin(), subs_.end(), s), subs_.end());
}

void EventHub::publish(const std::string& event, const std::string& data) {
    const std::string message = "event: " + event + "\ndata: " + data + "\n\n";
    std::lock_guard<std::mutex> g(m_);
    for (auto& s : subs_) {
        if (s->dropped)
            continue;
        // A subscriber with 4096 messages waiting loses them and this one; its next call reports
        // the end rather than a gap.
        if (s->queue.size() >= kMaxQueued) {
            s->dropped = true;
            s->queue.clear();
            continue;
        }
        s->queue.push_back(message);
    }
    // All readers share one condition variable, so each must wake to check its own queue.
    cv_.notify_all();
}

bool EventHub::next(const std::shared_ptr<Subscriber>& s, uint32_t timeoutMs, std::string* out,
                    bool* ended) {
    std::unique_lock<std::mutex> g(m_);
    cv_.wait_for(g, std::chrono::milliseconds(timeoutMs),
                 [&] { return closed_ || s->dropped || !s->queue.empty(); });
    *ended = closed_ || s->dropped;
    if (*ended || s->queue.empty())
        return false;
    // Size is tested before appending, so messages stay whole: 65000 bytes plus one of 1000 gives
    // 66000, then the loop stops.
    out->clear();
    // Whatever has gathered goes out in one write.
    while (!s->queue.empty() && out->size() < 65536) {
        *out += s->queue.front();
        s->queue.pop_front();
    }
    return true;
}

void EventHub::close() {
    std::lock_guard<std::mutex> g(m_);
    closed_ = true;
    cv_.notify_all();
}

size_t EventHub::subscribers() {
    std::lock_guard<std::mutex> g(m_);
    return subs_.size();
}

} // namespace smshttp
