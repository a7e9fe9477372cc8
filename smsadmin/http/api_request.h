// The administrator's HTTP API as pure functions: which endpoint a request
// names, with its parameters checked and its JSON body decoded; the JSON
// encoding of the answers. No store, no server: the server, the tests and the
// fuzz target share these.
#pragma once
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace smshttp {

enum class Endpoint {
    None,    // refused: status and error say why
    Asset,   // GET a file of the page (path)
    Status,  // GET /api/status
    Events,  // GET /api/events
    Metrics, // GET /metrics
    List,    // GET /api/messages/{sent|received}?offset=&limit=
    Queue,   // POST /api/messages/sent
    Delete,  // DELETE /api/messages/{sent|received}/INDEX?id=
    MarkRead // POST /api/messages/received/INDEX/read?id=
};

using Params = std::multimap<std::string, std::string>;

struct ParsedRequest {
    Endpoint endpoint = Endpoint::None;
    int status = 0;    // with Endpoint::None: the HTTP status of the refusal
    std::string error; // and what is wrong
    std::string allow; // with 405: the methods the path takes
    bool sent = true;
    uint32_t index = 0;
    bool indexTooLarge = false; // an index beyond any store: past the end
    uint64_t id = 0;
    uint32_t offset = 0;
    uint32_t limit = 100;
    std::string numbers; // Queue: recipients joined by ';', code page 1250
    std::string text;    // Queue: code page 1250
};

constexpr uint32_t kMaxListLimit = 1000;
constexpr size_t kMaxBodyBytes = 64 * 1024;
constexpr size_t kMaxPathBytes = 512;
constexpr size_t kStoreChars = 511; // what a number list or a text may hold
constexpr size_t kNumberChars = 15; // one recipient, as the sender takes it

// Routes method and path and checks the query parameters (httplib's
// decoded params) and, for a queue request, the body.
ParsedRequest parseRequest(const std::string& method, const std::string& path, const Params& params,
                           const std::string& body);

// Decodes a queue request's body into *out's numbers and text; false with
// out->error when it is refused (always a 400).
bool parseQueueBody(const std::string& body, ParsedRequest* out);

// A record's id: a fingerprint of its index, time, number and text bytes
// (not its status, so that marking it read keeps it).
uint64_t recordId(uint32_t index, const uint8_t time[6], const char* number, const char* text);
std::string idText(uint64_t id); // 16 lower-case hex digits
bool parseId(const std::string& s, uint64_t* out);

// Appends s (UTF-8) as a JSON string literal.
void appendJsonString(std::string& out, const std::string& s);
// "YYYY-MM-DDTHH:MM:SS" of a stored time stamp.
std::string isoTime(const uint8_t time[6]);
const char* statusName(uint8_t status); // "queued" ... "read"
std::string errorJson(const std::string& error);
// Whether host is a loopback address or name (127.0.0.0/8, ::1, localhost).
bool isLoopbackHost(const std::string& host);
// Compares in time that depends on the lengths only.
bool sameSecret(const std::string& a, const std::string& b);
// The recipients of a stored number list as the sender splits them (UTF-8).
std::vector<std::string> splitNumbers(const char* list);
// Appends one record as the lists give it (number and text in code page 1250).
void appendRecordJson(std::string& out, bool sent, uint32_t index, uint8_t status,
                      const uint8_t time[6], const char* number, const char* text);

} // namespace smshttp
