// The score site under load, on loopback:
//   scores_bench submit URL [N] [FIRST] [vendors]
//                                  N distinct submissions (machines FIRST, FIRST + 1, ...) from
//                                  16 clients with keep-alive: acknowledged submissions per second
//                                  and latency percentiles; "vendors" gives each its own vendor text
//   scores_bench list URL [M]      M machines' best scores loaded in bulk, then the time of
//                                  the list (first page, deep pages, filters, text search), a
//                                  model page, the by-model list and a result page, median of runs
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
// Used both as the number of submitting threads in Submit and as the number of API readers in the
// second ListUnderApi pass.
constexpr int kClients = 16;
// With Percentile's truncating index, 21 runs put the median at index 10 (floor of 0.5 × 21), the
// exact middle of the sorted times.
constexpr int kListRuns = 21;
constexpr auto kMixedTime = std::chrono::seconds(5);

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// Nearest rank by truncation: the index is floor(p × n), capped at n − 1, so p = 1.0 gives the
// maximum; with 8000 latencies, p = 0.99 reads sorted index 7920.
double Percentile(std::vector<double> values, double p) {
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, static_cast<size_t>(p * static_cast<double>(values.size())))];
}

// Members are built in declaration order: storage, then site (which refers to *storage), then
// server, then port from Bind, and the thread last, so Run starts only once the socket is bound.
// The site is handed a function that always returns the same int64_t.
struct Served {
    explicit Served(const std::string& url)
        : storage(scores::OpenStorage(url)),
          site(*storage, [] { return int64_t{1'773'000'000}; }, {0}),
          server(site, nullptr),
          port(server.Bind("127.0.0.1", 0)),
          thread([this] { server.Run(); }) {}
    // Stop must come before join or Run would not return. The members are destroyed after this
    // body, in reverse order, so the thread has finished before server, site and storage go.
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

// Client c sends submissions k = c, c + 16, c + 32, … below count, so each k is sent exactly once.
// With the default 8000, each client sends 500.
int Submit(const std::string& url, int count, int first, bool vendors) {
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
                // Sixteen bytes hold the twelve hex digits and the terminator. An unsigned value
                // has at most eight digits, so the text is zero-padded, e.g. first + k = 1 gives
                // 000000000001.
                char machine[16];
                std::snprintf(machine, sizeof machine, "%012X", static_cast<unsigned>(first + k));
                // With "vendors", each submission carries a distinct vendor text, URL-encoded,
                // such as Vendor%2042.
                const std::string vendor = vendors ? "Vendor%20" + std::to_string(first + k) : "GenuineIntel";
                const std::string target = std::string("/pulsimo/addscore.php?macaddress=") + machine +
                                           "&speed=" + std::to_string(500 + k % 4000) +
                                           "&cpudesc=Bench%20CPU&vendor=" + vendor +
                                           "&speedpub=2.4%20Ghz&family=x86%20Family%206%20Model%2015%20Stepping%2011"
                                           "&ver=2.2";
                const auto sent = Clock::now();
                const auto answer = client.Get(target);
                // Each client appends only to its own vector, so no lock is needed. The time is
                // kept even for failed requests.
                latencies[static_cast<size_t>(c)].push_back(Ms(Clock::now() - sent));
                // Only a 303 answer counts as acknowledged.
                if (!answer || answer->status != 303) ++failures;
            }
        });
    for (auto& client : clients) client.join();
    // The span runs from before the first thread starts to after the last join, so thread start-up
    // is included in the rate.
    const double seconds = Ms(Clock::now() - start) / 1000;
    std::vector<double> all;
    for (const auto& l : latencies) all.insert(all.end(), l.begin(), l.end());
    std::printf(
        "%d submissions%s from %d clients in %.2f s: %.0f per second; latency p50 %.2f ms, p99 %.2f ms, "
        "max %.2f ms; %d failed\n",
        count, vendors ? " (each its own vendor text)" : "", kClients, seconds, count / seconds, Percentile(all, 0.50),
        Percentile(all, 0.99), Percentile(all, 1.0), failures.load());
    return failures == 0 ? 0 : 1;
}

// Best scores of `machines` machines straight into the tables, in one transaction: 97
// processor names under three vendors, speeds around 2500 MHz from a hash of the row number.
void Load(const std::string& url, int machines) {
    scores::OpenStorage(url);  // the schema
    // The prefix test and substr(7) both rely on "sqlite:" being seven characters.
    const bool sqlite = url.rfind("sqlite:", 0) == 0;
    auto db = sqlite ? scores::OpenSqlite(url.substr(7)) : scores::OpenPostgres(url);
    // For row 1: 2654435761 % 4294967291 % 2400 = 2161 and 40503 % 65521 % 2400 = 2103, so speed =
    // 300 + 2161 + 2103 = 4564, with vendor amd and cpudesc 'Processor model 1'. Speeds stay
    // within 300 to 5098.
    const std::string rows =
        std::string(sqlite ? "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < $1) "
                             "SELECT printf('%032X', i) AS machine, "
                           : "SELECT lpad(upper(to_hex(i)), 32, '0') AS machine, ") +
        "300 + (((i * 2654435761) % 4294967291) % 2400) + (((i * 40503) % 65521) % 2400) AS speed, "
        "'Processor model ' || (i % 97) AS cpudesc, "
        "CASE i % 3 WHEN 0 THEN 'GenuineIntel' WHEN 1 THEN 'AuthenticAMD' ELSE 'CentaurHauls' END AS vendor, "
        "CASE i % 3 WHEN 0 THEN 'intel' WHEN 1 THEN 'amd' ELSE 'via' END AS vendor_key, i " +
        (sqlite ? "FROM n" : "FROM generate_series(1::bigint, $1::bigint) AS i");
    // A cache that holds the fill, so that SQLite does not spill it to the journal on the way.
    if (sqlite) db->Query("PRAGMA cache_size = -1000000");
    // This write is closed by the explicit COMMIT below. Everything up to the DROP lands in one
    // transaction.
    db->BeginWrite();
    // $1 is bound to machines. SQLite counts with a recursive CTE, PostgreSQL with
    // generate_series.
    db->Query("CREATE TEMPORARY TABLE fill AS " + rows, {int64_t{machines}});
    // Vendor cycles every 3 rows and the name every 97, so the pairs repeat every 291 rows. From
    // 291 machines on, models holds 291 rows.
    db->Query(
        "INSERT INTO models (vendor, name, folded, machines) "
        "SELECT DISTINCT vendor_key, cpudesc, lower(cpudesc), 0 FROM fill");
    // Only the SQLite schema gets this text-search table, keyed by the model id as rowid.
    if (sqlite) db->Query("INSERT INTO models_search (rowid, folded) SELECT id, folded FROM models");
    // Rows are inserted in row-number order. Each machine gets exactly one verified submission.
    db->Query(
        "INSERT INTO submissions (machine, speed, cpudesc, vendor, speedpub, family, ver, submitted, verified, model) "
        "SELECT f.machine, f.speed, f.cpudesc, f.vendor, '2.4 Ghz', 'x86 Family 6 Model 15 Stepping 11', '2.2', "
        "1700000000 + f.i, 1, m.id FROM fill f JOIN models m ON m.vendor = f.vendor_key AND m.name = f.cpudesc "
        "ORDER BY f.i");
    // Since every machine submitted once, best gets one row per submission.
    db->Query(
        "INSERT INTO best (machine, speed, vendor, model, submission) "
        "SELECT s.machine, s.speed, m.vendor, s.model, s.id FROM submissions s JOIN models m ON m.id = s.model");
    // Buckets are 10 MHz wide: a speed of 4564 falls in the bucket with low 4560.
    db->Query(
        "INSERT INTO buckets (vendor, low, count) SELECT vendor, speed - speed % 10, count(*) FROM best GROUP BY 1, 2");
    db->Query(
        "INSERT INTO model_buckets (model, low, count) SELECT model, speed - speed % 10, count(*) FROM best "
        "GROUP BY 1, 2");
    // The percentile update that follows uses integer division for nearest ranks. For a model of
    // 10 machines, p10 is the 1st speed, the median the 5th and p90 the 9th.
    db->Query("UPDATE models SET machines = (SELECT count(*) FROM best WHERE best.model = models.id)");
    // The figures the site keeps in each model's row: best and nearest-rank percentiles.
    db->Query(
        "UPDATE models SET best = f.best, p10 = f.p10, median = f.median, p90 = f.p90 FROM (SELECT model, "
        "MAX(speed) AS best, MIN(CASE WHEN k >= (n + 9) / 10 THEN speed END) AS p10, MIN(CASE WHEN k >= (n + 1) / 2 "
        "THEN speed END) AS median, MIN(CASE WHEN k >= (9 * n + 9) / 10 THEN speed END) AS p90 FROM (SELECT model, "
        "speed, ROW_NUMBER() OVER (PARTITION BY model ORDER BY speed) AS k, COUNT(*) OVER (PARTITION BY model) AS n "
        "FROM best) r GROUP BY model) f WHERE f.model = models.id");
    // The temporary table is dropped inside the transaction, before COMMIT.
    db->Query("DROP TABLE fill");
    db->Query("COMMIT");
    // What autovacuum or ANALYZE would have done by the time a site has a million machines:
    // statistics, and the visibility map that lets counts read the index alone.
    db->Query(sqlite ? "ANALYZE" : "VACUUM ANALYZE");
}

// The list page read by one client for kMixedTime, while `readers` clients read
// api/models?limit=1000 as fast as they can: the list page's rate and latency, and the API's.
int ListUnderApi(int port, int readers) {
    // The readers poll this flag between requests. A request already sent still completes before
    // its thread can be joined.
    std::atomic<bool> done{false};
    std::atomic<int> failures{0};
    // One vector per reader, so the threads never share a container.
    std::vector<std::vector<double>> apiTimes(static_cast<size_t>(readers));
    std::vector<std::thread> threads;
    for (int r = 0; r < readers; ++r)
        threads.emplace_back([&, r] {
            httplib::Client client("127.0.0.1", port);
            client.set_keep_alive(true);
            // Large API answers under load can be slow. A 60 s read timeout keeps them from
            // counting as failures too early.
            client.set_read_timeout(60);
            while (!done) {
                const auto sent = Clock::now();
                const auto answer = client.Get("/pulsimo/api/models?limit=1000");
                apiTimes[static_cast<size_t>(r)].push_back(Ms(Clock::now() - sent));
                if (!answer || answer->status != 200) ++failures;
            }
        });
    httplib::Client client("127.0.0.1", port);
    client.set_keep_alive(true);
    client.set_tcp_nodelay(true);
    std::vector<double> times;
    const auto start = Clock::now();
    // The timed client sends requests back to back until 5 s have passed, so the page rate is
    // requests divided by the measured span.
    while (Clock::now() - start < kMixedTime) {
        const auto sent = Clock::now();
        const auto answer = client.Get("/pulsimo/cpulist.php");
        times.push_back(Ms(Clock::now() - sent));
        if (!answer || answer->status != 200) ++failures;
    }
    const double seconds = Ms(Clock::now() - start) / 1000;
    done = true;
    for (auto& t : threads) t.join();
    std::vector<double> api;
    for (const auto& t : apiTimes) api.insert(api.end(), t.begin(), t.end());
    std::printf(
        "cpulist.php with %2d clients reading api/models?limit=1000: %.0f pages per second, p50 %.2f ms, "
        "p99 %.2f ms",
        readers, static_cast<double>(times.size()) / seconds, Percentile(times, 0.5), Percentile(times, 0.99));
    // With no readers the API vector is empty, so its figures are printed only when readers exist.
    if (readers > 0)
        std::printf("; the API %.0f answers per second, p50 %.2f ms", static_cast<double>(api.size()) / seconds,
                    Percentile(api, 0.5));
    std::printf("; %d failed\n", failures.load());
    return failures == 0 ? 0 : 1;
}

// The load's own time is printed first. The server is then started on the loaded database.
int List(const std::string& url, int machines) {
    const auto loadStart = Clock::now();
    Load(url, machines);
    std::printf("loaded %d machines in %.1f s\n", machines, Ms(Clock::now() - loadStart) / 1000);
    Served served(url);
    httplib::Client client("127.0.0.1", served.port);
    client.set_keep_alive(true);
    client.set_tcp_nodelay(true);
    client.set_read_timeout(60);
    // The first model listed is used for the model page. .at throws when there are none, which
    // main reports.
    const int64_t model = served.storage->Models({}).rows.at(0).id;
    // With the default 1,000,000 machines, the two computed pages are 10000 and 20000, and the
    // result page asks for id 500000.
    const std::string pages[] = {"/pulsimo/cpulist.php",
                                 "/pulsimo/cpulist.php?page=2",
                                 "/pulsimo/cpulist.php?page=1000",
                                 "/pulsimo/cpulist.php?page=" + std::to_string(machines / 50 / 2),
                                 "/pulsimo/cpulist.php?page=" + std::to_string(machines / 50),
                                 "/pulsimo/cpulist.php?vendor=amd",
                                 "/pulsimo/cpulist.php?vendor=amd&page=5000",
                                 "/pulsimo/cpulist.php?q=model%2042",
                                 "/pulsimo/cpulist.php?q=model%2042&page=50",
                                 "/pulsimo/cpulist.php?q=processor",
                                 "/pulsimo/model.php?id=" + std::to_string(model),
                                 "/pulsimo/models.php",
                                 "/pulsimo/result.php?id=" + std::to_string(machines / 2),
                                 "/pulsimo/api/models?limit=1000",
                                 "/"};
    // Any answer other than 200 sets status 1, but every page is still timed.
    int status = 0;
    for (const auto& query : pages) {
        std::vector<double> times;
        for (int run = 0; run < kListRuns; ++run) {
            const auto sent = Clock::now();
            const auto answer = client.Get(query);
            times.push_back(Ms(Clock::now() - sent));
            if (!answer || answer->status != 200) status = 1;
        }
        std::printf("%-42s median %7.2f ms, max %7.2f ms\n", query.c_str(), Percentile(times, 0.5),
                    Percentile(times, 1.0));
    }
    // The list page is timed alone, then against 16 API readers. A failure in either makes the run
    // fail.
    if (ListUnderApi(served.port, 0) != 0 || ListUnderApi(served.port, kClients) != 0) status = 1;
    return status;
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    try {
        // Defaults are 8000 submissions starting at machine 1. "vendors" counts only as the fifth
        // argument.
        if (args.size() >= 2 && args[0] == "submit")
            return Submit(args[1], args.size() > 2 ? std::stoi(args[2]) : 8000,
                          args.size() > 3 ? std::stoi(args[3]) : 1, args.size() > 4 && args[4] == "vendors");
        if (args.size() >= 2 && args[0] == "list") return List(args[1], args.size() > 2 ? std::stoi(args[2]) : 1000000);
    } catch (const std::exception& error) {
        std::cerr << "scores_bench: " << error.what() << "\n";
        return 1;
    }
    // Reached when neither mode matched, including a mode without a URL.
    std::cerr << "usage: scores_bench submit DATABASE_URL [N] [FIRST] [vendors] | list DATABASE_URL [MACHINES]\n";
    return 2;
}
