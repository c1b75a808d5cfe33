// The score site under load, on loopback:
//   scores_bench submit URL [N]    N distinct submissions from 16 clients with keep-alive:
//                                  submissions per second and latency percentiles
//   scores_bench list URL [M]      M machines' best scores loaded in bulk, then the time of
//                                  cpulist.php (first page, deep pages, filters), median of runs
// URL is a database URL of pulsimo-scores (sqlite:PATH, postgresql://...); it should be empty.
#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "server/HttpServer.h"
#include "server/PostgresConnection.h"
#include "server/Site.h"
#include "server/SqliteConnection.h"
#include "server/Storage.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kClients = 16;
constexpr int kListRuns = 21;

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

double Percentile(std::vector<double> values, double p) {
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, static_cast<size_t>(p * static_cast<double>(values.size())))];
}

struct Served {
    explicit Served(const std::string& url)
        : storage(scores::OpenStorage(url)),
          site(*storage, [] { return int64_t{1'773'000'000}; }),
          server(site, nullptr),
          port(server.Bind("127.0.0.1", 0)),
          thread([this] { server.Run(); }) {}
    ~Served() {
        server.Stop();
        thread.join();
    }
    std::unique_ptr<scores::Storage> storage;
    scores::Site site;
    scores::HttpServer server;
    int port;
    std::thread thread;
};

int Submit(const std::string& url, int count) {
    Served served(url);
    std::vector<std::vector<double>> latencies(kClients);
    std::atomic<int> failures{0};
    const auto start = Clock::now();
    std::vector<std::thread> clients;
    for (int c = 0; c < kClients; ++c)
        clients.emplace_back([&, c] {
            httplib::Client client("127.0.0.1", served.port);
            client.set_keep_alive(true);
            client.set_tcp_nodelay(true);
            for (int k = c; k < count; k += kClients) {
                char machine[16];
                std::snprintf(machine, sizeof machine, "%012X", static_cast<unsigned>(k + 1));
                const std::string target = std::string("/pulsimo/addscore.php?macaddress=") + machine +
                                           "&speed=" + std::to_string(500 + k % 4000) +
                                           "&cpudesc=Bench%20CPU&vendor=GenuineIntel&speedpub=2.4%20Ghz"
                                           "&family=x86%20Family%206%20Model%2015%20Stepping%2011&ver=2.2";
                const auto sent = Clock::now();
                const auto answer = client.Get(target);
                latencies[static_cast<size_t>(c)].push_back(Ms(Clock::now() - sent));
                if (!answer || answer->status != 200) ++failures;
            }
        });
    for (auto& client : clients) client.join();
    const double seconds = Ms(Clock::now() - start) / 1000;
    std::vector<double> all;
    for (const auto& l : latencies) all.insert(all.end(), l.begin(), l.end());
    std::printf(
        "%d submissions from %d clients in %.2f s: %.0f per second; latency p50 %.2f ms, p99 %.2f ms, "
        "max %.2f ms; %d failed\n",
        count, kClients, seconds, count / seconds, Percentile(all, 0.50), Percentile(all, 0.99), Percentile(all, 1.0),
        failures.load());
    return failures == 0 ? 0 : 1;
}

// Best scores of `machines` machines straight into the tables, in one transaction.
void Load(const std::string& url, int machines) {
    scores::OpenStorage(url);  // the schema
    const bool sqlite = url.rfind("sqlite:", 0) == 0;
    auto db = sqlite ? scores::OpenSqlite(url.substr(7)) : scores::OpenPostgres(url);
    // Speeds around 2500 MHz from a hash of the row number; ids, names and vendors from it too.
    const std::string rows =
        sqlite ? "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < $1) "
                 "SELECT printf('%012X', i) AS machine, 300 + (((i * 2654435761) % 4294967291) % 2400) + "
                 "(((i * 40503) % 65521) % 2400) AS speed, 'Processor model ' || (i % 97) AS cpudesc, "
                 "CASE i % 3 WHEN 0 THEN 'GenuineIntel' WHEN 1 THEN 'AuthenticAMD' ELSE 'CentaurHauls' END AS vendor, "
                 "i FROM n"
               : "SELECT lpad(upper(to_hex(i)), 12, '0') AS machine, 300 + (((i * 2654435761) % 4294967291) % 2400) + "
                 "(((i * 40503) % 65521) % 2400) AS speed, 'Processor model ' || (i % 97) AS cpudesc, "
                 "CASE i % 3 WHEN 0 THEN 'GenuineIntel' WHEN 1 THEN 'AuthenticAMD' ELSE 'CentaurHauls' END AS vendor, "
                 "i FROM generate_series(1::bigint, $1::bigint) AS i";
    db->BeginWrite();
    db->Query(
        "INSERT INTO submissions (machine, speed, cpudesc, vendor, speedpub, family, ver, submitted) "
        "SELECT machine, speed, cpudesc, vendor, '2.4 Ghz', 'x86 Family 6 Model 15 Stepping 11', '2.2', "
        "1700000000 + i FROM (" +
            rows + ") AS r",
        {int64_t{machines}});
    db->Query(
        "INSERT INTO best (machine, speed, cpudesc, vendor, speedpub, family, ver, submitted, submission) "
        "SELECT machine, speed, cpudesc, vendor, speedpub, family, ver, submitted, id FROM submissions",
        {});
    db->Query(
        "INSERT INTO buckets (vendor, low, count) SELECT vendor, speed - speed % 10, count(*) FROM best GROUP BY 1, 2",
        {});
    db->Query("COMMIT", {});
    // What autovacuum would have done by the time a site has a million machines: statistics,
    // and the visibility map that lets counts read the index alone.
    if (!sqlite) db->Query("VACUUM ANALYZE", {});
}

int List(const std::string& url, int machines) {
    const auto loadStart = Clock::now();
    Load(url, machines);
    std::printf("loaded %d machines in %.1f s\n", machines, Ms(Clock::now() - loadStart) / 1000);
    Served served(url);
    httplib::Client client("127.0.0.1", served.port);
    client.set_keep_alive(true);
    client.set_tcp_nodelay(true);
    client.set_read_timeout(60);
    const std::string pages[] = {"",
                                 "?page=2",
                                 "?page=1000",
                                 "?page=" + std::to_string(machines / 50 / 2),
                                 "?page=" + std::to_string(machines / 50),
                                 "?vendor=AuthenticAMD",
                                 "?vendor=AuthenticAMD&page=5000",
                                 "?q=model%2042"};
    int status = 0;
    for (const auto& query : pages) {
        std::vector<double> times;
        for (int run = 0; run < kListRuns; ++run) {
            const auto sent = Clock::now();
            const auto answer = client.Get("/pulsimo/cpulist.php" + query);
            times.push_back(Ms(Clock::now() - sent));
            if (!answer || answer->status != 200) status = 1;
        }
        std::printf("cpulist.php%-28s median %7.2f ms, max %7.2f ms\n", query.c_str(), Percentile(times, 0.5),
                    Percentile(times, 1.0));
    }
    return status;
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    try {
        if (args.size() >= 2 && args[0] == "submit")
            return Submit(args[1], args.size() > 2 ? std::stoi(args[2]) : 8000);
        if (args.size() >= 2 && args[0] == "list") return List(args[1], args.size() > 2 ? std::stoi(args[2]) : 1000000);
    } catch (const std::exception& error) {
        std::cerr << "scores_bench: " << error.what() << "\n";
        return 1;
    }
    std::cerr << "usage: scores_bench submit DATABASE_URL [N] | list DATABASE_URL [MACHINES]\n";
    return 2;
}
