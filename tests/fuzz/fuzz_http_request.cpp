// libFuzzer target: the web administrator's request parsing of every
// endpoint. The input is a method byte, a path up to '\n', query parameters
// as "name=value" lines up to an empty line, then the body. Every outcome is
// checked against what the API promises: a refusal has a 4xx status and a
// reason; an accepted queue request holds only what the store and the sender
// take.
#include <cstdint>
#include <cstdlib>
#include <string>

#include <nlohmann/json.hpp>

#include "smsadmin/http/api_request.h"
#include "util/cp1250.h"

namespace {

void check(bool ok) {
    if (!ok)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0)
        return 0;
    static const char* const methods[] = {"GET", "POST", "DELETE", "PUT", "HEAD", "PATCH"};
    const std::string method = methods[data[0] % 6];
    std::string in(reinterpret_cast<const char*>(data + 1), size - 1);
    size_t nl = in.find('\n');
    const std::string path = in.substr(0, nl);
    in = nl == std::string::npos ? std::string() : in.substr(nl + 1);
    smshttp::Params params;
    while (!in.empty()) {
        nl = in.find('\n');
        std::string line = in.substr(0, nl);
        in = nl == std::string::npos ? std::string() : in.substr(nl + 1);
        if (line.empty())
            break;
        size_t eq = line.find('=');
        params.emplace(line.substr(0, eq), eq == std::string::npos ? "" : line.substr(eq + 1));
    }
    const std::string& body = in;

    smshttp::ParsedRequest r = smshttp::parseRequest(method, path, params, body);
    if (r.endpoint == smshttp::Endpoint::None) {
        check(r.status == 400 || r.status == 404 || r.status == 405);
        check(!r.error.empty());
        check((r.status == 405) == !r.allow.empty());
    } else {
        check(r.status == 0);
        check(r.limit >= 1 && r.limit <= smshttp::kMaxListLimit);
    }
    // Also the body alone, as a queue request, whatever the path.
    smshttp::ParsedRequest q;
    if (smshttp::parseQueueBody(body, &q)) {
        check(!q.numbers.empty() && q.numbers.size() <= smshttp::kStoreChars);
        for (size_t i = 0; i < q.numbers.size(); ++i) {
            const char c = q.numbers[i];
            check((c >= '0' && c <= '9') || c == ';' ||
                  (c == '+' && (i == 0 || q.numbers[i - 1] == ';')));
        }
        check(!q.text.empty() && q.text.size() <= smshttp::kStoreChars);
        check(q.text.find('\0') == std::string::npos);
        check(cp1250::fromUtf8(cp1250::toUtf8(q.text)) == q.text);
    } else {
        check(q.status == 400 && !q.error.empty());
    }
    // A reason never echoes raw bytes: its JSON is always valid.
    const std::string e = smshttp::errorJson(r.error + q.error);
    check(!nlohmann::json::parse(e, nullptr, false).is_discarded());
    return 0;
}
