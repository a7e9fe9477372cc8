// A gateway connection without a port or a thread: each pass is set up by the
// test (one frame, one bad frame, or silence) and dispatched to the attached
// services exactly as the reader loop does; the frames the services send are
// recorded instead of written.
#pragma once
#include <cstring>
#include <initializer_list>
#include <vector>

#include "serial/frame.h"
#include "serial/tgcom.h"

class FakeCom : public TGCOM {
public:
    using Bytes = std::vector<uint8_t>;

    ~FakeCom() override { section.destroy(); }

    bool open() override {
        if (refuseOpen)
            return false;
        if (openCount.fetch_add(1) == 0)
            section.create();
        return true;
    }
    void close() override {
        if (openCount == 0)
            return;
        if (openCount.fetch_sub(1) == 1)
            section.destroy();
    }
    bool sendFrame() override {
        sent.emplace_back(outFrame, outFrame + outLength);
        return sendSucceeds;
    }

    void passFrame(const Bytes& payload) {
        std::memset(inFrame, 0xEE, sizeof inFrame);
        if (!payload.empty())
            std::memcpy(inFrame, payload.data(), payload.size());
        inLength = static_cast<uint8_t>(payload.size());
        inStatus = frame::FRAME_OK;
        inEnded = 1;
        dispatch();
    }
    // A garbled frame: the collected bytes stay in inFrame, inLength is 0.
    void passBad(const Bytes& collected, uint8_t status = frame::FRAME_BAD_SUM) {
        if (!collected.empty())
            std::memcpy(inFrame, collected.data(), collected.size());
        inLength = 0;
        inStatus = status;
        inEnded = 1;
        dispatch();
    }
    void passSilence(int count = 1) {
        for (int i = 0; i < count; ++i) {
            inLength = 0;
            inEnded = 0;
            dispatch();
        }
    }
    // The frames sent since the last call.
    std::vector<Bytes> takeSent() {
        std::vector<Bytes> out;
        out.swap(sent);
        return out;
    }

    bool refuseOpen = false;
    bool sendSucceeds = true;
    std::vector<Bytes> sent;
};
