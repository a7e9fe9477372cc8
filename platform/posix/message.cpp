#include "platform/message.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <unordered_map>

namespace plat {

namespace {
struct Queue {
    std::mutex mutex;
    std::condition_variable cv;
    std::deque<QueuedMessage> messages;
};

// Live queues by handle; handles are never reused, so a post to a destroyed
// queue finds nothing instead of freed memory.
std::mutex registryMutex;
std::unordered_map<uintptr_t, Queue*> registry;
uintptr_t nextHandle = 0x1000;
} // namespace

MessageQueue::MessageQueue() {
    auto* q = new Queue();
    impl_ = q;
    std::lock_guard<std::mutex> g(registryMutex);
    uintptr_t h = nextHandle;
    nextHandle += 0x10;
    registry[h] = q;
    handle_ = reinterpret_cast<WindowHandle>(h);
}

MessageQueue::~MessageQueue() {
    {
        std::lock_guard<std::mutex> g(registryMutex);
        registry.erase(reinterpret_cast<uintptr_t>(handle_));
    }
    delete static_cast<Queue*>(impl_);
}

bool MessageQueue::wait(QueuedMessage* out, uint32_t timeoutMs) {
    auto* q = static_cast<Queue*>(impl_);
    std::unique_lock<std::mutex> g(q->mutex);
    if (!q->cv.wait_for(g, std::chrono::milliseconds(timeoutMs),
                        [q] { return !q->messages.empty(); }))
        return false;
    *out = q->messages.front();
    q->messages.pop_front();
    return true;
}

bool postMessage(WindowHandle window, uint32_t message, uintptr_t wParam, intptr_t lParam) {
    // The registry lock is held while queueing so the queue cannot be
    // destroyed between the look-up and the push.
    std::lock_guard<std::mutex> g(registryMutex);
    auto it = registry.find(reinterpret_cast<uintptr_t>(window));
    if (it == registry.end())
        return false;
    Queue* q = it->second;
    {
        std::lock_guard<std::mutex> qg(q->mutex);
        q->messages.push_back(QueuedMessage{message, wParam, lParam});
    }
    q->cv.notify_one();
    return true;
}

} // namespace plat
