#include "smsadmin/http/api_request.h"

#include <cstdio>
#include <vector>

#include <nlohmann/json.hpp>

#include "smsadmin/store.h"
#include "util/cp1250.h"

namespace smshttp {

namespace {

ParsedRequest refuse(int status, std::string error, std::string allow = std::string()) {
    ParsedRequest r;
    r.status = status;
    r.error = std::move(error);
    r.allow = std::move(allow);
    return r;
}

bool digitsOnly(const std::string& s) {
    return !s.empty() && s.find_first_not_of("0123456789") == std::string::npos;
}

// A whole number up to max; false for anything else (signs, blanks, overflow).
bool parseCount(const std::string& s, uint64_t max, uint64_t* out) {
    if (!digitsOnly(s) || s.size() > 10)
        return false;
    uint64_t v = 0;
    for (char c : s)
        v = v * 10 + uint64_t(c - '0');
    if (v > max)
        return false;
    *out = v;
    return true;
}

const std::string* param(const Params& params, const char* name) {
    auto it = params.find(name);
    return it == params.end() ? nullptr : &it->second;
}

bool isSeparator(char c) {
    return c == ' ' || c == ',' || c == '.' || c == ';';
}

// Checks one recipient (already without separators); appends it to out.
bool takeNumber(const std::string& n, std::string* out, std::string* error) {
    for (size_t i = 0; i < n.size(); ++i) {
        const char c = n[i];
        if ((c >= '0' && c <= '9') || (c == '+' && i == 0))
            continue;
        std::string shown = static_cast<unsigned char>(c) < 0x20 || c == 0x7f
                                ? "a control character"
                                : "'" + n.substr(i, 1) + "'";
        if (static_cast<unsigned char>(c) >= 0x80)
            shown = "a character outside ASCII";
        *error = shown + " is not allowed in a number";
        return false;
    }
    if (n == "+") {
        *error = "'+' alone is not a number";
        return false;
    }
    if (n.size() > kNumberChars) {
        *error =
            "the number " + n + " is longer than " + std::to_string(kNumberChars) + " characters";
        return false;
    }
    if (!out->empty())
        *out += ';';
    *out += n;
    return true;
}

bool takeNumberList(const std::string& list, std::string* out, std::string* error) {
    size_t at = 0;
    while (at < list.size()) {
        while (at < list.size() && isSeparator(list[at]))
            ++at;
        size_t end = at;
        while (end < list.size() && !isSeparator(list[end]))
            ++end;
        if (end > at && !takeNumber(list.substr(at, end - at), out, error))
            return false;
        at = end;
    }
    return true;
}

const char kMethodsRead[] = "GET";
const char kMethodsList[] = "GET, POST";

} // namespace

bool parseQueueBody(const std::string& body, ParsedRequest* out) {
    auto bad = [&](std::string e) {
        out->status = 400;
        out->error = std::move(e);
        out->endpoint = Endpoint::None;
        return false;
    };
    // No exceptions: a parse error gives a discarded value.
    nlohmann::json j = nlohmann::json::parse(body, nullptr, false);
    if (j.is_discarded())
        return bad("malformed JSON");
    if (!j.is_object())
        return bad("the body must be a JSON object");
    auto numbers = j.find("numbers");
    if (numbers == j.end() || numbers->is_null())
        return bad("no number");
    std::string joined, error;
    if (numbers->is_string()) {
        if (!takeNumberList(numbers->get_ref<const std::string&>(), &joined, &error))
            return bad(error);
    } else if (numbers->is_array()) {
        for (const auto& n : *numbers) {
            if (!n.is_string())
                return bad("numbers must be a string or an array of strings");
            std::string s = n.get<std::string>();
            size_t from = s.find_first_not_of(' '), to = s.find_last_not_of(' ');
            s = from == std::string::npos ? std::string() : s.substr(from, to - from + 1);
            for (char c : s)
                if (isSeparator(c))
                    return bad("'" + std::string(1, c) +
                               "' is not allowed in a number (give each number as its own string)");
            if (!s.empty() && !takeNumber(s, &joined, &error))
                return bad(error);
        }
    } else {
        return bad("numbers must be a string or an array of strings");
    }
    if (joined.empty())
        return bad("no number");
    if (joined.size() > kStoreChars)
        return bad("the numbers take more than " + std::to_string(kStoreChars) + " characters");
    auto text = j.find("text");
    if (text == j.end() || !text->is_string())
        return bad("text must be a string");
    const std::string& utf8 = text->get_ref<const std::string&>();
    if (utf8.empty())
        return bad("the text is empty");
    if (utf8.find('\0') != std::string::npos)
        return bad("the text holds a NUL character");
    std::string bytes = cp1250::fromUtf8(utf8);
    // What code page 1250 cannot hold would go out as '?': refused.
    if (cp1250::toUtf8(bytes) != utf8)
        return bad("the text holds characters outside code page 1250");
    if (bytes.size() > kStoreChars)
        return bad("the text has " + std::to_string(bytes.size()) + " characters; at most " +
                   std::to_string(kStoreChars) + " are stored");
    out->numbers = joined;
    out->text = bytes;
    return true;
}

ParsedRequest parseRequest(const std::string& method, const std::string& path, const Params& params,
                           const std::string& body) {
    if (path.size() > kMaxPathBytes)
        return refuse(404, "no such resource");
    const bool get = method == "GET" || method == "HEAD";
    ParsedRequest r;
    auto only = [&](Endpoint e, const char* allow) {
        if (!get)
            return refuse(405, "method " + method + " is not allowed here", allow);
        ParsedRequest ok;
        ok.endpoint = e;
        return ok;
    };
    if (path == "/api/status")
        return only(Endpoint::Status, kMethodsRead);
    if (path == "/api/events")
        return only(Endpoint::Events, kMethodsRead);
    if (path == "/metrics")
        return only(Endpoint::Metrics, kMethodsRead);
    if (path.rfind("/api/", 0) != 0) {
        if (!get)
            return refuse(405, "method " + method + " is not allowed here", kMethodsRead);
        r.endpoint = Endpoint::Asset;
        return r;
    }
    const std::string prefix = "/api/messages/";
    if (path.rfind(prefix, 0) != 0)
        return refuse(404, "no such resource");
    std::string rest = path.substr(prefix.size());
    size_t slash = rest.find('/');
    std::string store = rest.substr(0, slash);
    if (store != "sent" && store != "received")
        return refuse(404, "no such store (sent or received)");
    r.sent = store == "sent";
    if (slash == std::string::npos) {
        if (get) {
            uint64_t v = 0;
            if (const std::string* o = param(params, "offset")) {
                if (!parseCount(*o, UINT32_MAX, &v))
                    return refuse(400, "offset must be a whole number");
                r.offset = static_cast<uint32_t>(v);
            }
            if (const std::string* l = param(params, "limit")) {
                if (!parseCount(*l, kMaxListLimit, &v) || v == 0)
                    return refuse(400, "limit must be a whole number from 1 to " +
                                           std::to_string(kMaxListLimit));
                r.limit = static_cast<uint32_t>(v);
            }
            r.endpoint = Endpoint::List;
            return r;
        }
        if (method == "POST" && r.sent) {
            if (!parseQueueBody(body, &r))
                return r;
            r.endpoint = Endpoint::Queue;
            return r;
        }
        return refuse(405, "method " + method + " is not allowed here",
                      r.sent ? kMethodsList : kMethodsRead);
    }
    rest = rest.substr(slash + 1);
    slash = rest.find('/');
    const std::string indexText = rest.substr(0, slash);
    const std::string action = slash == std::string::npos ? std::string() : rest.substr(slash + 1);
    if (!digitsOnly(indexText))
        return refuse(404, "no such record");
    if (slash != std::string::npos && (action != "read" || r.sent))
        return refuse(404, "no such resource");
    const bool read = slash != std::string::npos;
    if (read ? method != "POST" : method != "DELETE")
        return refuse(405, "method " + method + " is not allowed here", read ? "POST" : "DELETE");
    uint64_t index = 0;
    if (!parseCount(indexText, UINT32_MAX, &index))
        r.indexTooLarge = true;
    r.index = static_cast<uint32_t>(index);
    const std::string* id = param(params, "id");
    if (id == nullptr)
        return refuse(400, "id missing: give the record's id (?id=...) as the list shows it");
    if (!parseId(*id, &r.id))
        return refuse(400, "id must be the record's id, 16 hexadecimal digits");
    r.endpoint = read ? Endpoint::MarkRead : Endpoint::Delete;
    return r;
}

uint64_t recordId(uint32_t index, const uint8_t time[6], const char* number, const char* text) {
    // FNV-1a, 64 bits, over the fields with their terminating zeros.
    uint64_t h = 14695981039346656037ull;
    auto mix = [&h](uint8_t b) {
        h ^= b;
        h *= 1099511628211ull;
    };
    for (int i = 0; i < 4; ++i)
        mix(uint8_t(index >> (8 * i)));
    for (int i = 0; i < 6; ++i)
        mix(time[i]);
    for (size_t i = 0; i < SMS_STRING_SIZE; ++i) {
        mix(uint8_t(number[i]));
        if (number[i] == 0)
            break;
    }
    for (size_t i = 0; i < SMS_STRING_SIZE; ++i) {
        mix(uint8_t(text[i]));
        if (text[i] == 0)
            break;
    }
    return h;
}

std::string idText(uint64_t id) {
    static const char hex[] = "0123456789abcdef";
    std::string s(16, '0');
    for (int i = 15; i >= 0; --i, id >>= 4)
        s[size_t(i)] = hex[id & 15];
    return s;
}

bool parseId(const std::string& s, uint64_t* out) {
    if (s.size() != 16)
        return false;
    uint64_t v = 0;
    for (char c : s) {
        int d = c >= '0' && c <= '9'   ? c - '0'
                : c >= 'a' && c <= 'f' ? c - 'a' + 10
                : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                       : -1;
        if (d < 0)
            return false;
        v = v << 4 | uint64_t(d);
    }
    *out = v;
    return true;
}

void appendJsonString(std::string& out, const std::string& s) {
    static const char hex[] = "0123456789abcdef";
    out += '"';
    for (unsigned char c : s) {
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            if (c < 0x20 || c == 0x7f) {
                out += "\\u00";
                out += hex[c >> 4];
                out += hex[c & 15];
            } else {
                out += static_cast<char>(c);
            }
        }
    }
    out += '"';
}

std::string isoTime(const uint8_t time[6]) {
    // Each byte holds tens in its low and units in its high four bits.
    auto field = [&](int i) {
        int tens = time[i] & 15, units = time[i] >> 4;
        return (tens > 9 ? 9 : tens) * 10 + (units > 9 ? 9 : units);
    };
    char buf[80];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d", 2000 + field(0), field(1),
                  field(2), field(3), field(4), field(5));
    return buf;
}

const char* statusName(uint8_t status) {
    static const char* const names[] = {"queued", "sending", "sent", "failed", "new", "read"};
    return status < 6 ? names[status] : "unknown";
}

std::vector<std::string> splitNumbers(const char* list) {
    std::vector<std::string> out;
    std::string cur;
    for (const char* p = list;; ++p) {
        const char c = *p;
        if (c == 0 || c == ' ' || c == ',' || c == '.' || c == ';') {
            if (!cur.empty())
                out.push_back(cp1250::toUtf8(cur));
            cur.clear();
            if (c == 0)
                break;
        } else {
            cur += c;
        }
    }
    return out;
}

void appendRecordJson(std::string& out, bool sent, uint32_t index, uint8_t status,
                      const uint8_t time[6], const char* number, const char* text) {
    out += "{\"index\":" + std::to_string(index) + ",\"id\":\"" +
           idText(recordId(index, time, number, text)) + "\",\"status\":\"" + statusName(status) +
           "\",\"time\":\"" + isoTime(time) + "\",";
    if (sent) {
        out += "\"numbers\":[";
        bool first = true;
        for (const auto& n : splitNumbers(number)) {
            if (!first)
                out += ',';
            first = false;
            appendJsonString(out, n);
        }
        out += ']';
    } else {
        out += "\"sender\":";
        appendJsonString(out, cp1250::toUtf8(number));
    }
    out += ",\"text\":";
    appendJsonString(out, cp1250::toUtf8(text));
    out += '}';
}

bool isLoopbackHost(const std::string& host) {
    std::string h = host;
    for (char& c : h)
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    if (h == "localhost" || h == "::1" || h == "0:0:0:0:0:0:0:1")
        return true;
    // 127.0.0.0/8 written as four numbers.
    if (h.rfind("127.", 0) != 0)
        return false;
    int parts = 0;
    size_t at = 0;
    while (at <= h.size()) {
        size_t dot = h.find('.', at);
        std::string p = h.substr(at, dot == std::string::npos ? std::string::npos : dot - at);
        if (p.empty() || p.size() > 3 || p.find_first_not_of("0123456789") != std::string::npos ||
            std::stoi(p) > 255)
            return false;
        ++parts;
        if (dot == std::string::npos)
            break;
        at = dot + 1;
    }
    return parts == 4;
}

bool sameSecret(const std::string& a, const std::string& b) {
    unsigned char diff = a.size() == b.size() ? 0 : 1;
    const std::string& longer = a.size() >= b.size() ? a : b;
    for (size_t i = 0; i < longer.size(); ++i) {
        unsigned char x = i < a.size() ? static_cast<unsigned char>(a[i]) : 0;
        unsigned char y = i < b.size() ? static_cast<unsigned char>(b[i]) : 0;
        diff |= static_cast<unsigned char>(x ^ y);
    }
    return diff == 0;
}

std::string errorJson(const std::string& error) {
    std::string out = "{\"error\":";
    appendJsonString(out, error);
    out += '}';
    return out;
}

} // namespace smshttp
