// The server on a loopback socket: the library's limits, the access log, and what a
// client sees of a bad request.
#include <gtest/gtest.h>
#include <httplib.h>

#include <sstream>
#include <thread>

#include "server/HttpServer.h"
#include "server/Site.h"
#include "server/Storage.h"

namespace scores::test {
namespace {

class HttpTest : public ::testing::Test {
protected:
    void SetUp() override {
        port_ = server_.Bind("127.0.0.1", 0);
        thread_ = std::thread([this] { server_.Run(); });
    }
    void TearDown() override {
        server_.Stop();
        thread_.join();
    }

    std::unique_ptr<Storage> storage_ = OpenStorage("sqlite::memory:");
    Site site_{*storage_, [] { return int64_t{1'773'000'000}; }};
    std::ostringstream log_;
    HttpServer server_{site_, &log_};
    int port_ = 0;
    std::thread thread_;
    httplib::Client Client() {
        httplib::Client c("127.0.0.1", port_);
        c.set_read_timeout(5);
        return c;
    }
};

const std::string kAdd =
    "/pulsimo/addscore.php?macaddress=0050BA12CD34&speed=2954&cpudesc=Intel(R)%20Pentium(R)%204"
    "&vendor=Intel%20Corporation&speedpub=2.4%20Ghz&family=x86%20Family%2015%20Model%202%20Stepping%209&ver=2.2";

TEST_F(HttpTest, SubmissionOverTheSocketIsListedAndLoggedOneLineEach) {
    auto client = Client();
    const auto added = client.Get(kAdd);
    ASSERT_TRUE(added) << httplib::to_string(added.error());
    EXPECT_EQ(added->status, 200);
    EXPECT_EQ(added->get_header_value("Content-Type"), "text/html; charset=utf-8");
    EXPECT_EQ(added->get_header_value("X-Content-Type-Options"), "nosniff");
    const auto list = client.Get("/pulsimo/cpulist.php");
    ASSERT_TRUE(list);
    EXPECT_NE(list->body.find("<td>Intel(R) Pentium(R) 4</td>"), std::string::npos);
    const auto bad = client.Get("/pulsimo/addscore.php?speed=1");
    ASSERT_TRUE(bad);
    EXPECT_EQ(bad->status, 400);
    EXPECT_EQ(bad->body, "parameter 'macaddress' is missing\n");

    server_.Stop();
    thread_.join();
    thread_ = std::thread([] {});
    const std::string log = log_.str();
    std::istringstream lines(log);
    std::vector<std::string> got;
    for (std::string line; std::getline(lines, line);) got.push_back(line);
    ASSERT_EQ(got.size(), 3u) << log;
    // Each line is written once its answer is out, so their order may differ.
    const auto line = [&](const std::string& piece) {
        for (const auto& l : got)
            if (l.find(piece) != std::string::npos) return l;
        return std::string();
    };
    EXPECT_EQ(line("\"GET " + kAdd + "\" 200 ").rfind("127.0.0.1 [", 0), 0u) << log;
    EXPECT_NE(line("\"GET /pulsimo/cpulist.php\" 200 "), "") << log;
    EXPECT_NE(line("\"GET /pulsimo/addscore.php?speed=1\" 400 34 \"parameter 'macaddress' is missing\""), "") << log;
}

TEST_F(HttpTest, RefusesOversizedRequestsAndStoresNothing) {
    auto client = Client();
    std::string huge = kAdd;
    huge.replace(huge.find("Intel(R)"), 8, std::string(100 * 1024, 'A'));
    const auto longLine = client.Get(huge);
    ASSERT_TRUE(longLine) << httplib::to_string(longLine.error());
    EXPECT_EQ(longLine->status, 414);

    const auto longText = client.Get(kAdd + "&cpudesc=" + std::string(300, 'B'));
    ASSERT_TRUE(longText);
    EXPECT_EQ(longText->status, 400);

    auto fresh = Client();
    const auto body = fresh.Post("/pulsimo/addscore.php", std::string(64 * 1024, 'x'), "text/plain");
    ASSERT_TRUE(body) << httplib::to_string(body.error());
    EXPECT_EQ(body->status, 413);

    EXPECT_EQ(storage_->Machines(), 0);
    auto after = Client();
    const auto still = after.Get("/healthz");
    ASSERT_TRUE(still);
    EXPECT_EQ(still->status, 200);
}

TEST_F(HttpTest, UnknownPathAndOtherMethodsAreAnsweredPlainly) {
    auto client = Client();
    const auto unknown = client.Get("/wp-login.php");
    ASSERT_TRUE(unknown);
    EXPECT_EQ(unknown->status, 404);
    EXPECT_EQ(unknown->body, "no page at '/wp-login.php'\n");
    const auto deleted = client.Delete("/pulsimo/cpulist.php");
    ASSERT_TRUE(deleted);
    EXPECT_EQ(deleted->status, 405);
    const auto head = client.Head("/pulsimo/cpulist.php");
    ASSERT_TRUE(head);
    EXPECT_EQ(head->status, 200);
    EXPECT_TRUE(head->body.empty());
}

}  // namespace
}  // namespace scores::test
