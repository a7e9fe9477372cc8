// MessageQueue stand-in for a window. Every queue gets a handle value that is
// never issued again, and the registry maps live handles to queues, so a post
// to a destroyed queue finds nothing and fails.
#include "platform/message.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <new>
#include <unordered_map>

namespace plat {

namespace {

struct QueueImpl {
    std::mutex lock;
    std::condition_variable posted;
    std::deque<QueuedMessage> messages;
};

struct Registry {
    std::mutex lock;
    std::unordered_map<uintptr_t, QueueImpl*> queues;
    uintptr_t next = 1;
};

Registry& registry() {
    static Registry* r = new Registry; // outlives queues destroyed at exit
    return *r;
}

} // namespace

MessageQueue::MessageQueue() : handle_(nullptr), impl_(new QueueImpl) {
    Registry& r = registry();
    std::lock_guard<std::mutex> guard(r.lock);
    uintptr_t id = r.next++;
    r.queues.emplace(id, static_cast<QueueImpl*>(impl_));
    handle_ = reinterpret_cast<WindowHandle>(id);
}

MessageQueue::~MessageQueue() {
    {
        Registry& r = registry();
        std::lock_guard<std::mutex> guard(r.lock);
        r.queues.erase(reinterpret_cast<uintptr_t>(handle_));
    }
    delete static_cast<QueueImpl*>(impl_);
}

bool MessageQueue::wait(QueuedMessage* out, uint32_t timeoutMs) {
    QueueImpl* q = static_cast<QueueImpl*>(impl_);
    std::unique_lock<std::mutex> guard(q->lock);
    if (!q->posted.wait_for(guard, std::chrono::milliseconds(timeoutMs),
                            [q] { return !q->messages.empty(); }))
        return false;
    if (out != nullptr)
        *out = q->messages.front();
    q->messages.pop_front();
    return true;
}

bool postMessage(WindowHandle window, uint32_t message, uintptr_t wParam, intptr_t lParam) {
    if (window == nullptr)
        return false;
    Registry& r = registry();
    // The registry lock is held until the message is queued, so the queue
    // cannot be destroyed in between.
    std::lock_guard<std::mutex> guard(r.lock);
    auto found = r.queues.find(reinterpret_cast<uintptr_t>(window));
    if (found == r.queues.end())
        return false;
    QueueImpl* q = found->second;
    std::lock_guard<std::mutex> qguard(q->lock);
    try {
        q->messages.push_back(QueuedMessage{message, wParam, lParam});
    } catch (const std::bad_alloc&) {
        return false;
    }
    q->posted.notify_one();
    return true;
}

} // namespace plat
