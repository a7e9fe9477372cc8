#include "fake_centre.h"

#include <chrono>

#include "net/centre_wire.h"
#include "net/ipv4.h"
#include "net/msocket.h"

namespace nettest {

using namespace wire;

// Port 0 lets the system choose a free port, which is then read back from the bound socket; port()
// is meaningful only after this returns true. On failure an already created listener stays in
// listener_ until stop() closes it.
bool FakeCentre::start() {
    uint32_t loopback = 0;
    parseIpv4("127.0.0.1", 10, &loopback);
    listener_ = plat::socketCreate(plat::SocketType::Stream);
    if (listener_ == plat::kInvalidSocket || !plat::socketBind(listener_, loopback, 0) ||
        !plat::socketListen(listener_, 5))
        return false;
    plat::SockAddr16 local = {};
    if (!plat::socketLocalName(listener_, &local))
        return false;
    port_ = plat::netToHost16(local.portNet);
    thread_ = std::thread([this] { serve(); });
    return true;
}

// Closing the listener ends a blocked accept, closing the client ends a blocked receive, and the
// notify releases a held send; the join needs all three. A repeated call, as from the destructor,
// finds nothing left to close or join.
void FakeCentre::stop() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
    if (listener_ != plat::kInvalidSocket)
        plat::socketClose(listener_);
    // Whoever exchanges the handle out of client_ closes it, so stop(), dropClient() and the
    // serving thread never close the same connection twice.
    plat::SocketHandle c = client_.exchange(plat::kInvalidSocket);
    if (c != plat::kInvalidSocket)
        plat::socketClose(c);
    if (thread_.joinable())
        thread_.join();
    // Reset only after the join, because serve() reads listener_ for each accept.
    listener_ = plat::kInvalidSocket;
}

void FakeCentre::dropClient() {
    plat::SocketHandle c = client_.exchange(plat::kInvalidSocket);
    if (c != plat::kInvalidSocket)
        plat::socketClose(c);
}

void FakeCentre::serve() {
    for (;;) {
        plat::SocketHandle c = plat::socketAccept(listener_);
        if (c == plat::kInvalidSocket)
            return;
        client_ = c;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            // The client is published before this check, while stop() sets stopping_ before taking
            // client_. A connection accepted during a stop is therefore closed by one side or the
            // other.
            if (stopping_) {
                plat::SocketHandle mine = client_.exchange(plat::kInvalidSocket);
                if (mine != plat::kInvalidSocket)
                    plat::socketClose(mine);
                return;
            }
        }
        serveClient(c);
        plat::SocketHandle mine = client_.exchange(plat::kInvalidSocket);
        if (mine != plat::kInvalidSocket)
            plat::socketClose(mine);
    }
}

void FakeCentre::serveClient(plat::SocketHandle client) {
    uint8_t buffer[MAX_REQUEST];
    for (;;) {
        size_t got = 0;
        if (!plat::socketRecv(client, buffer, sizeof buffer, &got) || got == 0)
            return;
        bool reply = true;
        Bytes out = answer(buffer, got, &reply);
        if (!reply)
            return;
        size_t sent = 0;
        if (!plat::socketSend(client, out.data(), out.size(), &sent))
            return;
    }
}

Bytes FakeCentre::answer(const uint8_t* request, size_t length, bool* reply) {
    std::unique_lock<std::mutex> lock(mutex_);
    requests_.emplace_back(request, request + length);
    changed_.notify_all();
    Request kind = classifyRequest(request, length, permitted_);
    if (kind == Request::BadRequest)
        return Bytes(BAD_REQUEST_REPLY, BAD_REQUEST_REPLY + 3);
    // Answered in the request's own bytes 0 and 1, as the centre does.
    Bytes out = {request[0], request[1], 0};
    switch (kind) {
    case Request::BadRequest:
        break;
    case Request::SendSms:
        if (holdSends_) {
            changed_.wait(lock, [&] { return stopping_; });
            *reply = false;
            return {};
        }
        if (length == HEADER_SIZE) {
            out[2] = STATUS_FAILED;
        } else if (!sendStatuses_.empty()) {
            out[2] = sendStatuses_.front();
            sendStatuses_.pop_front();
        } else {
            out[2] = STATUS_DONE;
        }
        return out;
    case Request::ReadSms: {
        uint32_t index = get32(request + HEADER_SIZE);
        size_t n = archive_.size();
        if (n == 0 || (index != INDEX_OLDEST && index >= n)) {
            out[2] = STATUS_FAILED;
            return out;
        }
        const Bytes& payload = index == INDEX_OLDEST ? archive_.front() : archive_[n - 1 - index];
        out[2] = STATUS_DONE;
        out.push_back(2); // mark: as stored
        out.insert(out.end(), payload.begin(), payload.end());
        out.resize(READ_REPLY_SIZE, 0);
        return out;
    }
    case Request::DeleteSms: {
        uint32_t index = get32(request + HEADER_SIZE);
        if (index != INDEX_OLDEST || archive_.empty()) {
            out[2] = STATUS_FAILED;
            return out;
        }
        archive_.pop_front();
        out[2] = STATUS_DONE;
        return out;
    }
    case Request::ReadCount:
        out[2] = STATUS_DONE;
        out.resize(COUNT_REPLY_SIZE);
        put32(out.data() + 3, uint32_t(archive_.size()));
        return out;
    case Request::UnmarkSms:
        out[2] = STATUS_FAILED;
        return out;
    }
    return Bytes(BAD_REQUEST_REPLY, BAD_REQUEST_REPLY + 3);
}

void FakeCentre::addReceived(const Bytes& payload) {
    std::lock_guard<std::mutex> lock(mutex_);
    archive_.push_back(payload);
}

void FakeCentre::setSendStatuses(std::deque<uint8_t> statuses) {
    std::lock_guard<std::mutex> lock(mutex_);
    sendStatuses_ = std::move(statuses);
}

void FakeCentre::setPermittedReader(bool permitted) {
    std::lock_guard<std::mutex> lock(mutex_);
    permitted_ = permitted;
}

void FakeCentre::setHoldSends(bool hold) {
    std::lock_guard<std::mutex> lock(mutex_);
    holdSends_ = hold;
}

size_t FakeCentre::archived() {
    std::lock_guard<std::mutex> lock(mutex_);
    return archive_.size();
}

std::vector<Bytes> FakeCentre::requests() {
    std::lock_guard<std::mutex> lock(mutex_);
    return requests_;
}

size_t FakeCentre::countOpcode(uint8_t opcode) {
    std::lock_guard<std::mutex> lock(mutex_);
    size_t n = 0;
    // The size check matters because the log also holds requests too short to have an opcode byte.
    for (const Bytes& r : requests_)
        n += r.size() >= 2 && r[1] == opcode;
    return n;
}

// Counts the whole log, including requests that came before the call. On timeout the result is
// that of one last count.
bool FakeCentre::waitOpcode(uint8_t opcode, size_t n, uint32_t timeoutMs) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] {
        size_t seen = 0;
        for (const Bytes& r : requests_)
            seen += r.size() >= 2 && r[1] == opcode;
        return seen >= n;
    });
}

} // namespace nettest
