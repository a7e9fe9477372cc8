// tgsms run --http as a process, through a real HTTP client: on the simulated
// gateway directly and through the native centre, every refusal with its
// status, the token rules, and the listening address rules.
#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <cstring>
#include <fstream>
#include <httplib.h>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "centre/settings.h"
#include "tests/support/harness.h"
#include "tests/support/posix/child_process.h"
#include "tests/support/posix/sim_process.h"
#include "tests/support/wait.h"

namespace {

using nlohmann::json;
using tgtest::ChildProcess;

// The two paths below are built from this one, and constants of a file are initialised in the
// order they are written, so it has to stay first.
const std::string kBin = TG_BINARY_DIR;
const std::string kSms = kBin + "/smsadmin/tgsms/tgsms";
const std::string kServer = kBin + "/centre/tgserver/tgserver";
// These two are the start of lines that the programs print, and the port number follows directly.
// The tests let the system choose the ports and learn them only from here, so a change of either
// message has to be made here too.
const char kListening[] = "Server spuštěn na portu ";
const char kWeb[] = "web administrator on http://127.0.0.1:";

// One tgsms run with its HTTP port, and an event stream read on a thread.
class WebRun {
public:
    // The process has to end before the join: the thread sits in its request for as long as the
    // server keeps the event stream open. The join cannot be left out, since destroying a
    // std::thread that is still joinable ends the whole test program. This also covers a test that
    // an ASSERT left early.
    ~WebRun() {
        if (run.running()) {
            run.signal(SIGTERM);
            run.wait(30000);
        }
        if (events_.joinable())
            events_.join();
    }
    bool start(std::vector<std::string> args, const std::string& dir) {
        // Port 0 lets the system pick a free port, so that tests can run side by side.
        args.insert(args.begin(), {kSms, "run", "--http", "127.0.0.1:0"});
        if (!run.start(args, dir))
            return false;
        std::string line;
        if (!run.waitForLine(kWeb, 30000, &line))
            return false;
        // stoi reads the digits after the known text and stops at the first other character.
        port = std::stoi(line.substr(line.find(kWeb) + std::strlen(kWeb)));
        // The server answers 503 until the transfer thread has opened the store.
        return run.waitForLine("store open: ", 30000);
    }
    // Every call makes a client of its own, so requests do not share a connection or its state.
    httplib::Client client() const {
        httplib::Client c("127.0.0.1", port);
        c.set_read_timeout(30, 0);
        return c;
    }
    std::string origin() const { return "http://127.0.0.1:" + std::to_string(port); }
    // A failed request and a status other than 200 both give a null value, and parsing is told not
    // to throw. Callers that poll therefore have to check for an object before they look inside.
    json get(const std::string& path) {
        auto r = client().Get(path.c_str());
        return r && r->status == 200 ? json::parse(r->body, nullptr, false) : json();
    }
    httplib::Result post(const std::string& path, const std::string& body) {
        return client().Post(path.c_str(), body, "application/json");
    }
    void listen() {
        // The receiver returns true to keep the stream open, so Get returns only when the server
        // closes the stream or nothing arrives for 60 seconds. The text is gathered under the lock
        // because the test reads it from another thread.
        events_ = std::thread([this] {
            httplib::Client c("127.0.0.1", port);
            c.set_read_timeout(60, 0);
            c.Get("/api/events", [this](const char* data, size_t n) {
                std::lock_guard<std::mutex> g(m_);
                stream_.append(data, n);
                return true;
            });
        });
    }
    // Returns a copy made under the lock, as the listening thread may append at any moment.
    std::string stream() {
        std::lock_guard<std::mutex> g(m_);
        return stream_;
    }
    // Searches all that has arrived since listen(), so an event that came before this call is
    // found as well.
    bool streamHas(const std::string& s, uint32_t ms = tgtest::kLongWaitMs) {
        return tgtest::waitUntil([&] { return stream().find(s) != std::string::npos; }, ms, 20);
    }
    // Waits until record index of the store has status.
    bool waitStatus(const char* store, int index, const char* status, uint32_t ms = 90000) {
        return tgtest::waitUntil(
            [&] {
                // With the index as offset and a limit of 1, the wanted record is the only item.
                // An index that does not exist yet gives no items, and the wait goes on.
                json j = get(std::string("/api/messages/") + store +
                             "?offset=" + std::to_string(index) + "&limit=1");
                return j.is_object() && j["items"].size() == 1 && j["items"][0]["status"] == status;
            },
            ms, 200);
    }

    ChildProcess run;
    int port = 0;

private:
    // Declared before the lock and the text that the thread uses, so it would be destroyed after
    // them; this works because the destructor joins the thread before any member goes.
    std::thread events_;
    std::mutex m_;
    std::string stream_;
};

// Gives an empty string for a file that does not exist yet, so callers can poll for it.
std::string readAll(const std::string& path) {
    std::ifstream f(path);
    return std::string(std::istreambuf_iterator<char>(f), {});
}

// 200 characters: two parts of 161 and 39.
std::string longText() {
    std::string t;
    for (int i = 0; i < 20; ++i)
        t += "abcdefghij";
    return t;
}

// The sends as the gateway took them: "recipient text" in order.
std::vector<std::string> taken(tgtest::SimProcess& sim) {
    std::vector<std::string> lines, out;
    sim.command("taken", &lines);
    for (const auto& l : lines) {
        // "taken I AT RECIPIENT TEXT"
        size_t a = l.find(' '), b = l.find(' ', a + 1), c = l.find(' ', b + 1);
        // Everything after the third space is kept, so blanks in the text survive: "taken 0 12 111
        // abc" gives "111 abc".
        out.push_back(l.substr(c + 1));
    }
    return out;
}

class WebAdmin : public ::testing::Test {
protected:
    tgtest::TempDir dir;
};

// A message posted to two numbers goes out part by part to each (as from
// the window program) and reaches sent, seen live on the event stream; a
// received SMS is stored and announced; stale ids change nothing; an
// overstaying --on-sent hook is ended while the transfer goes on.
TEST_F(WebAdmin, OnTheGatewayDirectly) {
    tgtest::SimProcess sim;
    ASSERT_TRUE(sim.start()) << sim.error();
    const std::string pidFile = dir.file("hook.pid");
    WebRun w;
    // The two hooks fail in different ways on purpose. The one for sent messages notes its process
    // id and sleeps far beyond the 5 seconds allowed, and the one for received messages reads its
    // input and exits with status 3.
    ASSERT_TRUE(w.start({"--direct", sim.slavePath(), "--settings", dir.file("t.cfg"), "--on-sent",
                         "echo $$ > " + pidFile + "; exec sleep 60", "--on-receive",
                         "cat > /dev/null; exit 3", "--hook-timeout", "5"},
                        dir.path()))
        << w.run.errText();
    w.listen();
    // The first status event shows that the subscription is in place, so the events of the message
    // posted next cannot be missed.
    ASSERT_TRUE(w.streamHas("event: status\n"));
    const std::string text = longText();
    auto r = w.post("/api/messages/sent", json{{"numbers", {"111", "222"}}, {"text", text}}.dump());
    ASSERT_TRUE(r);
    ASSERT_EQ(r->status, 201) << r->body;
    const std::string id = json::parse(r->body)["id"];
    ASSERT_TRUE(w.waitStatus("sent", 0, "sent")) << w.run.outText() << w.run.errText();
    // A sent record's time (and so its id) changes with its status: the
    // event gives the new id.
    const std::string sentId = w.get("/api/messages/sent")["items"][0]["id"];
    EXPECT_TRUE(w.streamHas("{\"index\":0,\"id\":\"" + sentId + "\",\"status\":\"sent\"}"))
        << w.stream();
    // The queued event still carries the id that the answer to the post gave, which is no longer
    // the record's id by now.
    EXPECT_NE(w.stream().find("{\"index\":0,\"id\":\"" + id + "\",\"status\":\"queued\"}"),
              std::string::npos);
    EXPECT_NE(w.stream().find("\"status\":\"sending\""), std::string::npos);
    const std::string p1 = text.substr(0, 161), p2 = text.substr(161);
    // The first part goes to both numbers before the second part goes to either, so the four sends
    // alternate between the recipients.
    EXPECT_EQ(taken(sim),
              (std::vector<std::string>{"111 " + p1, "222 " + p1, "111 " + p2, "222 " + p2}));

    // The hook sleeps; the transfer goes on meanwhile.
    ASSERT_TRUE(tgtest::waitUntil([&] { return readAll(pidFile).size() > 1; }));
    const pid_t hook = std::stoi(readAll(pidFile));
    // The digits are year, month, day, hour, minute and second, two each: 240105090703 is the
    // 2024-01-05T09:07:03 expected in the list below.
    ASSERT_TRUE(sim.command("sms --time 240105090703 +420777000111 Příliš"));
    ASSERT_TRUE(w.streamHas("event: received\ndata: {\"index\":0,")) << w.stream();
    EXPECT_NE(w.stream().find("\"sender\":\"+420777000111\",\"text\":\"Příliš\""),
              std::string::npos)
        << w.stream();
    json list = w.get("/api/messages/received");
    ASSERT_EQ(list["total"], 1);
    EXPECT_EQ(list["items"][0]["status"], "new");
    EXPECT_EQ(list["items"][0]["time"], "2024-01-05T09:07:03");
    const std::string rid = list["items"][0]["id"];
    // The time-out is reported on standard error with the option, the record and the limit, and
    // the hook's process must be gone as well.
    EXPECT_TRUE(tgtest::waitUntil([&] {
        return w.run.errText().find("--on-sent hook for sent 0 did not end within 5 s: ended") !=
               std::string::npos;
    })) << w.run.errText();
    EXPECT_TRUE(tgtest::waitUntil([&] { return ::kill(hook, 0) != 0; }));
    EXPECT_TRUE(tgtest::waitUntil([&] {
        return w.run.errText().find("--on-receive hook for received 0 failed: exit status 3") !=
               std::string::npos;
    })) << w.run.errText();

    // Stale ids: 409, nothing changes.
    auto c = w.client();
    // The id is a well-formed one, but it was given to the sent message, so it does not match the
    // received record at index 0.
    auto d = c.Delete(("/api/messages/received/0?id=" + id).c_str());
    ASSERT_TRUE(d);
    EXPECT_EQ(d->status, 409);
    d = c.Post(("/api/messages/received/0/read?id=" + id).c_str(), "", "application/json");
    EXPECT_EQ(d->status, 409);
    // The whole list is compared with the one read earlier, which covers the status too: the
    // refused request must not have marked the record read.
    EXPECT_EQ(w.get("/api/messages/received"), list);
    d = c.Post(("/api/messages/received/0/read?id=" + rid).c_str(), "", "application/json");
    EXPECT_EQ(d->status, 200);
    EXPECT_EQ(w.get("/api/messages/received")["items"][0]["status"], "read");
    // The id from before the marking still works, since the change to read leaves it alone.
    d = c.Delete(("/api/messages/received/0?id=" + rid).c_str());
    EXPECT_EQ(d->status, 204);
    EXPECT_EQ(w.get("/api/messages/received")["total"], 0);
    json st = w.get("/api/status");
    EXPECT_EQ(st["link"], "direct");
    EXPECT_EQ(st["target"], sim.slavePath());
    EXPECT_EQ(st["connected"], true);
    // One record, although four sends went out: parts and recipients do not get records of their
    // own.
    EXPECT_EQ(st["sent"], 1);
    // Stopped here and not left to the destructor, so that the exit status can be checked; a
    // SIGTERM has to end in a clean exit with 0.
    w.run.signal(SIGTERM);
    EXPECT_EQ(w.run.wait(30000), 0) << w.run.errText();
}

TEST_F(WebAdmin, ThroughTheCentre) {
    tgtest::SimProcess sim;
    ASSERT_TRUE(sim.start()) << sim.error();
    CENTRE_SETTINGS cs;
    defaultSettings(&cs);
    cs.changed = 1;
    // Port 0 again leaves the choice to the system, and the real port is read from the centre's
    // output below.
    cs.tcpPort = 0;
    // The centre is the one that opens the simulated gateway here; tgsms knows only the centre's
    // network address.
    std::snprintf(cs.comPort, sizeof cs.comPort, "%s", sim.slavePath().c_str());
    ASSERT_TRUE(saveSettings(dir.file("centre.cfg"), cs));
    ChildProcess centre;
    ASSERT_TRUE(centre.start({kServer, "--settings", dir.file("centre.cfg")}, dir.path()));
    std::string line;
    ASSERT_TRUE(centre.waitForLine(kListening, 20000, &line)) << centre.errText();
    // Turned into a number and back so that anything after the digits on the line is dropped.
    const std::string port =
        std::to_string(std::stoi(line.substr(line.find(kListening) + std::strlen(kListening))));
    WebRun w;
    ASSERT_TRUE(
        w.start({"--network", "127.0.0.1:" + port, "--settings", dir.file("t.cfg")}, dir.path()))
        << w.run.errText();
    w.listen();
    const std::string text = longText();
    // The numbers go as one string this time, the other form the API accepts, and the gateway must
    // see the same four sends as with an array.
    auto r = w.post("/api/messages/sent", json{{"numbers", "111;222"}, {"text", text}}.dump());
    ASSERT_TRUE(r);
    ASSERT_EQ(r->status, 201) << r->body;
    ASSERT_TRUE(w.waitStatus("sent", 0, "sent")) << w.run.outText() << w.run.errText();
    const std::string p1 = text.substr(0, 161), p2 = text.substr(161);
    EXPECT_EQ(taken(sim),
              (std::vector<std::string>{"111 " + p1, "222 " + p1, "111 " + p2, "222 " + p2}));
    ASSERT_TRUE(sim.command("sms --time 240105090703 +420777000222 Přes centrum"));
    // The SMS has to pass through the centre before tgsms can store it, hence the longer wait.
    ASSERT_TRUE(w.streamHas("event: received\n", 90000)) << w.stream();
    json list = w.get("/api/messages/received");
    ASSERT_EQ(list["total"], 1);
    EXPECT_EQ(list["items"][0]["sender"], "+420777000222");
    EXPECT_EQ(list["items"][0]["text"], "Přes centrum");
    json st = w.get("/api/status");
    EXPECT_EQ(st["link"], "network");
    EXPECT_EQ(st["target"], "127.0.0.1:" + port);
    // The client is stopped while the centre still runs, then the centre itself, and both have to
    // exit with 0.
    w.run.signal(SIGTERM);
    EXPECT_EQ(w.run.wait(30000), 0) << w.run.errText();
    centre.signal(SIGTERM);
    EXPECT_EQ(centre.wait(20000), 0);
}

// Every refusal with its status and a JSON reason; nothing changes.
TEST_F(WebAdmin, RefusalsAndTheirStatuses) {
    // Without a link nothing is ever sent, so the message queued below keeps its status and its id
    // for the whole test.
    WebRun w;
    ASSERT_TRUE(w.start({"--none", "--settings", dir.file("t.cfg")}, dir.path()))
        << w.run.errText();
    // One real record, so that the refused deletions have something they could wrongly remove.
    auto q = w.post("/api/messages/sent", R"({"numbers":"111","text":"první"})");
    ASSERT_TRUE(q);
    ASSERT_EQ(q->status, 201);
    const std::string id = json::parse(q->body)["id"];
    const std::string own = w.origin();
    // The body of 70000 blanks is over the 64 KiB limit of 65536 bytes. It is not valid JSON
    // either, so its 413 shows that the size is checked before the contents. An empty type means
    // that no Content-Type header is set.
    struct Case {
        const char* method;
        std::string path;
        httplib::Headers headers;
        std::string body;
        const char* type;
        int status;
        const char* error; // part of the reason
    } cases[] = {
        {"GET", "/api/status", {{"Host", "evil.example"}}, "", "", 403, "Host"},
        {"GET", "/api/status", {{"Host", "127.0.0.1.evil.example:80"}}, "", "", 403, "Host"},
        {"POST",
         "/api/messages/sent",
         {},
         R"({"numbers":"1","text":"x"})",
         "text/plain",
         415,
         "application/json"},
        {"POST",
         "/api/messages/sent",
         {},
         R"({"numbers":"1","text":"x"})",
         "",
         415,
         "application/json"},
        {"POST",
         "/api/messages/sent",
         {{"Origin", "http://evil.example"}},
         R"({"numbers":"1","text":"x"})",
         "application/json",
         403,
         "another site"},
        {"DELETE",
         "/api/messages/sent/0?id=" + id,
         {{"Origin", "http://evil.example"}},
         "",
         "",
         403,
         "another site"},
        {"POST",
         "/api/messages/sent",
         {},
         std::string(70000, ' '),
         "application/json",
         413,
         "64 KiB"},
        {"POST", "/api/messages/sent", {}, "{", "application/json", 400, "malformed JSON"},
        {"POST",
         "/api/messages/sent",
         {},
         R"({"numbers":5,"text":"x"})",
         "application/json",
         400,
         "string or an array"},
        {"POST", "/api/messages/sent", {}, R"({"text":"x"})", "application/json", 400, "no number"},
        {"POST",
         "/api/messages/sent",
         {},
         R"({"numbers":"12a","text":"x"})",
         "application/json",
         400,
         "not allowed in a number"},
        {"POST",
         "/api/messages/sent",
         {},
         R"({"numbers":"1","text":""})",
         "application/json",
         400,
         "empty"},
        {"POST",
         "/api/messages/sent",
         {},
         R"({"numbers":"1","text":")" + std::string(600, 'x') + "\"}",
         "application/json",
         400,
         "at most 511"},
        {"POST",
         "/api/messages/sent",
         {},
         R"({"numbers":"1","text":"😀"})",
         "application/json",
         400,
         "code page 1250"},
        {"PUT", "/api/status", {}, "", "application/json", 405, "not allowed"},
        {"POST", "/api/messages/received", {}, "{}", "application/json", 405, "not allowed"},
        {"GET", "/api/nothing", {}, "", "", 404, "no such"},
        {"GET", "/nothing.js", {}, "", "", 404, "no such"},
        {"GET", "/api/messages/sent?limit=5000", {}, "", "", 400, "limit"},
        {"DELETE", "/api/messages/sent/1?id=" + id, {}, "", "", 404, "no record 1"},
        {"DELETE", "/api/messages/sent/0?id=0123456789abcdef", {}, "", "", 409, "no longer"},
        {"DELETE", "/api/messages/sent/0", {}, "", "", 400, "id missing"},
        {"POST",
         "/api/messages/received/0/read?id=" + id,
         {},
         "",
         "application/json",
         404,
         "no record 0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.method) + " " + c.path.substr(0, 60));
        httplib::Client cli("127.0.0.1", w.port);
        // The request is put together by hand because the rows need any method together with their
        // own Host, Origin and Content-Type, or with none.
        httplib::Request req;
        req.method = c.method;
        req.path = c.path;
        req.headers = c.headers;
        if (*c.type)
            req.set_header("Content-Type", c.type);
        req.body = c.body;
        auto r = cli.send(req);
        ASSERT_TRUE(r);
        EXPECT_EQ(r->status, c.status) << r->body;
        // Parsed without exceptions, so a body that is not JSON fails the check below and does not
        // stop the test.
        json j = json::parse(r->body, nullptr, false);
        ASSERT_TRUE(j.is_object()) << r->body;
        EXPECT_NE(j["error"].get<std::string>().find(c.error), std::string::npos) << r->body;
    }
    // After all the refusals there is still the one message with its first id: no row added,
    // removed or changed anything.
    json sent = w.get("/api/messages/sent");
    ASSERT_EQ(sent["total"], 1);
    EXPECT_EQ(sent["items"][0]["id"], id);
    // The server's own origin may change things.
    auto c = w.client();
    // Refused above with a foreign Origin, the same deletion passes when the header names the
    // server's own address and port.
    auto d = c.Delete(("/api/messages/sent/0?id=" + id).c_str(), {{"Origin", own}});
    ASSERT_TRUE(d);
    EXPECT_EQ(d->status, 204);
    auto m = c.Get("/metrics");
    ASSERT_TRUE(m);
    // Only the presence of the counter for this class is checked, not its value. The link gauge
    // must read 0, as the run has no link.
    EXPECT_NE(m->body.find("tgsms_http_requests_total{class=\"4xx\"} "), std::string::npos);
    EXPECT_NE(m->body.find("tgsms_link_up 0\n"), std::string::npos) << m->body;
    auto page = c.Get("/");
    ASSERT_TRUE(page);
    EXPECT_EQ(page->status, 200);
    EXPECT_NE(page->body.find("Odeslané SMS zprávy"), std::string::npos);
}

TEST_F(WebAdmin, TokenAndAddressRules) {
    const std::string tokenFile = dir.file("token");
    const std::string token = "k7Hq2xW9pL4mZ8vR3nT6";
    // The file ends in a newline that the requests below do not send, so the server has to leave
    // it out of the token. The temporary stream is closed at the end of the statement, before the
    // server starts.
    std::ofstream(tokenFile) << token << "\n";
    WebRun w;
    ASSERT_TRUE(w.start({"--none", "--settings", dir.file("t.cfg"), "--http-token-file", tokenFile},
                        dir.path()))
        << w.run.errText();
    auto c = w.client();
    auto r = c.Get("/api/status");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 401);
    EXPECT_EQ(r->get_header_value("WWW-Authenticate"), "Bearer");
    // Near misses that must all fail: one character too many, the first one missing, another
    // scheme, no scheme, and the scheme with nothing after it.
    for (const std::string& bad : {"Bearer " + token + "x", "Bearer " + token.substr(1),
                                   "Basic " + token, token, std::string("Bearer ")}) {
        r = c.Get("/api/status", {{"Authorization", bad}});
        EXPECT_EQ(r->status, 401) << bad;
    }
    // The metrics and the queueing of messages are behind the token just like the status.
    EXPECT_EQ(c.Get("/metrics")->status, 401);
    EXPECT_EQ(
        c.Post("/api/messages/sent", R"({"numbers":"1","text":"x"})", "application/json")->status,
        401);
    const httplib::Headers ok = {{"Authorization", "Bearer " + token}};
    EXPECT_EQ(c.Get("/api/status", ok)->status, 200);
    EXPECT_EQ(c.Get("/metrics", ok)->status, 200);
    // The page itself asks for the token; with one, any Host is served.
    EXPECT_EQ(c.Get("/")->status, 200);
    httplib::Headers other = ok;
    // Without a token file such a Host would be answered with 403; here the token decides and the
    // name no longer matters.
    other.emplace("Host", "sms.example");
    EXPECT_EQ(c.Get("/api/status", other)->status, 200);
    // get() sends no token, so it is refused and gives a null value. The accepted requests before
    // it have not opened the way for others.
    EXPECT_EQ(w.get("/api/status"), json());

    // Addresses beyond loopback need a token file; a token file must hold one.
    std::ofstream(dir.file("short")) << "abc\n";
    // Status 2 stands for options that are wrong in themselves or in their combination, and 1 for
    // good options that fail when put to use: a token file that is missing or too short, or a port
    // already taken. The last row takes the port of w, so w has to be running still.
    struct Case {
        std::vector<std::string> args;
        int status;
        const char* error;
    } cases[] = {
        {{"--http", "0.0.0.0:8025"}, 2, "--http-token-file"},
        {{"--http", "[::]:8025"}, 2, "--http-token-file"},
        {{"--http", "192.0.2.1:8025"}, 2, "--http-token-file"},
        {{"--http", "sms.example:8025"}, 2, "--http-token-file"},
        {{"--http", "127.0.0.1:99999"}, 2, "--http"},
        {{"--http", "::1:8025"}, 2, "--http"},
        {{"--http-token-file", tokenFile}, 2, "belongs to --http"},
        {{"--hook-timeout", "5"}, 2, "belongs to"},
        {{"--on-receive", "true", "--hook-timeout", "0"}, 2, "--hook-timeout"},
        {{"--http", "127.0.0.1:0", "--http-token-file", dir.file("missing")}, 1, "token file"},
        {{"--http", "127.0.0.1:0", "--http-token-file", dir.file("short")}, 1, "shorter"},
        {{"--http", "127.0.0.1:" + std::to_string(w.port)}, 1, "cannot listen"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.args[0] + " " + k.args[1]);
        // A settings file of its own, as the server started above is still using the other one.
        // Each of these runs has to end by itself, because runProgram waits for the exit status.
        std::vector<std::string> args = {kSms, "run", "--none", "--settings", dir.file("t2.cfg")};
        args.insert(args.end(), k.args.begin(), k.args.end());
        std::string err;
        EXPECT_EQ(tgtest::runProgram(args, dir.path(), 30000, nullptr, &err), k.status) << err;
        EXPECT_NE(err.find(k.error), std::string::npos) << err;
    }
    // --http is an option of run only.
    std::string err;
    // The port alone would be no reason to refuse here: the status 2 comes from giving the option
    // to another command.
    EXPECT_EQ(tgtest::runProgram({kSms, "list", "sent", "--http", "8025"}, dir.path(), 30000,
                                 nullptr, &err),
              2);
}

} // namespace
