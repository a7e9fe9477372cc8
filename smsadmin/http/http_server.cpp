#include "smsadmin/http/http_server.h"

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <functional>
#include <httplib.h>
#include <mutex>
#include <vector>

#include "platform/native_socket.h"
#include "platform/system.h"
#include "platform/thread.h"
#include "smsadmin/http/admin_front.h"
#include "smsadmin/http/api_request.h"
#include "smsadmin/http/assets.h"
#include "smsadmin/http/event_hub.h"

namespace smshttp {

namespace {

// Workers made on demand up to a bound: a connection is served by a free
// worker, or by a new one while there are fewer than the bound, else it
// waits its turn. Slow clients thus hold at most their own workers.
class Pool : public httplib::TaskQueue {
public:
    explicit Pool(size_t maxWorkers) : max_(maxWorkers) {}
    ~Pool() override { shutdown(); }

    void enqueue(std::function<void()> fn) override {
        std::lock_guard<std::mutex> g(m_);
        jobs_.push_back(std::move(fn));
        // Each idle worker takes one job; one woken but not yet running
        // still counts as idle, so the waiting jobs are what decides.
        if (jobs_.size() > idle_ && threads_.size() < max_) {
            plat::ThreadHandle t;
            // Big enough for the library's regular expressions on a long path.
            if (plat::startThread(&Pool::entry, this, 1024 * 1024, &t))
                threads_.push_back(t);
        }
        cv_.notify_one();
    }

    void shutdown() override {
        std::vector<plat::ThreadHandle> threads;
        {
            std::lock_guard<std::mutex> g(m_);
            stop_ = true;
            cv_.notify_all();
            threads.swap(threads_);
        }
        for (auto& t : threads)
            plat::joinThread(t);
    }

private:
    static void entry(void* self) { static_cast<Pool*>(self)->run(); }
    void run() {
        std::unique_lock<std::mutex> g(m_);
        for (;;) {
            ++idle_;
            cv_.wait(g, [&] { return stop_ || !jobs_.empty(); });
            --idle_;
            // Connections already accepted are still served (and closed).
            if (jobs_.empty())
                return;
            std::function<void()> fn = std::move(jobs_.front());
            jobs_.pop_front();
            g.unlock();
            fn();
            g.lock();
        }
    }

    const size_t max_;
    std::mutex m_;
    std::condition_variable cv_;
    std::deque<std::function<void()>> jobs_;
    std::vector<plat::ThreadHandle> threads_;
    size_t idle_ = 0;
    bool stop_ = false;
};

// A connection's stream with bounds of its own: a request may read at most
// kRequestBytes (head and body) within kRequestMs from its first byte, and
// every wait has a time-out. The library's own reader would take a request
// line of any length a byte at a time, so a client streaming bytes without a
// line break would grow it without end, and a trickle of headers would hold
// a worker for ever.
class GuardedStream : public httplib::Stream {
public:
    static constexpr size_t kRequestBytes = 16 * 1024 + kMaxBodyBytes + 1024;
    static constexpr uint32_t kRequestMs = 10000;

    GuardedStream(intptr_t fd, const HttpLimits& l) : fd_(fd), limits_(l) {}

    void beginRequest() {
        budget_ = kRequestBytes;
        waited_ = 0;
        started_ = plat::monotonicMs();
    }
    bool buffered() const { return at_ < end_; }
    // The answer is the last on this connection (a refused request whose
    // body was not read).
    bool closeAfter = false;

    bool is_readable() const override { return buffered() || waitReadable(); }
    bool is_writable() const override {
        return plat::nativeWaitWritable(fd_, limits_.writeTimeoutS * 1000) > 0;
    }
    ssize_t read(char* ptr, size_t size) override {
        if (!buffered()) {
            if (budget_ == 0 || !waitReadable())
                return -1;
            long n = plat::nativeRecv(fd_, buf_, budget_ < sizeof buf_ ? budget_ : sizeof buf_);
            if (n <= 0)
                return n < 0 ? -1 : 0;
            budget_ -= static_cast<size_t>(n);
            waited_ = 0;
            at_ = 0;
            end_ = static_cast<size_t>(n);
        }
        const size_t n = size < end_ - at_ ? size : end_ - at_;
        std::memcpy(ptr, buf_ + at_, n);
        at_ += n;
        return static_cast<ssize_t>(n);
    }
    // The library writes an answer's head and its body apart: a head is held
    // back and goes out with the body in one send (one segment, one wake-up
    // of the client). A head without a body goes out before the next read.
    ssize_t write(const char* ptr, size_t size) override {
        const bool head = size >= 4 && size <= 4096 && held_.empty() &&
                          std::memcmp(ptr + size - 4, "\r\n\r\n", 4) == 0 &&
                          std::memcmp(ptr, "HTTP/1.1 ", 9 < size ? 9 : size) == 0;
        if (head) {
            held_.assign(ptr, size);
            return static_cast<ssize_t>(size);
        }
        if (!held_.empty()) {
            held_.append(ptr, size);
            const bool ok = sendAll(held_.data(), held_.size());
            held_.clear();
            return ok ? static_cast<ssize_t>(size) : -1;
        }
        return sendAll(ptr, size) ? static_cast<ssize_t>(size) : -1;
    }
    bool flush() {
        if (held_.empty())
            return true;
        const bool ok = sendAll(held_.data(), held_.size());
        held_.clear();
        return ok;
    }
    void get_remote_ip_and_port(std::string& ip, int& port) const override {
        if (!plat::nativePeerName(fd_, false, &ip, &port)) {
            ip.clear();
            port = 0;
        }
    }
    void get_local_ip_and_port(std::string& ip, int& port) const override {
        if (!plat::nativePeerName(fd_, true, &ip, &port)) {
            ip.clear();
            port = 0;
        }
    }
    socket_t socket() const override { return static_cast<socket_t>(fd_); }

    // Set when the server stops: a slow client's read ends within 100 ms.
    const std::atomic<bool>* stopping = nullptr;

private:
    bool sendAll(const char* ptr, size_t size) {
        size_t done = 0;
        while (done < size) {
            if (!is_writable())
                return false;
            long n = plat::nativeSend(fd_, ptr + done, size - done);
            if (n <= 0)
                return false;
            done += static_cast<size_t>(n);
        }
        return true;
    }
    bool waitReadable() const {
        for (;;) {
            const uint32_t left = readWaitMs();
            if (left == 0 || (stopping != nullptr && stopping->load()))
                return false;
            const uint32_t slice = left < 100 ? left : 100;
            const int r = plat::nativeWaitReadable(fd_, slice);
            if (r != 0)
                return r > 0;
            // A slice without data counts against the read time-out.
            waited_ += slice;
        }
    }
    // What is left of the read time-out (since the last data) and of the
    // request's time.
    uint32_t readWaitMs() const {
        const uint64_t spent = plat::monotonicMs() - started_;
        const uint64_t left = spent >= kRequestMs ? 0 : kRequestMs - spent;
        const uint64_t timeout = limits_.readTimeoutS * 1000ull;
        const uint64_t wait = waited_ >= timeout ? 0 : timeout - waited_;
        return static_cast<uint32_t>(left < wait ? left : wait);
    }

    intptr_t fd_;
    const HttpLimits& limits_;
    size_t budget_ = kRequestBytes;
    uint64_t started_ = 0;
    mutable uint64_t waited_ = 0; // ms without data in the current read
    std::string held_;            // an answer's head waiting for its body
    char buf_[4096];
    size_t at_ = 0, end_ = 0;
};

// The stream of the request this worker serves (the handlers run on it).
thread_local GuardedStream* tStream = nullptr;

// The library's server, its connections served through GuardedStream.
class Server : public httplib::Server {
public:
    HttpLimits limits;
    std::atomic<bool> stopping{false};
    intptr_t listenFd() const { return static_cast<intptr_t>(svr_sock_.load()); }

private:
    bool process_and_close_socket(socket_t sock) override {
        GuardedStream s(static_cast<intptr_t>(sock), limits);
        s.stopping = &stopping;
        tStream = &s;
        for (uint32_t left = limits.keepAliveMax; left > 0; --left) {
            if (!waitForRequest(s))
                break;
            s.beginRequest();
            bool closed = false;
            const bool ok = process_request(s, left == 1, closed, nullptr);
            if (!s.flush() || !ok || closed || s.closeAfter)
                break;
        }
        tStream = nullptr;
        plat::nativeClose(static_cast<intptr_t>(sock));
        return true;
    }
    // Idle keep-alive, in slices so that a stopping server ends it soon.
    bool waitForRequest(GuardedStream& s) {
        const uint64_t start = plat::monotonicMs();
        while (!stopping.load() && svr_sock_.load() != INVALID_SOCKET) {
            if (s.buffered() || plat::nativeWaitReadable(s.socket(), 100) != 0)
                return true;
            if (plat::monotonicMs() - start >= limits.keepAliveS * 1000ull)
                return false;
        }
        return false;
    }
};

// Answered without reading the body: the connection ends after the answer,
// so that the body is never taken for the next request.
void closeAfterAnswer(httplib::Response& res) {
    res.set_header("Connection", "close");
    if (tStream != nullptr)
        tStream->closeAfter = true;
}

std::string lower(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    return s;
}

// The host part of a Host header ("[::1]:8025" gives "::1").
std::string hostOf(const std::string& hostHeader) {
    if (!hostHeader.empty() && hostHeader[0] == '[') {
        size_t end = hostHeader.find(']');
        return end == std::string::npos ? std::string() : hostHeader.substr(1, end - 1);
    }
    return hostHeader.substr(0, hostHeader.find(':'));
}

void setError(httplib::Response& res, int status, const std::string& what) {
    res.status = status;
    res.set_content(errorJson(what), "application/json");
}

} // namespace

struct HttpServer::Impl {
    Impl(AdminFront& f, EventHub& h) : front(f), hub(h) {}

    httplib::Server::HandlerResponse preRoute(const httplib::Request& req, httplib::Response& res);
    void serve(const ParsedRequest& p, const httplib::Request& req, httplib::Response& res);
    void events(httplib::Response& res);
    static void listenEntry(void* self) { static_cast<Impl*>(self)->server.listen_after_bind(); }

    AdminFront& front;
    EventHub& hub;
    Server server;
    std::string token;
    HttpLimits limits;
    int port = 0;
    plat::ThreadHandle thread;
};

HttpServer::HttpServer(AdminFront& front, EventHub& hub)
    : impl_(std::make_unique<Impl>(front, hub)) {}

HttpServer::~HttpServer() {
    stop();
}

uint32_t HttpServer::port() const {
    return static_cast<uint32_t>(impl_->port);
}

httplib::Server::HandlerResponse HttpServer::Impl::preRoute(const httplib::Request& req,
                                                            httplib::Response& res) {
    using R = httplib::Server::HandlerResponse;
    size_t headerBytes = req.method.size() + req.target.size();
    for (const auto& [name, value] : req.headers)
        headerBytes += name.size() + value.size() + 4;
    const bool hasBody = req.has_header("Content-Length") || req.has_header("Transfer-Encoding");
    // Every answer given here before the body is read ends the connection.
    if (hasBody)
        closeAfterAnswer(res);
    if (headerBytes > limits.maxHeaderBytes) {
        setError(res, 431, "the request's headers are too large");
        return R::Handled;
    }
    const std::string host = req.get_header_value("Host");
    // Without a token the server is this machine's only: a page of another
    // site whose name was pointed at 127.0.0.1 is not served.
    // (A client without Host at all is no browser: it may go on.)
    if (token.empty() && !host.empty() && !isLoopbackHost(hostOf(host))) {
        setError(res, 403, "the Host header does not name this server");
        return R::Handled;
    }
    const bool guarded = req.path.rfind("/api/", 0) == 0 || req.path == "/metrics";
    if (guarded && !token.empty()) {
        const std::string auth = req.get_header_value("Authorization");
        const std::string scheme = "Bearer ";
        if (auth.size() <= scheme.size() || lower(auth.substr(0, scheme.size())) != "bearer " ||
            !sameSecret(auth.substr(scheme.size()), token)) {
            res.set_header("WWW-Authenticate", "Bearer");
            setError(res, 401, "a valid token is needed (Authorization: Bearer TOKEN)");
            return R::Handled;
        }
    }
    const bool changes = req.method == "POST" || req.method == "DELETE" || req.method == "PUT" ||
                         req.method == "PATCH";
    if (changes && req.has_header("Origin") && req.get_header_value("Origin") != "http://" + host) {
        setError(res, 403, "a request from another site's page is refused");
        return R::Handled;
    }
    if (req.method == "POST") {
        std::string type = lower(req.get_header_value("Content-Type"));
        type = type.substr(0, type.find(';'));
        while (!type.empty() && type.back() == ' ')
            type.pop_back();
        if (type != "application/json") {
            setError(res, 415, "a POST must carry Content-Type: application/json");
            return R::Handled;
        }
        const std::string length = req.get_header_value("Content-Length");
        if (!length.empty() &&
            (length.size() > 9 || std::strtoul(length.c_str(), nullptr, 10) > kMaxBodyBytes)) {
            setError(res, 413, "the body is larger than 64 KiB");
            return R::Handled;
        }
        // The library would read a chunked body whole, whatever its size.
        if (req.has_header("Transfer-Encoding")) {
            setError(res, 411, "a POST must give its length (Content-Length)");
            return R::Handled;
        }
    }
    ParsedRequest p = parseRequest(req.method, req.path, req.params, std::string());
    if (req.method == "POST" &&
        ((p.endpoint == Endpoint::None && p.status == 400 && req.path == "/api/messages/sent") ||
         p.endpoint == Endpoint::MarkRead)) {
        // The body decides: the POST handler reads it, and the connection
        // may go on.
        if (tStream != nullptr)
            tStream->closeAfter = false;
        res.headers.erase("Connection");
        return R::Unhandled;
    }
    serve(p, req, res);
    return R::Handled;
}

void HttpServer::Impl::serve(const ParsedRequest& p, const httplib::Request& req,
                             httplib::Response& res) {
    if (p.endpoint == Endpoint::None) {
        if (!p.allow.empty())
            res.set_header("Allow", p.allow);
        setError(res, p.status, p.error);
        return;
    }
    if (p.endpoint == Endpoint::Asset) {
        const Asset* a = findAsset(req.path.c_str());
        if (a == nullptr) {
            setError(res, 404, "no such resource");
            return;
        }
        res.set_content(reinterpret_cast<const char*>(a->data), a->size, a->contentType);
        res.set_header("Cache-Control", "no-cache");
        res.set_header("Content-Security-Policy",
                       "default-src 'self'; img-src 'self' data:; frame-ancestors 'none'");
        res.set_header("X-Content-Type-Options", "nosniff");
        res.set_header("Referrer-Policy", "no-referrer");
        return;
    }
    if (p.endpoint == Endpoint::Events) {
        events(res);
        return;
    }
    Answer a = front.handle(p);
    res.status = a.status;
    res.set_header("Cache-Control", "no-store");
    if (!a.body.empty())
        res.set_content(a.body, a.contentType.c_str());
}

void HttpServer::Impl::events(httplib::Response& res) {
    std::shared_ptr<EventHub::Subscriber> sub = hub.subscribe();
    if (!sub) {
        setError(res, 503, "too many event streams are open");
        return;
    }
    res.set_header("Cache-Control", "no-store");
    res.set_header("X-Accel-Buffering", "no");
    auto first = std::make_shared<bool>(true);
    EventHub* h = &hub;
    AdminFront* f = &front;
    res.set_chunked_content_provider(
        "text/event-stream",
        [h, f, sub, first](size_t, httplib::DataSink& sink) {
            std::string out;
            if (*first) {
                *first = false;
                out = "retry: 2000\nevent: status\ndata: " + f->statusJson() + "\n\n";
                return sink.write(out.data(), out.size());
            }
            bool ended = false;
            if (!h->next(sub, 15000, &out, &ended)) {
                if (ended) {
                    sink.done();
                    return true;
                }
                // A comment now and then finds a reader that went away.
                out = ": ping\n\n";
            }
            return sink.write(out.data(), out.size());
        },
        [h, sub](bool) { h->unsubscribe(sub); });
}

bool HttpServer::start(const std::string& host, uint32_t port, const std::string& token,
                       const HttpLimits& limits, std::string* error) {
    Impl& s = *impl_;
    s.token = token;
    s.limits = limits;
    s.server.limits = limits;
    const size_t workers = limits.maxWorkers;
    s.server.new_task_queue = [workers] { return new Pool(workers); };
    s.server.set_read_timeout(limits.readTimeoutS, 0);
    s.server.set_write_timeout(limits.writeTimeoutS, 0);
    s.server.set_keep_alive_timeout(limits.keepAliveS);
    s.server.set_keep_alive_max_count(limits.keepAliveMax);
    s.server.set_payload_max_length(kMaxBodyBytes);
    s.server.set_tcp_nodelay(true);
    s.server.set_pre_routing_handler(
        [&s](const httplib::Request& req, httplib::Response& res) { return s.preRoute(req, res); });
    auto post = [&s](const httplib::Request& req, httplib::Response& res) {
        s.serve(parseRequest(req.method, req.path, req.params, req.body), req, res);
    };
    s.server.Post("/api/messages/sent", post);
    s.server.Post(R"(/api/messages/received/[0-9]{1,20}/read)", post);
    // Answers the library makes itself (a body too large, a bad request
    // line) get a JSON body too.
    s.server.set_error_handler([](const httplib::Request&, httplib::Response& res) {
        if (res.body.empty()) {
            const char* what = res.status == 413   ? "the body is larger than 64 KiB"
                               : res.status == 404 ? "no such resource"
                                                   : "the request is malformed";
            res.set_content(errorJson(what), "application/json");
        }
    });
    s.server.set_exception_handler(
        [](const httplib::Request&, httplib::Response& res, std::exception_ptr) {
            setError(res, 500, "internal error");
        });
    AdminFront* f = &s.front;
    s.server.set_logger(
        [f](const httplib::Request&, const httplib::Response& res) { f->countHttp(res.status); });
    // The library's default would also set SO_REUSEPORT: a second program
    // could then share this port and take some of its connections.
    s.server.set_socket_options([](auto fd) { plat::nativeListenerOptions(fd); });
    errno = 0;
    if (port == 0) {
        s.port = s.server.bind_to_any_port(host);
        if (s.port <= 0) {
            *error = "cannot listen on " + host + ": " +
                     (errno != 0 ? std::strerror(errno) : "the address is not usable");
            return false;
        }
    } else {
        if (!s.server.bind_to_port(host, static_cast<int>(port))) {
            *error = "cannot listen on " + host + ":" + std::to_string(port) + ": " +
                     (errno != 0 ? std::strerror(errno) : "the address is not usable");
            return false;
        }
        s.port = static_cast<int>(port);
    }
    // The library listens with a backlog of 5: a burst of clients would be
    // refused or wait for SYN retries.
    plat::nativeListenBacklog(s.server.listenFd(), 1024);
    if (!plat::startThread(&Impl::listenEntry, &s, 256 * 1024, &s.thread)) {
        *error = "cannot start the HTTP server's thread";
        return false;
    }
    return true;
}

void HttpServer::stop() {
    Impl& s = *impl_;
    if (!s.thread)
        return;
    s.hub.close();
    s.server.stopping = true;
    // A stop that comes before the listening thread has begun would be
    // lost: repeated until the thread is gone.
    while (!plat::threadFinished(s.thread)) {
        s.server.stop();
        plat::sleepMs(5);
    }
    plat::joinThread(s.thread);
    s.thread = plat::ThreadHandle();
}

} // namespace smshttp
