#include "smsadmin/http/services_options.h"

#include "smsadmin/http/api_request.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace smshttp {

const char kServiceUsage[] =
    "      [--http [ADDR:]PORT [--http-token-file FILE]]\n"
    "      [--on-receive CMD] [--on-sent CMD] [--hook-timeout SECONDS]\n"
    "                                --http also serves the web administrator and its JSON\n"
    "                                API on ADDR (default 127.0.0.1; [::1] for IPv6); an\n"
    "                                address beyond loopback needs --http-token-file, whose\n"
    "                                first line is the token every API request must carry\n"
    "                                (Authorization: Bearer TOKEN). --on-receive CMD runs\n"
    "                                CMD through /bin/sh after each received SMS is stored\n"
    "                                (TG_INDEX, TG_ID, TG_SENDER, TG_TIME; the text on its\n"
    "                                stdin), --on-sent CMD after a record is sent or failed\n"
    "                                (TG_INDEX, TG_ID, TG_STATUS, TG_NUMBERS, TG_TIME); at\n"
    "                                most 4 at a time, each ended after --hook-timeout\n"
    "                                seconds (default 30).\n";

namespace {

bool parsePort(const std::string& s, uint32_t* out) {
    if (s.empty() || s.size() > 5 || s.find_first_not_of("0123456789") != std::string::npos)
        return false;
    unsigned long v = std::strtoul(s.c_str(), nullptr, 10);
    if (v > 65535)
        return false;
    *out = static_cast<uint32_t>(v);
    return true;
}

bool parseListen(const std::string& s, ServiceOptions* o) {
    std::string host, port;
    if (!s.empty() && s[0] == '[') {
        size_t end = s.find(']');
        if (end == std::string::npos || end + 1 >= s.size() || s[end + 1] != ':')
            return false;
        host = s.substr(1, end - 1);
        port = s.substr(end + 2);
    } else {
        size_t colon = s.rfind(':');
        if (colon != std::string::npos && s.find(':') != colon)
            return false; // a bare IPv6 address needs its brackets
        if (colon != std::string::npos) {
            host = s.substr(0, colon);
            port = s.substr(colon + 1);
        } else {
            port = s;
        }
    }
    if (!parsePort(port, &o->httpPort))
        return false;
    if (!host.empty()) {
        if (host.size() > 253)
            return false;
        o->httpHost = host;
    }
    return true;
}

} // namespace

OptionTaken takeServiceOption(int argc, char** argv, int* i, ServiceOptions* o,
                              std::string* error) {
    const std::string a = argv[*i];
    auto value = [&](std::string* out) {
        if (*i + 1 >= argc)
            return false;
        *out = argv[++*i];
        return true;
    };
    std::string v;
    if (a == "--http") {
        if (!value(&v) || !parseListen(v, o)) {
            *error = "--http needs [ADDR:]PORT (PORT 0 to 65535)";
            return OptionTaken::Bad;
        }
        o->http = true;
        return OptionTaken::Yes;
    }
    if (a == "--http-token-file") {
        if (!value(&o->tokenFile) || o->tokenFile.empty()) {
            *error = "--http-token-file needs a file name";
            return OptionTaken::Bad;
        }
        return OptionTaken::Yes;
    }
    if (a == "--on-receive" || a == "--on-sent") {
        if (!value(&v) || v.empty()) {
            *error = a + " needs a command";
            return OptionTaken::Bad;
        }
        (a == "--on-receive" ? o->onReceive : o->onSent) = v;
        return OptionTaken::Yes;
    }
    if (a == "--hook-timeout") {
        // Tenths allowed ("0.5"), so that tests need not wait whole seconds.
        if (!value(&v) || v.empty() || v.size() > 8 ||
            v.find_first_not_of("0123456789.") != std::string::npos ||
            std::count(v.begin(), v.end(), '.') > 1 || v.front() == '.' || v.back() == '.') {
            *error = "--hook-timeout needs seconds from 0.1 to 86400";
            return OptionTaken::Bad;
        }
        const double s = std::strtod(v.c_str(), nullptr);
        if (s < 0.1 || s > 86400) {
            *error = "--hook-timeout needs seconds from 0.1 to 86400";
            return OptionTaken::Bad;
        }
        o->hookTimeoutMs = static_cast<uint32_t>(s * 1000 + 0.5);
        o->haveHookTimeout = true;
        return OptionTaken::Yes;
    }
    return OptionTaken::No;
}

bool anyServiceOption(const ServiceOptions& o) {
    return o.http || !o.tokenFile.empty() || !o.onReceive.empty() || !o.onSent.empty() ||
           o.haveHookTimeout;
}

bool checkServiceOptions(const ServiceOptions& o, std::string* error) {
    if (!o.tokenFile.empty() && !o.http) {
        *error = "--http-token-file belongs to --http";
        return false;
    }
    if (o.haveHookTimeout && o.onReceive.empty() && o.onSent.empty()) {
        *error = "--hook-timeout belongs to --on-receive and --on-sent";
        return false;
    }
    if (o.http && o.tokenFile.empty() && !isLoopbackHost(o.httpHost)) {
        *error = "--http " + o.httpHost +
                 " would serve beyond this machine without a token: give --http-token-file "
                 "FILE, or a loopback address";
        return false;
    }
    return true;
}

} // namespace smshttp
