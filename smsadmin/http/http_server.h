// The HTTP/1.1 server of the web administrator: the JSON API, the event
// stream, /metrics and the page, over AdminFront.
//
// Security: a token (when given) guards /api and /metrics; without one only a
// loopback Host is served (no DNS-rebound name can reach the API); a POST
// needs a JSON body type, and a POST or DELETE that names an Origin must name
// this server's. Limits on header and body sizes, read and write time-outs,
// and a bounded number of workers keep slow or hostile clients from holding
// the server.
//
// Threads: start/stop on the owner's thread; one listening thread; the
// workers of its pool serve the connections.
#pragma once
#include <cstdint>
#include <memory>
#include <string>

namespace smshttp {

class AdminFront;
class EventHub;

struct HttpLimits {
    uint32_t maxWorkers = 512; // connections served at once; more wait
    uint32_t readTimeoutS = 5;
    uint32_t writeTimeoutS = 5;
    uint32_t keepAliveS = 5;
    uint32_t keepAliveMax = 100;
    uint32_t maxHeaderBytes = 16 * 1024;
};

class HttpServer {
public:
    HttpServer(AdminFront& front, EventHub& hub);
    ~HttpServer();
    HttpServer(const HttpServer&) = delete;
    HttpServer& operator=(const HttpServer&) = delete;

    // Binds host:port (port 0: a free one) and serves on a thread of its own.
    // token: "" for none. False with *error naming the reason.
    bool start(const std::string& host, uint32_t port, const std::string& token,
               const HttpLimits& limits, std::string* error);
    uint32_t port() const;
    void stop();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace smshttp
