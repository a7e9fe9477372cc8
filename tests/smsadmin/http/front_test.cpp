// AdminFront on a real store driven pass by pass through a fake link: the
// API's operations, the events of the core's notifications, and the hooks
// (real shell commands).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "platform/message.h"
#include "smsadmin/http/admin_front.h"
#include "smsadmin/smsadm.h"
#include "tests/smsadmin/fake_link.h"
#include "tests/support/harness.h"
#include "tests/support/wait.h"
#include "util/cp1250.h"

namespace {

using smshttp::Answer;
using smshttp::parseRequest;

// A file that does not exist yet reads as an empty string, which lets the tests poll for a hook's
// output. Binary mode keeps the CR LF of a message text as written.
std::string readAll(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

// Time stamp 27-01-03 17:08:59, sender, 0, text (UTF-8 here, code page 1250
// on the line), 0.
FakeLink::Bytes receivedPayload(const std::string& sender, const std::string& text) {
    // The same six swapped-digit bytes as the stamp in the comment above: 0x72 is year 27, 0x95
    // second 59. None of them is zero, so building the string from a literal does not cut it
    // short.
    std::string p = "\x72\x10\x30\x71\x80\x95";
    p += sender;
    // Appended as a character, because adding a literal would stop before its terminating zero.
    p.push_back(0);
    p += cp1250::fromUtf8(text);
    p.push_back(0);
    return FakeLink::Bytes(p.begin(), p.end());
}

class FrontTest : public ::testing::Test {
protected:
    // The store posts its notifications to the queue, where they wait until a test calls
    // deliver(). The subscription is made before any front exists, so no event of the front can be
    // missed.
    void SetUp() override {
        adm.storeFolder = dir.path() + "/";
        adm.notifyWindow = queue.handle();
        ASSERT_TRUE(adm.openStore());
        events = hub.subscribe();
    }
    // Each test calls this once before call() or deliver(), since both use front. The hook runner
    // is started first because the front is given a pointer to it.
    void makeFront(const smshttp::HookCommands& cmds, uint32_t timeoutMs = 30000) {
        ASSERT_TRUE(hooks.start(timeoutMs));
        front = std::make_unique<smshttp::AdminFront>(adm, smshttp::LinkInfo{"direct", "/dev/x"},
                                                      hub, &hooks, cmds);
        // SetUp opened the store before there was a front to hear of it, so SN_STORE is handed
        // over directly instead of through the queue.
        front->notify(SN_STORE, 1);
    }
    // Takes the place of the HTTP server: the request is parsed first, and a refused one is
    // answered with the parser's status and reason without reaching the front.
    Answer call(const std::string& method, const std::string& path,
                const smshttp::Params& params = {}, const std::string& body = "") {
        smshttp::ParsedRequest r = parseRequest(method, path, params, body);
        if (r.endpoint == smshttp::Endpoint::None)
            return Answer{r.status, smshttp::errorJson(r.error)};
        return front->handle(r);
    }
    // Delivers the notifications posted so far to the front.
    void deliver() {
        plat::QueuedMessage m;
        // A time-out of 0 makes this drain what is queued and return without waiting for more.
        while (queue.wait(&m, 0))
            front->notify(static_cast<uint32_t>(m.wParam), m.lParam);
    }
    // Takes the events out of the subscription, so a second call gives only what was published
    // since the first.
    std::string allEvents() {
        std::string out, chunk;
        bool ended = false;
        while (hub.next(events, 0, &chunk, &ended))
            out += chunk;
        return out;
    }
    // The "id" of the list item at index of the store.
    std::string idOf(const char* store, uint32_t index) {
        // Asks for a list of one item, so the first id in the body is that of the wanted record.
        // The search text is 6 characters long and an id has 16 digits. An index past the end
        // lists no item and gives an empty string.
        Answer a = call("GET", std::string("/api/messages/") + store,
                        {{"offset", std::to_string(index)}, {"limit", "1"}});
        size_t at = a.body.find("\"id\":\"");
        return at == std::string::npos ? "" : a.body.substr(at + 6, 16);
    }

    tgtest::TempDir dir;
    plat::MessageQueue queue;
    SMSADM adm;
    FakeLink link;
    smshttp::EventHub hub;
    std::shared_ptr<smshttp::EventHub::Subscriber> events;
    smshttp::HookRunner hooks;
    // Declared last and so destroyed first, before the hook runner, the hub and the store that it
    // was built on.
    std::unique_ptr<smshttp::AdminFront> front;
};

TEST_F(FrontTest, QueueListDeleteAndMarkNameTheRecordByIndexAndId) {
    makeFront({});
    Answer a = call("POST", "/api/messages/sent", {},
                    R"({"numbers":["602123456","777111222"],"text":"Žluťoučký kůň"})");
    ASSERT_EQ(a.status, 201) << a.body;
    // rfind with position 0 matches only at the start, so this checks a prefix.
    EXPECT_EQ(a.body.rfind("{\"index\":0,\"id\":\"", 0), 0u) << a.body;
    ASSERT_EQ(call("POST", "/api/messages/sent", {}, R"({"numbers":"111","text":"druhá"})").status,
              201);
    a = call("GET", "/api/messages/sent");
    EXPECT_NE(a.body.find("\"total\":2"), std::string::npos) << a.body;
    EXPECT_NE(a.body.find("\"numbers\":[\"602123456\",\"777111222\"],\"text\":\"Žluťoučký kůň\""),
              std::string::npos)
        << a.body;
    EXPECT_NE(a.body.find("\"status\":\"queued\""), std::string::npos);
    EXPECT_NE(allEvents().find("event: sent\ndata: {\"index\":1,"), std::string::npos);

    // Record 0 goes: the id of record 1 no longer matches at index 0.
    const std::string id0 = idOf("sent", 0), id1 = idOf("sent", 1);
    ASSERT_NE(id0, id1);
    // The id belongs to a record that does exist, but at index 1, so the request is refused as a
    // conflict and both records stay. An index past the end is 404 instead, whatever the id.
    EXPECT_EQ(call("DELETE", "/api/messages/sent/0", {{"id", id1}}).status, 409);
    EXPECT_EQ(adm.countSent(), 2u);
    EXPECT_EQ(call("DELETE", "/api/messages/sent/2", {{"id", id1}}).status, 404);
    EXPECT_EQ(call("DELETE", "/api/messages/sent/99999999999", {{"id", id1}}).status, 404);
    EXPECT_EQ(call("DELETE", "/api/messages/sent/0", {{"id", id0}}).status, 204);
    EXPECT_EQ(adm.countSent(), 1u);
    // The old id at its old index is stale now.
    EXPECT_EQ(call("DELETE", "/api/messages/sent/0", {{"id", id0}}).status, 409);
    // The former record 1 now sits at index 0, yet its old id fails too, because the index is one
    // of the inputs of the id. After a deletion a client has to list again to get valid ids.
    EXPECT_EQ(call("DELETE", "/api/messages/sent/0", {{"id", id1}}).status, 409);
    EXPECT_EQ(adm.countSent(), 1u);

    // Received: mark read keeps the id.
    link.offer(receivedPayload("+420777000111", "Přijatá"));
    adm.transferPass(link);
    deliver();
    const std::string r0 = idOf("received", 0);
    a = call("GET", "/api/status");
    EXPECT_NE(a.body.find("\"received\":1,\"unread\":1"), std::string::npos) << a.body;
    EXPECT_EQ(call("POST", "/api/messages/received/0/read", {{"id", "0000000000000000"}}).status,
              409);
    a = call("POST", "/api/messages/received/0/read", {{"id", r0}});
    EXPECT_EQ(a.status, 200);
    EXPECT_NE(a.body.find("\"status\":\"read\""), std::string::npos) << a.body;
    // Marking a record read changes its status only, which is not an input of the id, so the same
    // id still serves for the deletion below.
    EXPECT_EQ(idOf("received", 0), r0);
    EXPECT_NE(call("GET", "/api/status").body.find("\"unread\":0"), std::string::npos);
    EXPECT_EQ(call("DELETE", "/api/messages/received/0", {{"id", r0}}).status, 204);
    EXPECT_EQ(adm.countReceived(), 0u);

    a = call("GET", "/metrics");
    // The total counts SMS received and does not go down when the record is deleted, while the
    // queue length is the one message that is still unsent.
    EXPECT_NE(a.body.find("tgsms_sms_received_total 1\n"), std::string::npos) << a.body;
    EXPECT_NE(a.body.find("tgsms_queue_length 1\n"), std::string::npos) << a.body;
}

TEST_F(FrontTest, NotificationsBecomeEventsAndHooksWithTheirEnvironment) {
    const std::string out = dir.file("hook");
    // The braces group printf and cat so that one redirection takes the output of both; cat copies
    // the message text, which the hook gets on its standard input. TG_INDEX in the file name keeps
    // the hooks of different records apart.
    makeFront({"{ printf '%s|%s|%s|%s|' \"$TG_INDEX\" \"$TG_ID\" \"$TG_SENDER\" \"$TG_TIME\"; cat; "
               "} > " +
                   out + ".r$TG_INDEX",
               "printf '%s|%s|%s|%s|%s' \"$TG_INDEX\" \"$TG_ID\" \"$TG_STATUS\" \"$TG_NUMBERS\" "
               "\"$TG_TIME\" > " +
                   out + ".s$TG_INDEX"});
    // Two SMS stored before the front hears of either: both are announced,
    // each once.
    link.offer(receivedPayload("+420777000111", "Příliš \"žluťoučký\"\r\nkůň"));
    adm.transferPass(link);
    link.offer(receivedPayload("602", "druhá"));
    adm.transferPass(link);
    deliver();
    ASSERT_EQ(
        call("POST", "/api/messages/sent", {}, R"({"numbers":"111;222","text":"Ahoj"})").status,
        201);
    // Each round runs a pass, delivers its notifications and only then lets the link report
    // success, so the front hears of the record while it is still being sent. The limit of 100
    // rounds keeps a failing test from looping for ever.
    for (int i = 0; i < 100 && adm.countUnsent() > 0; ++i) {
        adm.transferPass(link);
        deliver();
        link.finishPending(true);
    }
    // Picks up whatever was posted after the last deliver() in the loop.
    deliver();
    ASSERT_TRUE(tgtest::waitUntil([&] {
        return std::filesystem::exists(out + ".r1") && std::filesystem::exists(out + ".s0");
    }));
    // Written by then? The hook's redirection creates the file first.
    ASSERT_TRUE(tgtest::waitUntil([&] { return readAll(out + ".s0").size() > 30; }));
    // The text is written last, so its final word shows that the hook has copied all of it.
    ASSERT_TRUE(tgtest::waitUntil([&] {
        return readAll(out + ".r0").find("kůň") != std::string::npos;
    })) << readAll(out + ".r0");
    EXPECT_EQ(readAll(out + ".r0"), "0|" + idOf("received", 0) +
                                        "|+420777000111|2027-01-03T17:08:59|Příliš "
                                        "\"žluťoučký\"\r\nkůň");
    ASSERT_TRUE(
        tgtest::waitUntil([&] { return readAll(out + ".r1").find("druhá") != std::string::npos; }));
    EXPECT_EQ(readAll(out + ".r1").substr(0, 2), "1|");
    const std::string s0 = readAll(out + ".s0");
    // 2 characters for the index and its bar, 16 for the id and 1 for the next bar. The time of
    // sending is the current one, so below only its century is compared.
    EXPECT_EQ(s0.substr(0, 2 + 16 + 1), "0|" + idOf("sent", 0) + "|");
    EXPECT_NE(s0.find("|sent|111;222|20"), std::string::npos) << s0;

    const std::string ev = allEvents();
    size_t received = 0;
    // Stepping at past each match finds the next one. Exactly two matches mean that neither SMS
    // was skipped or announced twice, although both notifications were delivered together.
    for (size_t at = 0; (at = ev.find("event: received\n", at)) != std::string::npos; ++at)
        ++received;
    EXPECT_EQ(received, 2u) << ev;
    EXPECT_NE(ev.find("\"sender\":\"+420777000111\""), std::string::npos) << ev;
    EXPECT_NE(ev.find("\"status\":\"sending\""), std::string::npos) << ev;
    EXPECT_NE(ev.find("\"index\":0,\"id\":\"" + idOf("sent", 0) + "\",\"status\":\"sent\""),
              std::string::npos)
        << ev;
    EXPECT_NE(ev.find("event: status\n"), std::string::npos);
    hooks.stop();
}

// A flood of SMS with a slow hook: every SMS stored once, every hook run
// once, never more than four at a time; a hook that overstays is ended.
TEST_F(FrontTest, SlowHooksRunFourAtATimeAndOverstayingOnesAreEnded) {
    const std::string run = dir.file("running"), log = dir.file("log");
    std::filesystem::create_directory(run);
    // Each hook puts a file named by its index into the folder while it runs and logs how many
    // files it sees there, itself included. It writes its index to the main log as its last step,
    // so a line there means that the hook has finished.
    makeFront({"touch " + run + "/$TG_INDEX; ls " + run + " | wc -l >> " + log +
                   ".n; sleep 0.1; rm " + run + "/$TG_INDEX; echo $TG_INDEX >> " + log,
               ""});
    for (int i = 0; i < 100; ++i) {
        link.offer(receivedPayload("60" + std::to_string(i), "sms " + std::to_string(i)));
        adm.transferPass(link);
        // The notifications gather now and then, as under load.
        if (i % 7 == 0)
            deliver();
    }
    deliver();
    ASSERT_EQ(adm.countReceived(), 100u);
    ASSERT_TRUE(tgtest::waitUntil(
        [&] {
            std::string s = readAll(log);
            return std::count(s.begin(), s.end(), '\n') == 100;
        },
        60000));
    // A hundred different values with 0 as the smallest and 99 as the largest can only be 0 to 99,
    // each once.
    std::istringstream done(readAll(log));
    std::set<int> seen;
    for (int v; done >> v;)
        EXPECT_TRUE(seen.insert(v).second) << "hook ran twice for " << v;
    EXPECT_EQ(seen.size(), 100u);
    EXPECT_EQ(*seen.begin(), 0);
    EXPECT_EQ(*seen.rbegin(), 99);
    std::istringstream counts(readAll(log + ".n"));
    int most = 0;
    for (int v; counts >> v;)
        most = std::max(most, v);
    // A value of 0 would mean that no count was logged at all, and the upper limit would then hold
    // without proving anything.
    EXPECT_GE(most, 1);
    EXPECT_LE(most, 4);
    hooks.stop();

    // An overstaying hook is ended after its time-out; the store is untouched.
    smshttp::HookRunner slow;
    ASSERT_TRUE(slow.start(300));
    const uint64_t start = plat::monotonicMs();
    // The shell writes its own process id, and exec then replaces it by sleep under the same id.
    // The id in the file is thus that of the process which has to be ended.
    slow.submit({"--on-receive", "echo $$ > " + dir.file("pid") + "; exec sleep 60", {}, "", "x"});
    ASSERT_TRUE(tgtest::waitUntil([&] { return readAll(dir.file("pid")).size() > 1; }));
    const pid_t pid = std::stoi(readAll(dir.file("pid")));
    // Signal 0 sends nothing and only asks whether the process exists. A dead child that nobody
    // has waited for still exists, so this also shows that the runner has collected it.
    EXPECT_TRUE(tgtest::waitUntil([&] { return ::kill(pid, 0) != 0; }, 20000));
    // Well below the 60 seconds of the sleep, so the hook cannot have ended by itself.
    EXPECT_LT(plat::monotonicMs() - start, 15000u);
    slow.stop();
    EXPECT_EQ(adm.countReceived(), 100u);
}

// The lists read many records at once: exactly what record-by-record reads
// give, also for odd headers (lengths beyond 512, strings past the file's
// end, a record whose strings lie far from the others').
TEST(StoreReadMany, GivesWhatReadGives) {
    tgtest::TempDir dir;
    std::string text;
    std::vector<SMSHDR> headers;
    // Builds a header by hand, so lengths and offsets can be ones that do not fit the text file.
    // The last time byte carries the record's number, which makes a mix-up of records show in the
    // comparison.
    auto add = [&](uint32_t offset, uint32_t numberLength, uint32_t textLength) {
        SMSHDR h;
        h.status = TX_SENT;
        h.time[5] = uint8_t(headers.size());
        h.textOffset = offset;
        h.numberLength = numberLength;
        h.textLength = textLength;
        headers.push_back(h);
    };
    for (int i = 0; i < 3000; ++i)
        text += char('a' + i % 26);
    // Terminators for the first record: its 4 number bytes are 0 to 3, "abc" and the zero, and its
    // 17 text bytes are 4 to 20, the letters e to t and the zero.
    text[3] = 0;
    text[20] = 0;
    add(0, 4, 17);     // plain
    add(21, 600, 40);  // number length beyond 512
    add(100, 10, 900); // text length beyond 512
    // 2990 + 8 + 30 is 3028, but the file has 3000 bytes: the number still fits and the text
    // breaks off after two.
    add(2990, 8, 30);  // runs past the end of the file
    add(400000, 5, 5); // far beyond everything
    add(50, 0, 0);     // empty
    {
        // The inner block closes the header file, and with it flushes the data, before the store
        // is opened.
        std::ofstream h(dir.file(TX_HEADER_FILE), std::ios::binary);
        for (const SMSHDR& x : headers) {
            uint8_t b[SMSHDR_SIZE];
            x.toBytes(b);
            h.write(reinterpret_cast<const char*>(b), SMSHDR_SIZE);
        }
        std::ofstream(dir.file(TX_TEXT_FILE), std::ios::binary) << text;
    }
    SMSADM adm;
    adm.storeFolder = dir.path() + "/";
    ASSERT_TRUE(adm.openStore());
    const uint32_t count = adm.countSent();
    ASSERT_EQ(count, 6u);
    // The ranges {0, 1000} and {2, 5} ask for more than the six records and must stop at the last
    // one. {count, 3} starts just past the end and must succeed without a single callback.
    for (auto [first, n] : std::vector<std::pair<uint32_t, uint32_t>>{
             {0, 4}, {1, 2}, {3, 1}, {0, 1000}, {2, 5}, {5, 1}, {count, 3}}) {
        SCOPED_TRACE(std::to_string(first) + "+" + std::to_string(n));
        std::vector<std::string> many, one;
        ASSERT_TRUE(adm.readMany(true, first, n,
                                 [&](uint32_t i, uint8_t status, const uint8_t time[6],
                                     const char* number, const char* t) {
                                     many.push_back(
                                         std::to_string(i) + "|" + std::to_string(status) + "|" +
                                         std::to_string(time[5]) + "|" + number + "|" + t);
                                 }));
        // The expected list comes from single reads with the same bounds, so the comparison covers
        // the order and the number of the records as well as their contents.
        for (uint32_t i = first; i < count && i < first + n; ++i) {
            uint8_t status, time[6];
            char number[SMS_STRING_SIZE], t[SMS_STRING_SIZE];
            ASSERT_TRUE(adm.readSent(i, &status, time, number, t));
            one.push_back(std::to_string(i) + "|" + std::to_string(status) + "|" +
                          std::to_string(time[5]) + "|" + number + "|" + t);
        }
        EXPECT_EQ(many, one);
    }
}

} // namespace
