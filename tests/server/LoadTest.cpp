// Sixteen clients send 4000 distinct submissions to the server process on loopback; every
// one that got its answer (a redirect to its result) must be listed afterwards, once, also
// when the server is killed with SIGKILL halfway and started again on the same database,
// and when two servers share one PostgreSQL database. Bounded in count and in time.
#include <gtest/gtest.h>
#include <httplib.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <map>
#include <mutex>
#include <thread>

#include "server/Html.h"
#include "tests/server/Databases.h"
#include "tests/server/ServerProcess.h"

namespace scores::test {
namespace {

constexpr int kClients = 16;
constexpr int kSubmissions = 4000;
constexpr int kKillAfter = 1000;  // acknowledged submissions before the kill
constexpr int kAttempts = 200;    // per submission, 50 ms apart while the server is down
constexpr auto kDeadline = std::chrono::seconds(240);

std::string Machine(int k) {
    char id[16];
    std::snprintf(id, sizeof id, "%012llX", 0xC0FFEE000000ULL + static_cast<unsigned long long>(k));
    return id;
}

int64_t Speed(int k) { return 300 + (k * 7) % 4000; }

std::string Address(int k) {
    return "/pulsimo/addscore.php?macaddress=" + Machine(k) + "&speed=" + std::to_string(Speed(k)) +
           "&cpudesc=Load%20test%20" + std::to_string(k) + "&vendor=" + (k % 2 ? "GenuineIntel" : "AuthenticAMD") +
           "&speedpub=2.4%20Ghz&family=x86%20Family%206%20Model%2015%20Stepping%2011&ver=2.2";
}

class LoadTest : public ::testing::TestWithParam<Database> {
protected:
    void SetUp() override {
        if (const std::string why = Unavailable(GetParam()); !why.empty()) GTEST_SKIP() << why;
        url_ = FreshDatabaseUrl(GetParam());
        server_ = std::make_unique<ServerProcess>(url_);
        port_ = server_->Port();
    }

    // Sends every submission from kClients threads, client c to ports[c % ports.size()] (the
    // one server's when empty); `midway` runs once kKillAfter are acknowledged. Returns the
    // acknowledged processor texts (one per machine) with their speeds.
    std::map<std::string, int64_t> Send(const std::function<void()>& midway, std::vector<int> ports = {}) {
        std::mutex mutex;
        std::map<std::string, int64_t> acknowledged;
        std::atomic<int> count{0};
        std::atomic<bool> stopped{false};
        const auto deadline = std::chrono::steady_clock::now() + kDeadline;
        std::vector<std::thread> clients;
        for (int c = 0; c < kClients; ++c)
            clients.emplace_back([&, c] {
                const bool fixed = !ports.empty();
                int port = fixed ? ports[static_cast<size_t>(c) % ports.size()] : port_.load();
                auto client = std::make_unique<httplib::Client>("127.0.0.1", port);
                for (int k = c; k < kSubmissions && std::chrono::steady_clock::now() < deadline; k += kClients) {
                    for (int attempt = 0; attempt < kAttempts && std::chrono::steady_clock::now() < deadline;
                         ++attempt) {
                        if (!fixed && port != port_.load()) {
                            port = port_.load();
                            client = std::make_unique<httplib::Client>("127.0.0.1", port);
                        }
                        client->set_read_timeout(10);
                        const auto answer = client->Get(Address(k));
                        if (answer && answer->status == 303) {
                            std::lock_guard lock(mutex);
                            acknowledged.emplace("Load test " + std::to_string(k), Speed(k));
                            ++count;
                            break;
                        }
                        if (answer) ADD_FAILURE() << "status " << answer->status << ": " << answer->body;
                        std::this_thread::sleep_for(std::chrono::milliseconds(50));
                    }
                }
            });
        std::thread watcher([&] {
            if (!midway) return;
            while (count < kKillAfter && std::chrono::steady_clock::now() < deadline && !stopped)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            if (!stopped) midway();
        });
        for (auto& client : clients) client.join();
        stopped = true;
        watcher.join();
        return acknowledged;
    }

    // Every stored submission, read back through the JSON list; a text listed twice counts in `doubled`.
    std::map<std::string, int64_t> Listed(size_t* doubled = nullptr) {
        std::map<std::string, int64_t> listed;
        httplib::Client client("127.0.0.1", port_.load());
        for (int offset = 0;; offset += 1000) {
            const auto answer = client.Get("/pulsimo/api/scores?limit=1000&offset=" + std::to_string(offset));
            if (!answer || answer->status != 200) {
                ADD_FAILURE() << "the list failed";
                break;
            }
            const auto page = nlohmann::json::parse(answer->body);
            for (const auto& s : page)
                if (!listed.emplace(s["cpudesc"], s["speed"]).second && doubled) ++*doubled;
            if (page.size() < 1000) break;
        }
        return listed;
    }

    void ExpectAllListed(const std::map<std::string, int64_t>& acknowledged) {
        size_t doubled = 0;
        const auto listed = Listed(&doubled);
        EXPECT_EQ(doubled, 0u);
        size_t missing = 0;
        for (const auto& [machine, speed] : acknowledged) {
            const auto found = listed.find(machine);
            if (found == listed.end() || found->second != speed) ++missing;
        }
        EXPECT_EQ(missing, 0u) << "of " << acknowledged.size() << " acknowledged submissions";
        httplib::Client client("127.0.0.1", port_.load());
        const auto list = client.Get("/pulsimo/cpulist.php");
        ASSERT_TRUE(list);
        EXPECT_NE(list->body.find(Grouped(static_cast<int64_t>(listed.size())) + " machines"), std::string::npos);
    }

    std::string url_;
    std::unique_ptr<ServerProcess> server_;
    std::atomic<int> port_{0};
};

TEST_P(LoadTest, EveryAcknowledgedSubmissionIsListed) {
    const auto acknowledged = Send(nullptr);
    EXPECT_EQ(acknowledged.size(), size_t{kSubmissions});
    ExpectAllListed(acknowledged);
}

TEST_P(LoadTest, KillNineMidwayLosesNoAcknowledgedSubmission) {
    bool killed = false;
    const auto acknowledged = Send([&] {
        killed = true;
        server_->Kill();
        server_ = std::make_unique<ServerProcess>(url_);
        port_ = server_->Port();
    });
    EXPECT_TRUE(killed);
    // The clients send again what was not acknowledged, so all get through in the end.
    EXPECT_EQ(acknowledged.size(), size_t{kSubmissions});
    ExpectAllListed(acknowledged);
}

// Two servers on one PostgreSQL database: each submission stored once, and both list the
// same machines with the same ranks.
TEST_P(LoadTest, TwoServersOnOneDatabaseAgree) {
    if (GetParam() != Database::Postgres) GTEST_SKIP() << "SQLite is one server's file";
    ServerProcess second(url_);
    const auto acknowledged = Send(nullptr, {port_.load(), second.Port()});
    EXPECT_EQ(acknowledged.size(), size_t{kSubmissions});
    ExpectAllListed(acknowledged);
    httplib::Client one("127.0.0.1", port_.load());
    httplib::Client two("127.0.0.1", second.Port());
    for (const char* page : {"/pulsimo/cpulist.php", "/pulsimo/cpulist.php?page=37", "/pulsimo/models.php"}) {
        const auto a = one.Get(page);
        const auto b = two.Get(page);
        ASSERT_TRUE(a && b);
        EXPECT_EQ(a->body, b->body) << page;
    }
}

INSTANTIATE_TEST_SUITE_P(Databases, LoadTest, ::testing::Values(Database::SqliteFile, Database::Postgres),
                         [](const auto& info) { return Name(info.param); });

}  // namespace
}  // namespace scores::test
