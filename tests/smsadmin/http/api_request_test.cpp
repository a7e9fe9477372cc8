// The API's request parsing and encoding as pure functions: routes, methods,
// parameters, queue bodies, ids, hosts.
#include <gtest/gtest.h>

#include <string>

#include "smsadmin/http/api_request.h"

namespace {

using smshttp::Endpoint;
using smshttp::Params;
using smshttp::parseRequest;

// A row is either accepted, with its endpoint and status 0, or refused, with Endpoint::None and
// the HTTP status to answer. An unknown path gives 404, a known path with the wrong method 405 and
// a bad parameter 400. The record index is part of the path, so a malformed one such as "x" or
// "-1" counts as an unknown path, not as a bad parameter.
TEST(ApiRequest, RoutesMethodsAndParameters) {
    struct Case {
        const char* method;
        // A std::string and not a char pointer, because the last row builds its path of 605
        // characters at run time.
        std::string path;
        Params params;
        Endpoint endpoint;
        int status; // with None
    } cases[] = {
        {"GET", "/api/status", {}, Endpoint::Status, 0},
        {"GET", "/api/events", {}, Endpoint::Events, 0},
        {"GET", "/metrics", {}, Endpoint::Metrics, 0},
        {"GET", "/", {}, Endpoint::Asset, 0},
        {"GET", "/app.js", {}, Endpoint::Asset, 0},
        {"POST", "/", {}, Endpoint::None, 405},
        {"POST", "/api/status", {}, Endpoint::None, 405},
        {"DELETE", "/metrics", {}, Endpoint::None, 405},
        {"GET", "/api/nothing", {}, Endpoint::None, 404},
        {"GET", "/api/messages/both", {}, Endpoint::None, 404},
        {"GET", "/api/messages/sent", {}, Endpoint::List, 0},
        {"GET", "/api/messages/received", {{"offset", "5"}, {"limit", "1000"}}, Endpoint::List, 0},
        {"GET", "/api/messages/sent", {{"limit", "1001"}}, Endpoint::None, 400},
        {"GET", "/api/messages/sent", {{"limit", "0"}}, Endpoint::None, 400},
        {"GET", "/api/messages/sent", {{"offset", "-1"}}, Endpoint::None, 400},
        {"GET", "/api/messages/sent", {{"offset", "4294967296"}}, Endpoint::None, 400},
        {"GET", "/api/messages/sent", {{"offset", " 1"}}, Endpoint::None, 400},
        {"POST", "/api/messages/received", {}, Endpoint::None, 405},
        {"PUT", "/api/messages/sent", {}, Endpoint::None, 405},
        {"DELETE", "/api/messages/sent/3", {{"id", "0123456789abcdef"}}, Endpoint::Delete, 0},
        {"DELETE",
         "/api/messages/received/99999999999",
         {{"id", "0123456789ABCDEF"}},
         Endpoint::Delete,
         0},
        {"DELETE", "/api/messages/sent/3", {}, Endpoint::None, 400},
        {"DELETE", "/api/messages/sent/3", {{"id", "xyz"}}, Endpoint::None, 400},
        {"DELETE", "/api/messages/sent/3", {{"id", "0123456789abcdef0"}}, Endpoint::None, 400},
        {"DELETE", "/api/messages/sent/x", {{"id", "0123456789abcdef"}}, Endpoint::None, 404},
        {"DELETE", "/api/messages/sent/-1", {{"id", "0123456789abcdef"}}, Endpoint::None, 404},
        {"GET", "/api/messages/sent/3", {}, Endpoint::None, 405},
        {"POST",
         "/api/messages/received/3/read",
         {{"id", "0123456789abcdef"}},
         Endpoint::MarkRead,
         0},
        {"POST", "/api/messages/sent/3/read", {{"id", "0123456789abcdef"}}, Endpoint::None, 404},
        {"POST",
         "/api/messages/received/3/unread",
         {{"id", "0123456789abcdef"}},
         Endpoint::None,
         404},
        {"DELETE",
         "/api/messages/received/3/read",
         {{"id", "0123456789abcdef"}},
         Endpoint::None,
         405},
        {"GET", "/api/" + std::string(600, 'a'), {}, Endpoint::None, 404},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.method) + " " + c.path.substr(0, 60));
        auto r = parseRequest(c.method, c.path, c.params, "");
        EXPECT_EQ(r.endpoint, c.endpoint);
        EXPECT_EQ(r.status, c.status) << r.error;
        if (c.status != 0) {
            EXPECT_FALSE(r.error.empty());
        }
        // HTTP requires an Allow header on a 405 answer, so the parser has to supply the permitted
        // methods along with the status.
        if (c.status == 405) {
            EXPECT_FALSE(r.allow.empty());
        }
    }
    // The table checks only endpoint and status; from here on the parsed values themselves are
    // read back.
    auto r = parseRequest("GET", "/api/messages/received", {{"offset", "7"}, {"limit", "40"}}, "");
    EXPECT_FALSE(r.sent);
    EXPECT_EQ(r.offset, 7u);
    EXPECT_EQ(r.limit, 40u);
    // 99999999999 does not fit in 32 bits, whose largest value is 4294967295, yet the request is
    // still accepted as a Delete. The flag lets the caller answer that there is no such record
    // instead of calling the request malformed. The id is read as hexadecimal in either letter
    // case, so FF at its end gives 255.
    r = parseRequest("DELETE", "/api/messages/received/99999999999", {{"id", "00000000000000FF"}},
                     "");
    EXPECT_TRUE(r.indexTooLarge);
    EXPECT_EQ(r.id, 255u);
}

// Numbers may come as one string or as an array, and both end up joined by semicolons. In a
// string, blanks, commas and semicolons separate numbers, so "333.444 555" shows that a full stop
// does too. In an array each element is one number: blanks around it are trimmed, but "602 123" is
// refused for the blank inside.
TEST(ApiRequest, QueueBodies) {
    struct Case {
        std::string body;
        std::string numbers; // stored form when accepted
        std::string error;   // a part of the refusal's text
    } cases[] = {
        {R"({"numbers":["602123456","+420777111222"],"text":"Ahoj"})", "602123456;+420777111222",
         ""},
        {R"({"numbers":"602123456; 777111222,333.444 555","text":"x"})",
         "602123456;777111222;333;444;555", ""},
        {R"({"numbers":[" 602 "],"text":"Příliš žluťoučký kůň"})", "602", ""},
        {"", "", "malformed JSON"},
        {"{\"numbers\":", "", "malformed JSON"},
        {"[1,2]", "", "JSON object"},
        {R"({"text":"x"})", "", "no number"},
        {R"({"numbers":"","text":"x"})", "", "no number"},
        {R"({"numbers":[],"text":"x"})", "", "no number"},
        {R"({"numbers":" ;, ","text":"x"})", "", "no number"},
        {R"({"numbers":602,"text":"x"})", "", "string or an array"},
        {R"({"numbers":[602],"text":"x"})", "", "string or an array"},
        {R"({"numbers":"60a2","text":"x"})", "", "'a' is not allowed"},
        {R"({"numbers":"60+2","text":"x"})", "", "'+' is not allowed"},
        {R"({"numbers":"+","text":"x"})", "", "'+' alone"},
        {R"({"numbers":["602 123"],"text":"x"})", "", "' ' is not allowed"},
        {R"({"numbers":"6\u00e12","text":"x"})", "", "outside ASCII"},
        {R"({"numbers":"6\n2","text":"x"})", "", "control character"},
        {R"({"numbers":"1234567890123456","text":"x"})", "", "longer than 15"},
        {R"({"numbers":")" + std::string(40, ' ') + R"(", "text":"x"})", "", "no number"},
        {R"({"numbers":"602"})", "", "text must be a string"},
        {R"({"numbers":"602","text":5})", "", "text must be a string"},
        {R"({"numbers":"602","text":""})", "", "the text is empty"},
        {R"({"numbers":"602","text":"a\u0000b"})", "", "NUL"},
        {R"({"numbers":"602","text":"smajlík 😀"})", "", "code page 1250"},
        {R"({"numbers":"602","text":"中"})", "", "code page 1250"},
        {R"({"numbers":"602","text":")" + std::string(512, 'x') + "\"}", "", "at most 511"},
        {R"({"numbers":"602","text":")" + std::string(511, 'x') + "\"}", "602", ""},
        {"{\"numbers\":\"602\",\"text\":\"bad \xff\"}", "", "malformed JSON"},
    };
    // Forty numbers of 12 digits, each within the limit of 15, so that only the joined length can
    // be at fault: 40 * 12 digits and 39 separators make 519 characters, over the 511 that are
    // allowed.
    std::string many;
    for (int i = 0; i < 40; ++i)
        many += "602123456789;";
    std::string tooMany = R"({"numbers":")" + many + R"(","text":"x"})";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body.substr(0, 80));
        smshttp::ParsedRequest r;
        bool ok = smshttp::parseQueueBody(c.body, &r);
        // An empty error in the row stands for acceptance, so a row must fill in exactly one of
        // numbers and error, or neither would be checked properly.
        EXPECT_EQ(ok, c.error.empty()) << r.error;
        if (ok) {
            EXPECT_EQ(r.numbers, c.numbers);
        } else {
            EXPECT_EQ(r.status, 400);
            EXPECT_NE(r.error.find(c.error), std::string::npos) << r.error;
        }
    }
    smshttp::ParsedRequest r;
    EXPECT_FALSE(smshttp::parseQueueBody(tooMany, &r));
    EXPECT_NE(r.error.find("more than 511"), std::string::npos) << r.error;
    // Stored in code page 1250.
    ASSERT_TRUE(smshttp::parseQueueBody(R"({"numbers":"1","text":"Žluťoučký"})", &r));
    // One byte per letter: Ž is 8E, ť is 9D, č is E8 and ý is FD. Each hex escape is followed by a
    // letter outside a-f, otherwise the compiler would read that letter as part of the escape.
    EXPECT_EQ(r.text, "\x8elu\x9dou\xe8k\xfd");
}

TEST(ApiRequest, IdsTimesHostsAndSecrets) {
    // Each byte holds two decimal digits with the low half first, in the order year, month, day,
    // hour, minute, second. 0x72 is therefore year 27 and 0x95 second 59, which isoTime turns into
    // the 2027 date below.
    const uint8_t time[6] = {0x72, 0x10, 0x30, 0x71, 0x80, 0x95};
    char n[512] = "602", t[512] = "Ahoj";
    // The id depends on the index as well as on the contents, so the same SMS at index 4 has
    // another id than at index 3. The status is not an argument, so a change of status alone
    // leaves the id as it is.
    const uint64_t id = smshttp::recordId(3, time, n, t);
    EXPECT_NE(id, smshttp::recordId(4, time, n, t));
    t[0] = 'a';
    EXPECT_NE(id, smshttp::recordId(3, time, n, t));
    uint64_t back = 0;
    ASSERT_TRUE(smshttp::parseId(smshttp::idText(id), &back));
    EXPECT_EQ(back, id);
    EXPECT_EQ(smshttp::isoTime(time), "2027-01-03T17:08:59");

    for (const char* h : {"127.0.0.1", "127.1.2.3", "localhost", "LOCALHOST", "::1"})
        EXPECT_TRUE(smshttp::isLoopbackHost(h)) << h;
    // The whole host has to match: a name that merely starts with a loopback address or with
    // localhost is refused, as are an address of three parts, a part above 255 and the wildcard
    // addresses.
    for (const char* h : {"0.0.0.0", "::", "192.168.1.1", "127.0.0.1.evil.com", "127.0.0", "",
                          "127.0.0.256", "localhost.evil.com", "10.0.0.1"})
        EXPECT_FALSE(smshttp::isLoopbackHost(h)) << h;

    // Equal only when length and every character agree; the pairs differ in the last character, in
    // length by one, and in one side being empty.
    EXPECT_TRUE(smshttp::sameSecret("abcdefghijklmnop", "abcdefghijklmnop"));
    EXPECT_FALSE(smshttp::sameSecret("abcdefghijklmnop", "abcdefghijklmnoq"));
    EXPECT_FALSE(smshttp::sameSecret("abcdefghijklmnop", "abcdefghijklmno"));
    EXPECT_FALSE(smshttp::sameSecret("", "x"));

    std::string s;
    // The function adds the surrounding quotes itself. CR and LF get their short escapes, while
    // other control characters, 0x7f included, are written as four hex digits.
    smshttp::appendJsonString(s, "a\"b\\c\r\n\x01\x7f");
    EXPECT_EQ(s, "\"a\\\"b\\\\c\\r\\n\\u0001\\u007f\"");
}

} // namespace
