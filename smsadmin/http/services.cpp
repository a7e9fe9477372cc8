#include "smsadmin/http/services.h"

#include <fstream>

#include "platform/message.h"
#include "smsadmin/http/admin_front.h"
#include "smsadmin/http/event_hub.h"
#include "smsadmin/http/hooks.h"
#include "smsadmin/http/http_server.h"
#include "smsadmin/smsadm.h"

namespace smshttp {

namespace {

// The token: the file's first line without surrounding blanks.
bool readToken(const std::string& path, std::string* token, std::string* error) {
    std::ifstream f(path, std::ios::binary);
    if (!f) {
        *error = "cannot read the token file " + path;
        return false;
    }
    std::string line;
    std::getline(f, line);
    const char* blanks = " \t\r\n";
    size_t from = line.find_first_not_of(blanks), to = line.find_last_not_of(blanks);
    *token = from == std::string::npos ? std::string() : line.substr(from, to - from + 1);
    for (char c : *token)
        if (static_cast<unsigned char>(c) <= 0x20 || static_cast<unsigned char>(c) >= 0x7f) {
            *error = "the token in " + path + " holds a blank or a character outside ASCII";
            return false;
        }
    if (token->size() < 16) {
        *error = "the token in " + path + " is shorter than 16 characters";
        return false;
    }
    return true;
}

} // namespace

struct AdminServices::Impl {
    EventHub hub;
    HookRunner hooks;
    std::unique_ptr<AdminFront> front;
    std::unique_ptr<HttpServer> server;
    std::string url;
};

AdminServices::AdminServices() : impl_(std::make_unique<Impl>()) {}

AdminServices::~AdminServices() {
    stop();
}

bool AdminServices::start(const ServiceOptions& o, SMSADM& adm, const std::string& link,
                          const std::string& target, std::string* error) {
    Impl& s = *impl_;
    std::string token;
    if (o.http && !o.tokenFile.empty() && !readToken(o.tokenFile, &token, error))
        return false;
    const bool hooks = !o.onReceive.empty() || !o.onSent.empty();
    if (hooks && !s.hooks.start(o.hookTimeoutMs)) {
        *error = "cannot start the hooks' threads";
        return false;
    }
    s.front =
        std::make_unique<AdminFront>(adm, LinkInfo{link, target}, s.hub, hooks ? &s.hooks : nullptr,
                                     HookCommands{o.onReceive, o.onSent});
    if (!o.http)
        return true;
    s.server = std::make_unique<HttpServer>(*s.front, s.hub);
    if (!s.server->start(o.httpHost, o.httpPort, token, HttpLimits(), error)) {
        s.server.reset();
        s.hooks.stop();
        return false;
    }
    const bool v6 = o.httpHost.find(':') != std::string::npos;
    s.url = "http://" + (v6 ? "[" + o.httpHost + "]" : o.httpHost) + ":" +
            std::to_string(s.server->port()) + "/";
    return true;
}

std::string AdminServices::url() const {
    return impl_->url;
}

void AdminServices::notify(const plat::QueuedMessage& m) {
    if (impl_->front && m.message == SMS_NOTIFY_MESSAGE)
        impl_->front->notify(static_cast<uint32_t>(m.wParam), static_cast<intptr_t>(m.lParam));
}

void AdminServices::stop() {
    Impl& s = *impl_;
    if (s.server)
        s.server->stop();
    s.server.reset();
    s.hooks.stop();
}

} // namespace smshttp
