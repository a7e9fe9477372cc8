// A link without a thread: the test plays its side of the hand-over.
#pragma once
#include <atomic>
#include <cstring>
#include <string>
#include <vector>

#include "smsadmin/smslink.h"

class FakeLink : public SMSLINK, private HANDOVER_LOCK {
public:
    using Bytes = std::vector<uint8_t>;

    explicit FakeLink(bool network = false) : network_(network) {}

    bool start(plat::Event* wake) override {
        ++starts;
        if (refuseStart)
            return false;
        if (refuseStarts > 0) {
            --refuseStarts;
            return false;
        }
        // As the direct link's open: a new line, nothing handed over. The
        // network client keeps a body it was handed and never took.
        lostLine = false;
        if (network_)
            h.rxReady = 0;
        else
            h.resetFlags();
        event = wake;
        // A connection that is not made ends its "worker" at once.
        const bool connects = connectAtStart.load() && failConnects.load() == 0;
        if (failConnects > 0)
            --failConnects;
        up = connects;
        running = connects;
        return true;
    }
    bool connected() override { return up; }
    bool active() override { return running; }
    bool lost() override { return up && lostLine; }
    bool keepsPendingSend() const override { return network_; }
    void stop() override {
        ++stops;
        up = false;
        running = false;
        event = nullptr;
    }
    void wake() override { ++wakes; }
    LINK_HANDOVER& handover() override { return h; }
    HANDOVER_LOCK& linkLock() override { return *this; }
    uint32_t numberCut() const override { return network_ ? 16 : 15; }
    uint32_t textCut() const override { return network_ ? 162 : 161; }

    // The link's side: takes the pending body, if any, and finishes it.
    bool finishPending(bool ok, Bytes* body = nullptr) {
        if (h.txPending.load() == 0)
            return false;
        Bytes b(h.txPayload, h.txPayload + h.txLength);
        sent.push_back(b);
        if (body != nullptr)
            *body = b;
        h.finishSend(*this, ok ? 1 : 0);
        return true;
    }
    void offer(const Bytes& payload) { h.offerReceived(*this, payload.data(), payload.size()); }

    LINK_HANDOVER h;
    std::vector<Bytes> sent;
    std::atomic<plat::Event*> event{nullptr};
    std::atomic<bool> refuseStart{false};
    std::atomic<int> refuseStarts{0}; // the next starts that fail
    std::atomic<int> failConnects{0}; // the next starts whose connection is refused
    std::atomic<bool> lostLine{false};
    std::atomic<bool> connectAtStart{true};
    std::atomic<bool> up{false};
    std::atomic<bool> running{false};
    std::atomic<int> starts{0}, stops{0}, wakes{0};

private:
    void lock() override {}
    void unlock() override {}
    bool network_;
};
