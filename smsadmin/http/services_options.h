// The options of `tgsms run` for the web administrator and the hooks.
#pragma once
#include <cstdint>
#include <string>

namespace smshttp {

struct ServiceOptions {
    bool http = false;
    std::string httpHost = "127.0.0.1";
    uint32_t httpPort = 0;
    std::string tokenFile;
    std::string onReceive;
    std::string onSent;
    uint32_t hookTimeoutMs = 30000;
    bool haveHookTimeout = false;
};

enum class OptionTaken { No, Yes, Bad };

// Takes the option at argv[*i] (and its value, moving *i past it) when it is
// one of these; Bad with *error naming what is wrong.
OptionTaken takeServiceOption(int argc, char** argv, int* i, ServiceOptions* o, std::string* error);
// Any of these options given (they belong to run).
bool anyServiceOption(const ServiceOptions& o);
// The checks across options (a non-loopback address needs a token file);
// false with *error (bad arguments).
bool checkServiceOptions(const ServiceOptions& o, std::string* error);
// Usage lines for the console's help.
extern const char kServiceUsage[];

} // namespace smshttp
