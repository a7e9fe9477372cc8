/*
 * Plays the gateway's side of the serial link: it turns line bytes into frames, acts on them and
 * queues the answers. receive feeds the decoder byte by byte, handleFrame logs and records a
 * finished frame, dispatch picks the effect and the answer, and transmit passes the payload
 * through the fault generator to the transmitter. Reports take another way: injectSms queues them,
 * and tick sends the front one repeatedly until dispatch sees its acknowledgement. No clock is
 * read here, so the caller has to pass times from one clock and wake up by nextDueMs.
 */
#include "sim/gateway.h"

#include "sim/text.h"

#include <algorithm>
#include <cstring>

namespace sim {

namespace {

constexpr size_t kMaxWireKept = 1024;
constexpr uint32_t kPeerSettleMs = 300; // a new peer sets up its port first

const char* statusName(frame::FrameStatus s) {
    switch (s) {
    case frame::FRAME_OK:
        return "ok";
    case frame::FRAME_BAD_END:
        return "bad-end";
    default:
        return "bad-sum";
    }
}

// Copies at most size bytes and adds no terminator: "0000" fills its four-byte field completely. A
// shorter text leaves the rest of the field as it was, so resetConfig zeroes the record first.
void putText(std::array<uint8_t, kConfigSize>& rec, size_t at, size_t size, const char* text) {
    const size_t n = std::min(std::strlen(text), size);
    std::memcpy(rec.data() + at, text, n);
}

} // namespace

void FrameLog::write(uint64_t atMs, const char* direction, const std::string& status,
                     const uint8_t* bytes, size_t length, const std::string& note) {
    if (!out_)
        return;
    std::fprintf(out_, "%8llu.%03llu %s %-8s [%zu] %s%s%s\n",
                 static_cast<unsigned long long>(atMs / 1000),
                 static_cast<unsigned long long>(atMs % 1000), direction, status.c_str(), length,
                 hex(bytes, length).c_str(), note.empty() ? "" : "  ; ", note.c_str());
    std::fflush(out_);
}

Gateway::Gateway(FrameLog* log) : log_(log) {
    resetConfig();
}

void Gateway::resetConfig() {
    // A plausible factory record: what a new configuration holds.
    config_.fill(0);
    for (int sim = 0; sim < 2; ++sim)
        putText(config_, 0 + 4 * sim, 4, "0000");
    static const char* directions[] = {"1", "2", "3", "4", "5", "6", "7", "8", "9", "0"};
    for (int i = 0; i < 10; ++i)
        putText(config_, 16 + 8 * i, 8, directions[i]);
    config_[176] = 1; // simActive
    config_[177] = 1;
    config_[178] = 1; // simDefault
    config_[179] = 0;
    config_[180] = 1; // simPinLocked
    config_[181] = 1;
    config_[182] = 8;  // ringAfterInit
    config_[183] = 3;  // delayBeforeDial
    config_[184] = 60; // dialWaitTime
    config_[185] = 4;  // digitTimeout
    config_[186] = 10; // maxDigits
    config_[187] = 2;  // dialTone
    config_[188] = 3;
    config_[191] = 1; // silenceHangup
    config_[192] = 5; // extensionTime
    config_[193] = 1; // smsToSerial: this gateway reports its SMS on the line
    for (int a = 0; a < 8; ++a) {
        char text[16];
        std::snprintf(text, sizeof text, "Alarm %d", a + 1);
        // The eight texts reach exactly to the end of the record: the last one starts at 626 + 161
        // * 7 = 1753, and its field ends at 1914, which is kConfigSize.
        putText(config_, 626 + 161 * a, 161, text);
    }
}

void Gateway::receive(const uint8_t* data, size_t length, uint64_t nowMs) {
    for (size_t i = 0; i < length; ++i) {
        const uint8_t b = data[i];
        if (!inFrame_ && b == frame::FRAME_START) {
            inFrame_ = true;
            wire_.clear();
        }
        if (inFrame_ && wire_.size() < kMaxWireKept)
            wire_.push_back(b);
        if (decoder_.feed(b) == frame::Decoder::Result::Ended) {
            handleFrame(nowMs);
            inFrame_ = false;
        }
    }
}

void Gateway::handleFrame(uint64_t nowMs) {
    FrameRecord r;
    r.atMs = nowMs;
    r.status = decoder_.status();
    r.wire = wire_;
    if (r.status == frame::FRAME_OK) {
        r.payload.assign(decoder_.payload(), decoder_.payload() + decoder_.length());
        // Answers sent from inside dispatch are held back, because the rx line needs the note that
        // dispatch returns and has to come out before them.
        holdTxLog_ = true;
        r.note = dispatch(r.payload.data(), r.payload.size(), nowMs);
        holdTxLog_ = false;
    } else {
        r.note = "garbled, no reply";
    }
    if (log_) {
        if (r.status == frame::FRAME_OK)
            log_->write(nowMs, "rx", "ok", r.payload.data(), r.payload.size(), r.note);
        else
            log_->write(nowMs, "rx", statusName(r.status), r.wire.data(), r.wire.size(),
                        "wire bytes; " + r.note);
        for (const auto& [payload, faults] : heldTxLog_)
            log_->write(nowMs, "tx", "reply", payload.data(), payload.size(), faults);
    }
    heldTxLog_.clear();
    if (frames_.size() >= kMaxRecords)
        frames_.pop_front();
    frames_.push_back(std::move(r));
}

std::string Gateway::dispatch(const uint8_t* p, size_t n, uint64_t nowMs) {
    if (n == 0)
        return "empty, ignored";
    switch (p[0]) {
    case frame::ACK:
        if (n >= 2 && p[1] == frame::CMD_SMS_RECEIVED) {
            // An acknowledgement does not say which report it means, so it counts for the front
            // one, and only once that has been sent. A second copy arriving within the gap finds
            // the next report with sends at 0 and removes nothing.
            if (outbox_.empty() || outbox_.front().sends == 0)
                return "acknowledge with no report out, ignored";
            outbox_.pop_front();
            ++acknowledged_;
            if (!outbox_.empty())
                outbox_.front().nextAtMs = nowMs + gapMs_;
            return "report acknowledged";
        }
        return "unexpected reply, ignored";
    case frame::CMD_SEND_SMS: {
        const auto* body = p + 1;
        const size_t size = n - 1;
        const auto* z1 = static_cast<const uint8_t*>(std::memchr(body, 0, size));
        // The second search covers what is left behind the first zero: for "123", 0, "Hi", 0 the
        // size is 7, z1 sits at index 3 and 3 bytes remain. Bytes after z2 are ignored.
        const auto* z2 =
            z1 ? static_cast<const uint8_t*>(std::memchr(z1 + 1, 0, size - (z1 + 1 - body)))
               : nullptr;
        if (!z2)
            return "SMS body without recipient and text terminators, no reply";
        TakenSms s{nowMs, std::string(body, z1), std::string(z1 + 1, z2)};
        if (statusPerSms_)
            statusIndex_ = 0;
        if (taken_.size() >= kMaxRecords)
            taken_.pop_front();
        taken_.push_back(s);
        reply({frame::ACK, frame::CMD_SEND_SMS}, nowMs);
        return "SMS taken for " + bytesToControlText(s.recipient);
    }
    case frame::CMD_SEND_STATUS: {
        // With statuses 1, 1, 3 the answers are 1, 1, 3, 3 and so on: the index stops at 3, one
        // past the end, and min brings it back to 2. The subtraction needs a non-empty list, which
        // setStatusSequence ensures.
        const uint8_t s = statuses_[std::min(statusIndex_, statuses_.size() - 1)];
        if (statusIndex_ < statuses_.size())
            ++statusIndex_;
        reply({frame::ACK, frame::CMD_SEND_STATUS, s}, nowMs);
        return "status " + std::to_string(s);
    }
    case frame::CMD_SIGNAL:
        reply({frame::ACK, frame::CMD_SIGNAL, signal_}, nowMs);
        return "signal " + std::to_string(signal_);
    case frame::CMD_IDENTIFY: {
        const size_t len = std::min<size_t>(ident_.deviceType.size(), 128);
        // Sized up front: GCC 12 at -O3 misreads an insert into a vector made
        // from a braced list as an overrun (-Warray-bounds).
        std::vector<uint8_t> r(5 + len + 1, 0);
        r[0] = frame::ACK;
        r[1] = frame::CMD_IDENTIFY;
        r[2] = ident_.deviceCode;
        r[3] = ident_.swMajor;
        r[4] = ident_.swMinor;
        // The byte after the text keeps its initial 0 as terminator; "TG 500 GSM" gives a reply of
        // 5 + 10 + 1 = 16 bytes.
        std::copy_n(ident_.deviceType.begin(), len, r.begin() + 5);
        reply(r, nowMs);
        return "identification";
    }
    case frame::CMD_READ_CONFIG:
    case frame::CMD_WRITE_CONFIG: {
        const bool write = p[0] == frame::CMD_WRITE_CONFIG;
        if (n < 4 || (!write && n != 4))
            return "block request of wrong length, no reply";
        const size_t offset = p[1] | (p[2] << 8);
        const size_t count = p[3];
        // A block may end exactly at the end of the record: 1900 + 14 passes, 1900 + 15 does not.
        // The copies below rely on this check.
        if (offset + count > kConfigSize)
            return "block beyond the record, no reply";
        if (write) {
            if (n != 4 + count)
                return "block data length differs from its count, no reply";
            std::memcpy(config_.data() + offset, p + 4, count);
            reply({frame::ACK, frame::CMD_WRITE_CONFIG}, nowMs);
            return "wrote " + std::to_string(count) + " at " + std::to_string(offset);
        }
        // Two bytes precede the data in the reply, so a block of kMaxPayload bytes would not fit.
        // A write is answered without data and needs no such limit.
        if (count > frame::kMaxPayload - 2)
            return "block too long for one reply, no reply";
        std::vector<uint8_t> r(2 + count);
        r[0] = frame::ACK;
        r[1] = frame::CMD_READ_CONFIG;
        std::copy_n(config_.begin() + offset, count, r.begin() + 2);
        reply(r, nowMs);
        return "read " + std::to_string(count) + " at " + std::to_string(offset);
    }
    default:
        return "unknown command, no reply";
    }
}

void Gateway::reply(const std::vector<uint8_t>& payload, uint64_t nowMs) {
    transmit(payload, true, nowMs);
}

void Gateway::transmit(const std::vector<uint8_t>& payload, bool isReply, uint64_t nowMs) {
    WireFrame w = faults_.prepare(payload.data(), payload.size(), isReply);
    // The payload is logged as it was before the faults, and ahead of the dropped test below, so a
    // vanished reply still leaves a line naming its fault.
    if (log_ && holdTxLog_)
        heldTxLog_.emplace_back(payload, w.faults);
    else if (log_)
        log_->write(nowMs, "tx", isReply ? "reply" : "report", payload.data(), payload.size(),
                    w.faults);
    if (w.dropped)
        return;
    tx_.send(std::move(w.first), isReply ? faults_.settings().replyDelayMs : 0, nowMs);
    // The second part of a paused frame must be queued behind the first, with the gap as its
    // delay; replyDelayMs applies to the first part alone.
    if (!w.rest.empty())
        tx_.send(std::move(w.rest), w.gapMs, nowMs);
}

void Gateway::tick(uint64_t nowMs) {
    if (!peerAttached_ || outbox_.empty() || !tx_.idle())
        return;
    Report& r = outbox_.front();
    if (nowMs < r.nextAtMs)
        return;
    ++r.sends;
    // The report stays in the outbox after sending, so it needs its next time now: sent at 10000
    // with the default 3000, it is due again at 13000 unless acknowledged.
    r.nextAtMs = nowMs + repeatMs_;
    transmit(r.payload, false, nowMs);
}

// Has to mirror the conditions in tick: a time returned while tick refuses to send would make the
// caller wake up for nothing.
uint64_t Gateway::nextDueMs() const {
    if (!tx_.idle())
        return tx_.nextDueMs(); // a due report waits until the line is free
    if (peerAttached_ && !outbox_.empty())
        return outbox_.front().nextAtMs;
    return kNever;
}

void Gateway::peerChanged(bool attached, uint64_t nowMs) {
    peerAttached_ = attached;
    if (!attached) {
        tx_.clear(); // bytes sent into a dead line are lost
        // Half a frame from the old peer must not be joined to the first bytes of the new one.
        decoder_.reset();
        inFrame_ = false;
    } else if (!outbox_.empty()) {
        // Replaces whatever repeat time was pending. Reports further back get their time when an
        // acknowledgement moves them to the front.
        outbox_.front().nextAtMs = nowMs + kPeerSettleMs;
    }
}

bool Gateway::injectSms(const uint8_t stamp[6], const std::string& sender, const std::string& text,
                        uint64_t nowMs) {
    if (1 + 6 + sender.size() + 1 + text.size() + 1 > frame::kMaxPayload)
        return false;
    // A zero inside the sender or the text would read as its terminator and shift what follows.
    if (sender.find('\0') != std::string::npos || text.find('\0') != std::string::npos)
        return false;
    Report r;
    r.payload.push_back(frame::CMD_SMS_RECEIVED);
    r.payload.insert(r.payload.end(), stamp, stamp + 6);
    r.payload.insert(r.payload.end(), sender.begin(), sender.end());
    r.payload.push_back(0);
    r.payload.insert(r.payload.end(), text.begin(), text.end());
    r.payload.push_back(0);
    r.nextAtMs = nowMs;
    outbox_.push_back(std::move(r));
    return true;
}

void Gateway::setStatusSequence(std::vector<uint8_t> statuses, bool perSms) {
    if (statuses.empty())
        statuses.push_back(3);
    statuses_ = std::move(statuses);
    statusPerSms_ = perSms;
    statusIndex_ = 0;
}

void Gateway::setReportTiming(uint32_t repeatMs, uint32_t gapMs) {
    repeatMs_ = repeatMs;
    gapMs_ = gapMs;
}

void Gateway::clearRecords() {
    frames_.clear();
    taken_.clear();
}

// An acknowledgement still on its way is then ignored, unless a new report has been sent
// meanwhile.
void Gateway::clearOutbox() {
    outbox_.clear();
}

} // namespace sim
