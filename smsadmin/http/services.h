// What `tgsms run` serves beside the transfer: the web administrator
// (--http) and the hooks (--on-receive, --on-sent). One small interface for
// the console program: options, start, the core's notifications, stop.
//
// Threads: everything here on the program's main thread; the server and the
// hooks have their own (see http_server.h, hooks.h).
#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "smsadmin/http/services_options.h"

class SMSADM;
namespace plat {
struct QueuedMessage;
}

namespace smshttp {

class AdminServices {
public:
    AdminServices();
    ~AdminServices();
    AdminServices(const AdminServices&) = delete;
    AdminServices& operator=(const AdminServices&) = delete;

    // Reads the token file, starts the hooks' workers and the server. False
    // with *error (the run fails, status 1). link/target describe the link
    // for /api/status ("direct", "network" or "none"; UTF-8 target).
    bool start(const ServiceOptions& o, SMSADM& adm, const std::string& link,
               const std::string& target, std::string* error);
    // "http://127.0.0.1:8025/" once the server listens, else "".
    std::string url() const;
    // Every notification of the transfer, as the console sees it.
    void notify(const plat::QueuedMessage& m);
    // The server first (no more requests), then the hooks.
    void stop();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace smshttp
