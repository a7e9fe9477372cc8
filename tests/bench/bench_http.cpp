// The web administrator's server, each figure against a baseline measured in
// the same run (a timed main):
//   status  GET /api/status from 16 keep-alive clients against a bare
//           cpp-httplib handler that returns a constant body of the same size
//           (requests per second; goal: at least 0.8 of the bare server's);
//   list    GET /api/messages/sent?offset=99960&limit=40 on a 100,000-record
//           store against the raw reads of those 40 records plus their JSON
//           encoding (goal: at most 1.5 times);
//   page    the bytes a browser moves at the page's first load (goal: under
//           100 KB).
// Files go to $TG_BENCH_DIR, else the system's temporary directory.
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <httplib.h>
#include <string>
#include <thread>
#include <vector>

#include "smsadmin/http/admin_front.h"
#include "smsadmin/http/api_request.h"
#include "smsadmin/http/assets.h"
#include "smsadmin/http/event_hub.h"
#include "smsadmin/http/http_server.h"
#include "smsadmin/smsadm.h"
#include "tests/bench/bench_support.h"

namespace {

namespace fs = std::filesystem;
using bench::makeStore;
using bench::median;
using bench::nowMs;

// Requests per second of 16 keep-alive clients for about `ms`.
double throughput(int port, const char* path, double ms) {
    std::atomic<uint64_t> done{0};
    std::atomic<bool> stop{false};
    std::vector<std::thread> clients;
    for (int i = 0; i < 16; ++i)
        clients.emplace_back([&] {
            httplib::Client c("127.0.0.1", port);
            c.set_keep_alive(true);
            while (!stop.load()) {
                auto r = c.Get(path);
                if (r && r->status < 500)
                    done.fetch_add(1);
            }
        });
    const double start = nowMs();
    std::this_thread::sleep_for(std::chrono::milliseconds(int(ms)));
    stop = true;
    for (auto& t : clients)
        t.join();
    return double(done.load()) * 1000.0 / (nowMs() - start);
}

struct Front {
    explicit Front(const std::string& folder) {
        adm.storeFolder = folder;
        if (!adm.openStore()) {
            std::fprintf(stderr, "bench_http: cannot open the store in %s\n", folder.c_str());
            std::exit(1);
        }
        front = std::make_unique<smshttp::AdminFront>(adm, smshttp::LinkInfo{"none", ""}, hub,
                                                      nullptr, smshttp::HookCommands{});
        server = std::make_unique<smshttp::HttpServer>(*front, hub);
        std::string error;
        if (!server->start("127.0.0.1", 0, "", smshttp::HttpLimits(), &error)) {
            std::fprintf(stderr, "bench_http: %s\n", error.c_str());
            std::exit(1);
        }
    }
    ~Front() {
        server->stop();
        adm.closeStore();
    }
    SMSADM adm;
    smshttp::EventHub hub;
    std::unique_ptr<smshttp::AdminFront> front;
    std::unique_ptr<smshttp::HttpServer> server;
};

void benchStatus(const std::string& folder) {
    fs::create_directories(folder + "status");
    makeStore(folder + "status/", 20);
    Front f(folder + "status/");
    const std::string body = f.front->statusJson();
    // The same library with the same connection settings: a worker for
    // every client, no Nagle delay, as many requests per connection.
    httplib::Server bare;
    bare.new_task_queue = [] { return new httplib::ThreadPool(32); };
    bare.set_tcp_nodelay(true);
    bare.set_keep_alive_max_count(smshttp::HttpLimits().keepAliveMax);
    bare.Get("/api/status", [&body](const httplib::Request&, httplib::Response& res) {
        res.set_content(body, "application/json");
    });
    const int barePort = bare.bind_to_any_port("127.0.0.1");
    std::thread t([&] { bare.listen_after_bind(); });
    throughput(int(f.server->port()), "/api/status", 300); // warm-up
    std::vector<double> ours, base;
    for (int i = 0; i < 5; ++i) {
        ours.push_back(throughput(int(f.server->port()), "/api/status", 1500));
        base.push_back(throughput(barePort, "/api/status", 1500));
    }
    bare.stop();
    t.join();
    std::printf("status   the server without the store (a 404 of the API): %.0f req/s\n",
                throughput(int(f.server->port()), "/api/nothing", 1500));
    std::printf("status   16 keep-alive clients, body %zu bytes: %.0f req/s, bare handler %.0f "
                "req/s, ratio %.2fx (goal >= 0.8x)\n",
                body.size(), median(ours), median(base), median(ours) / median(base));
}

void benchList(const std::string& folder) {
    fs::create_directories(folder + "list");
    makeStore(folder + "list/", 100000);
    Front f(folder + "list/");
    const char* path = "/api/messages/sent?offset=99960&limit=40";
    httplib::Client c("127.0.0.1", int(f.server->port()));
    c.set_keep_alive(true);
    std::vector<double> http, handled, raw;
    smshttp::ParsedRequest p = smshttp::parseRequest("GET", "/api/messages/sent",
                                                     {{"offset", "99960"}, {"limit", "40"}}, "");
    size_t bytes = 0;
    for (int i = 0; i < 400; ++i) {
        double a = nowMs();
        auto r = c.Get(path);
        double b = nowMs();
        if (!r || r->status != 200) {
            std::fprintf(stderr, "bench_http: the list request failed\n");
            std::exit(1);
        }
        bytes = r->body.size();
        smshttp::Answer ans = f.front->handle(p);
        double d = nowMs();
        std::string out = "{\"items\":[";
        for (uint32_t k = 99960; k < 100000; ++k) {
            uint8_t status, time[6];
            char number[SMS_STRING_SIZE], text[SMS_STRING_SIZE];
            f.adm.readSent(k, &status, time, number, text);
            if (k != 99960)
                out += ',';
            smshttp::appendRecordJson(out, true, k, status, time, number, text);
        }
        out += "]}";
        double e = nowMs();
        if (i >= 40) { // after the page cache is warm
            http.push_back(b - a);
            handled.push_back(d - b);
            raw.push_back(e - d);
        }
    }
    std::printf("list     offset 99960 limit 40 of 100,000 (%zu bytes): HTTP %.3f ms, handler %.3f "
                "ms, raw reads + JSON %.3f ms; ratio %.2fx over HTTP, %.2fx in the handler (goal "
                "<= 1.5x)\n",
                bytes, median(http), median(handled), median(raw), median(http) / median(raw),
                median(handled) / median(raw));
    std::vector<double> status;
    for (int i = 0; i < 20; ++i) {
        double a = nowMs();
        c.Get("/api/status");
        status.push_back(nowMs() - a);
    }
    std::printf(
        "status   on the 100,000-record store: %.3f ms a request (counts from the headers)\n",
        median(status));
}

void benchPage(const std::string& folder) {
    fs::create_directories(folder + "page");
    Front f(folder + "page/");
    httplib::Client c("127.0.0.1", int(f.server->port()));
    size_t total = 0;
    std::string list;
    // What the page loads at once: the document, its script and style, the
    // first list and the status the event stream opens with.
    for (const char* path : {"/", "/app.js", "/app.css", "/api/messages/sent?offset=0&limit=1",
                             "/api/messages/sent?offset=0&limit=50", "/api/status"}) {
        auto r = c.Get(path);
        if (!r)
            continue;
        size_t headers = 0;
        for (const auto& [k, v] : r->headers)
            headers += k.size() + v.size() + 4;
        total += r->body.size() + headers + 20;
        list += std::string(" ") + path + " " + std::to_string(r->body.size());
    }
    std::printf("page     first load %zu bytes (%.1f KB; goal < 100 KB):%s\n", total,
                double(total) / 1024.0, list.c_str());
}

} // namespace

int main(int argc, char** argv) {
    auto wanted = [&](const char* part) {
        if (argc < 2)
            return true;
        for (int i = 1; i < argc; ++i)
            if (std::strcmp(argv[i], part) == 0)
                return true;
        return false;
    };
    const std::string folder = bench::benchFolder("tg_bench_http");
    if (wanted("status"))
        benchStatus(folder);
    if (wanted("list"))
        benchList(folder);
    if (wanted("page"))
        benchPage(folder);
    fs::remove_all(folder);
    return 0;
}
