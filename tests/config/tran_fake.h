// A transfer without a port or a thread: run() is called on the test thread
// and each reply is scripted (a frame, a garbled frame, silence). What the
// transfer sends is recorded. When the script runs out, running falls to 0,
// so run() returns at its next check. inFrame keeps what earlier steps put
// there, as the real transport does, so a short reply shows whether stale
// bytes are used.
#pragma once
#include <cstring>
#include <deque>
#include <functional>
#include <vector>

#include "config/tran.h"

class FakeTran : public TRAN {
public:
    using Bytes = std::vector<uint8_t>;
    enum class Kind { Reply, Garbled, Silent, Failed };
    struct Step {
        Kind kind;
        Bytes bytes;
        std::function<void()> then; // runs after the reply was delivered
    };

    using TRAN::TRAN;
    ~FakeTran() override { running.store(0); }

    void reply(Bytes b, std::function<void()> then = {}) {
        script.push_back({Kind::Reply, std::move(b), std::move(then)});
    }
    void garbled(Bytes collected = {0xA0, 0x21}) {
        script.push_back({Kind::Garbled, std::move(collected), {}});
    }
    // A read that failed: the port went away (EIO).
    void failedRead() { script.push_back({Kind::Failed, {}, {}}); }
    void silent(int count = 1) {
        for (int i = 0; i < count; ++i)
            script.push_back({Kind::Silent, {}, {}});
    }

    // Runs the worker's body to its end on this thread.
    void runWorker() {
        running.store(1);
        run();
    }

    bool sendFrame() override {
        sent.emplace_back(outFrame, outFrame + outLength);
        return sendSucceeds;
    }
    bool receiveFrame() override {
        inLength = 0;
        inEnded = 0;
        inFailed = 0;
        if (script.empty()) {
            running.store(0);
            return false;
        }
        Step s = std::move(script.front());
        script.pop_front();
        bool ended = true;
        switch (s.kind) {
        case Kind::Reply:
            std::memcpy(inFrame, s.bytes.data(), s.bytes.size());
            inLength = static_cast<uint8_t>(s.bytes.size());
            inStatus = 0;
            inEnded = 1;
            break;
        case Kind::Garbled:
            std::memcpy(inFrame, s.bytes.data(), s.bytes.size());
            inStatus = 2;
            inEnded = 1;
            break;
        case Kind::Silent:
            ended = false;
            break;
        case Kind::Failed:
            ended = false;
            inFailed = 1;
            COMTP::portError = 5;
            COMTP::portCall = "read";
            break;
        }
        if (s.then)
            s.then();
        return ended;
    }
    void pause(uint32_t ms) override { pausedMs += ms; }

    std::deque<Step> script;
    std::vector<Bytes> sent;
    uint32_t pausedMs = 0;
    bool sendSucceeds = true;
};
