#include "smsadmin/http/admin_front.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <vector>

#include "smsadmin/smsadm.h"
#include "util/cp1250.h"
#include "util/version.h"

namespace smshttp {

namespace {

// The store lock for one scope.
using StoreLock = std::lock_guard<plat::CriticalSection>;

struct Record {
    uint8_t status = 0;
    uint8_t time[6] = {};
    char number[SMS_STRING_SIZE];
    char text[SMS_STRING_SIZE];
};

bool readRecord(SMSADM& adm, bool sent, uint32_t index, Record* r) {
    return sent ? adm.readSent(index, &r->status, r->time, r->number, r->text)
                : adm.readReceived(index, &r->status, r->time, r->number, r->text);
}

Answer error(int status, const std::string& what) {
    return Answer{status, errorJson(what)};
}

void appendRecord(std::string& out, bool sent, uint32_t index, const Record& r) {
    appendRecordJson(out, sent, index, r.status, r.time, r.number, r.text);
}

} // namespace

AdminFront::AdminFront(SMSADM& adm, LinkInfo link, EventHub& hub, HookRunner* hooks,
                       HookCommands cmds)
    : adm_(adm), link_(std::move(link)), hub_(hub), hooks_(hooks), cmds_(std::move(cmds)) {}

bool AdminFront::storeOpen() const {
    return adm_.storeOpen.load(std::memory_order_acquire) != 0;
}

Answer AdminFront::handle(const ParsedRequest& r) {
    if (r.endpoint == Endpoint::Metrics)
        return Answer{200, metrics(), "text/plain; version=0.0.4; charset=utf-8"};
    if (r.endpoint == Endpoint::Status)
        return Answer{200, statusJson()};
    if (!storeOpen())
        return error(503, "the message store is not open");
    switch (r.endpoint) {
    case Endpoint::List:
        return list(r);
    case Endpoint::Queue:
        return queue(r);
    case Endpoint::Delete:
    case Endpoint::MarkRead:
        return change(r);
    default:
        return error(404, "no such resource");
    }
}

std::string AdminFront::statusJson() {
    uint64_t gen;
    {
        std::lock_guard<std::mutex> g(statusM_);
        if (keptGen_ == statusGen_ && kept_)
            return *kept_;
        gen = statusGen_;
    }
    auto fresh = std::make_shared<const std::string>(readStatus());
    std::lock_guard<std::mutex> g(statusM_);
    // Only when nothing changed while it was read.
    if (gen == statusGen_) {
        kept_ = fresh;
        keptGen_ = gen;
    }
    return *fresh;
}

void AdminFront::statusChanged() {
    std::lock_guard<std::mutex> g(statusM_);
    ++statusGen_;
}

std::string AdminFront::readStatus() {
    uint32_t sent = 0, received = 0, unread = 0, queued = 0;
    int64_t sending = -1;
    {
        StoreLock g(adm_.storeMutex());
        sent = adm_.countSent();
        received = adm_.countReceived();
        queued = adm_.countUnsent();
        Record rec;
        if (adm_.sendState != SENDER_IDLE && readRecord(adm_, true, adm_.sendIndex, &rec) &&
            rec.status == TX_SENDING)
            sending = adm_.sendIndex;
        unread = adm_.countUnread();
    }
    std::string out = "{\"version\":";
    appendJsonString(out, TG_VERSION);
    out += ",\"link\":\"" + link_.link + "\",\"target\":";
    appendJsonString(out, link_.target);
    out += ",\"connected\":";
    out += adm_.linkUp.load(std::memory_order_acquire) != 0 ? "true" : "false";
    out += ",\"store\":";
    out += storeOpen() ? "true" : "false";
    out += ",\"queued\":" + std::to_string(queued) +
           ",\"sending\":" + (sending < 0 ? std::string("null") : std::to_string(sending)) +
           ",\"sent\":" + std::to_string(sent) + ",\"received\":" + std::to_string(received) +
           ",\"unread\":" + std::to_string(unread) + "}";
    return out;
}

Answer AdminFront::list(const ParsedRequest& r) {
    std::string out;
    StoreLock g(adm_.storeMutex());
    const uint32_t total = r.sent ? adm_.countSent() : adm_.countReceived();
    out.reserve(64 + size_t(r.limit < total ? r.limit : total) * 256);
    out = "{\"total\":" + std::to_string(total) + ",\"offset\":" + std::to_string(r.offset) +
          ",\"items\":[";
    bool first = true;
    const bool ok = r.offset >= total ||
                    adm_.readMany(r.sent, r.offset, r.limit,
                                  [&](uint32_t i, uint8_t status, const uint8_t time[6],
                                      const char* number, const char* text) {
                                      if (!first)
                                          out += ',';
                                      first = false;
                                      appendRecordJson(out, r.sent, i, status, time, number, text);
                                  });
    if (!ok)
        return error(500, "cannot read the records from " + std::to_string(r.offset));
    out += "]}";
    return Answer{200, std::move(out)};
}

Answer AdminFront::queue(const ParsedRequest& r) {
    char number[SMS_STRING_SIZE] = {}, text[SMS_STRING_SIZE] = {};
    std::memcpy(number, r.numbers.data(), std::min(r.numbers.size(), SMS_STRING_SIZE - 1));
    std::memcpy(text, r.text.data(), std::min(r.text.size(), SMS_STRING_SIZE - 1));
    std::string body, event;
    {
        StoreLock g(adm_.storeMutex());
        std::string path;
        uint32_t code = 0;
        if (adm_.storeReadOnly(true, &path, &code))
            return error(503, "the sent store cannot be written: " + path);
        if (!adm_.addSent(number, text))
            return error(500, "cannot add to the sent store");
        const uint32_t index = adm_.countSent() - 1;
        Record rec;
        if (!readRecord(adm_, true, index, &rec))
            return error(500, "cannot read the queued record back");
        const std::string id = idText(recordId(index, rec.time, rec.number, rec.text));
        body = "{\"index\":" + std::to_string(index) + ",\"id\":\"" + id + "\"}";
        event =
            "{\"index\":" + std::to_string(index) + ",\"id\":\"" + id + "\",\"status\":\"queued\"}";
    }
    statusChanged();
    adm_.wakeTransfer();
    hub_.publish("sent", event);
    hub_.publish("status", statusJson());
    return Answer{201, body};
}

Answer AdminFront::change(const ParsedRequest& r) {
    const bool read = r.endpoint == Endpoint::MarkRead;
    std::string body;
    {
        StoreLock g(adm_.storeMutex());
        const uint32_t total = r.sent ? adm_.countSent() : adm_.countReceived();
        if (r.indexTooLarge || r.index >= total)
            return error(404, "no record " + std::to_string(r.index) + " in the " +
                                  (r.sent ? "sent" : "received") + " store (" +
                                  std::to_string(total) + " records)");
        Record rec;
        if (!readRecord(adm_, r.sent, r.index, &rec))
            return error(500, "cannot read record " + std::to_string(r.index));
        // Indexes shift when records go: the id makes sure it is this SMS.
        if (recordId(r.index, rec.time, rec.number, rec.text) != r.id)
            return error(409, "record " + std::to_string(r.index) +
                                  " is no longer that SMS (the store has changed); reload");
        std::string path;
        uint32_t code = 0;
        if (adm_.storeReadOnly(r.sent, &path, &code))
            return error(503, "the store cannot be written: " + path);
        if (read) {
            if (!adm_.markReceivedRead(r.index))
                return error(500, "cannot mark record " + std::to_string(r.index) + " read");
            rec.status = RX_READ;
            appendRecord(body, false, r.index, rec);
        } else {
            if (!(r.sent ? adm_.deleteSent(r.index) : adm_.deleteReceived(r.index)))
                return error(500, "cannot delete record " + std::to_string(r.index));
            if (!r.sent && seenSet_ && r.index < receivedSeen_)
                --receivedSeen_;
        }
        statusChanged();
    }
    hub_.publish("status", statusJson());
    return read ? Answer{200, body} : Answer{204, std::string(), std::string()};
}

std::string AdminFront::metrics() {
    uint32_t queued = 0;
    {
        StoreLock g(adm_.storeMutex());
        queued = adm_.countUnsent();
    }
    std::string out;
    auto counter = [&](const char* name, const char* help, uint64_t v) {
        out += std::string("# HELP ") + name + " " + help + "\n# TYPE " + name + " counter\n" +
               name + " " + std::to_string(v) + "\n";
    };
    counter("tgsms_sms_sent_total", "SMS that reached sent since the start.", sentTotal_.load());
    counter("tgsms_sms_failed_total", "SMS that failed since the start.", failedTotal_.load());
    counter("tgsms_sms_received_total", "SMS received and stored since the start.",
            receivedTotal_.load());
    out += "# HELP tgsms_queue_length Records queued or being sent.\n"
           "# TYPE tgsms_queue_length gauge\ntgsms_queue_length " +
           std::to_string(queued) + "\n";
    out += "# HELP tgsms_link_up Whether the link to the gateway is up.\n"
           "# TYPE tgsms_link_up gauge\ntgsms_link_up " +
           std::string(adm_.linkUp.load(std::memory_order_acquire) != 0 ? "1" : "0") + "\n";
    out += "# HELP tgsms_http_requests_total HTTP requests answered, by status class.\n"
           "# TYPE tgsms_http_requests_total counter\n";
    for (int c = 1; c <= 5; ++c)
        out += "tgsms_http_requests_total{class=\"" + std::to_string(c) + "xx\"} " +
               std::to_string(httpByClass_[c].load()) + "\n";
    return out;
}

void AdminFront::countHttp(int status) {
    const int c = status / 100;
    if (c >= 1 && c <= 5)
        httpByClass_[c].fetch_add(1, std::memory_order_relaxed);
}

void AdminFront::notify(uint32_t code, intptr_t value) {
    statusChanged();
    switch (code) {
    case SN_STORE:
        if (value == 1) {
            StoreLock g(adm_.storeMutex());
            receivedSeen_ = adm_.countReceived();
            seenSet_ = true;
        }
        hub_.publish("status", statusJson());
        break;
    case SN_LINK:
        hub_.publish("status", statusJson());
        break;
    case SN_RECEIVED:
        announceReceived();
        hub_.publish("status", statusJson());
        break;
    case SN_SENDING:
        finished(static_cast<uint32_t>(value), true);
        break;
    case SN_FINISHED:
        finished(static_cast<uint32_t>(value), false);
        hub_.publish("status", statusJson());
        break;
    default:
        break;
    }
}

// Every record stored since the last announcement, once: notifications can
// gather in the queue, so the last record alone could be one of several.
void AdminFront::announceReceived() {
    std::vector<std::pair<uint32_t, Record>> fresh;
    {
        StoreLock g(adm_.storeMutex());
        const uint32_t count = adm_.countReceived();
        if (!seenSet_) {
            receivedSeen_ = count > 0 ? count - 1 : 0;
            seenSet_ = true;
        }
        for (uint32_t i = receivedSeen_; i < count; ++i) {
            Record rec;
            if (readRecord(adm_, false, i, &rec))
                fresh.emplace_back(i, rec);
        }
        if (count > receivedSeen_)
            receivedSeen_ = count;
    }
    for (const auto& [index, rec] : fresh) {
        receivedTotal_.fetch_add(1, std::memory_order_relaxed);
        const std::string id = idText(recordId(index, rec.time, rec.number, rec.text));
        std::string data;
        appendRecord(data, false, index, rec);
        hub_.publish("received", data);
        if (hooks_ != nullptr && !cmds_.onReceive.empty())
            hooks_->submit(
                HookJob{"--on-receive",
                        cmds_.onReceive,
                        {"TG_INDEX=" + std::to_string(index), "TG_ID=" + id,
                         "TG_SENDER=" + cp1250::toUtf8(rec.number), "TG_TIME=" + isoTime(rec.time)},
                        cp1250::toUtf8(rec.text),
                        "received " + std::to_string(index)});
    }
}

void AdminFront::finished(uint32_t index, bool sendingOnly) {
    Record rec;
    {
        StoreLock g(adm_.storeMutex());
        if (!readRecord(adm_, true, index, &rec))
            return;
    }
    // The index was posted before records may have gone: a record whose
    // status does not fit is another one now, and is not reported.
    if (sendingOnly ? rec.status != TX_SENDING : rec.status != TX_SENT && rec.status != TX_FAILED)
        return;
    const std::string id = idText(recordId(index, rec.time, rec.number, rec.text));
    hub_.publish("sent", "{\"index\":" + std::to_string(index) + ",\"id\":\"" + id +
                             "\",\"status\":\"" + statusName(rec.status) + "\"}");
    if (sendingOnly)
        return;
    (rec.status == TX_SENT ? sentTotal_ : failedTotal_).fetch_add(1, std::memory_order_relaxed);
    if (hooks_ != nullptr && !cmds_.onSent.empty()) {
        std::string numbers;
        for (const auto& n : splitNumbers(rec.number))
            numbers += (numbers.empty() ? "" : ";") + n;
        hooks_->submit(HookJob{"--on-sent",
                               cmds_.onSent,
                               {"TG_INDEX=" + std::to_string(index), "TG_ID=" + id,
                                "TG_STATUS=" + std::string(statusName(rec.status)),
                                "TG_NUMBERS=" + numbers, "TG_TIME=" + isoTime(rec.time)},
                               cp1250::toUtf8(rec.text),
                               "sent " + std::to_string(index)});
    }
}

} // namespace smshttp
