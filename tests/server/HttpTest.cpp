// The server on loopback as an attacker and a proxy would meet it: slow and idle
// connections, ranges, bodies, pipelining, header limits, methods, the access log and the
// limits per client. Every probe runs against the server directly and through nginx started
// with the shipped site file (packaging/nginx/pulsimo-scores), where nginx is installed.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <thread>

#include "server/HttpServer.h"
#include "server/Site.h"
#include "server/Storage.h"
#include "tests/server/Databases.h"
#include "tests/server/RawHttp.h"

// posix_spawn passes this environment to nginx unchanged.
extern char** environ;

namespace scores::test {
namespace {

using namespace std::chrono_literals;

// This is the server's own header deadline. nginx gets a client_header_timeout of 1 s, so both
// fronts cut off a slow client well inside the 6 s that the slow-header test waits.
constexpr auto kHeaderDeadline = 800ms;
// The cap per client address; with 200 idle connections from one address, 192 must be refused.
constexpr size_t kClientConnections = 8;
// The identity sent with a submission; no page, API answer or log may show it.
const std::string kMac = "0050BA12CD34";
// A complete valid submission, also used as the request hidden in a body.
const std::string kAdd = "/pulsimo/addscore.php?macaddress=" + kMac +
                         "&speed=2954&cpudesc=Intel(R)%20Pentium(R)%204&vendor=Intel%20Corporation&speedpub=2.4%20Ghz"
                         "&family=x86%20Family%2015%20Model%202%20Stepping%209&ver=2.2";

// extra must be whole header lines, each ending in CRLF; the last CRLF ends the head.
std::string Get(const std::string& target, const std::string& extra = "") {
    return "GET " + target + " HTTP/1.1\r\nHost: scores.test\r\n" + extra + "\r\n";
}

// The value of a header field of an answer's head, or empty.
std::string Field(const std::string& head, const std::string& name) {
    // The pattern needs the CRLF before the name, so only a field at the start of a line matches,
    // never the status line; the name is used as a regular expression and matched in any case.
    std::smatch found;
    if (!std::regex_search(head, found, std::regex("\r\n" + name + ": ([^\r]*)", std::regex::icase))) return {};
    return found[1];
}

bool Has(const std::string& text, const std::string& piece) { return text.find(piece) != std::string::npos; }

std::string Slurp(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Binding to port 0 makes the kernel pick a free port, which getsockname reads back; the socket is
// closed at once, so the port is only likely to be free when nginx binds it.
int FreePort() {
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    ::bind(s, reinterpret_cast<sockaddr*>(&address), size);
    ::getsockname(s, reinterpret_cast<sockaddr*>(&address), &size);
    ::close(s);
    return ntohs(address.sin_port);
}

std::string FindNginx() {
    for (const char* path : {"/usr/sbin/nginx", "/usr/bin/nginx"})
        if (std::filesystem::exists(path)) return path;
    return {};
}

// nginx in the foreground with a configuration of its own around the shipped site file,
// pointed at the server on `upstream`; its files in a folder of the test's.
class Nginx {
public:
    // The folder is named by process id and emptied first, so that files of an earlier run do not
    // linger.
    Nginx(const std::string& binary, int upstream)
        : folder_(std::filesystem::temp_directory_path() / ("pulsimo-nginx-" + std::to_string(::getpid()))) {
        std::filesystem::remove_all(folder_);
        std::filesystem::create_directories(folder_);
        // A port found free may be taken by another test's connection before nginx binds it:
        // then nginx ends at once, and starts again on another.
        for (int attempt = 0; attempt < 5; ++attempt) {
            port_ = FreePort();
            if (Start(binary, upstream)) return;
        }
        // After five failures pid_ stays -1, so the destructor kills nothing and the test fails
        // with nginx's error log.
        ADD_FAILURE() << "nginx did not start: " << Slurp(folder_ / "error.log");
    }
    // SIGTERM and waitpid end and reap nginx, so that it neither outlives the test nor keeps its
    // port.
    ~Nginx() {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            int status = 0;
            ::waitpid(pid_, &status, 0);
        }
        std::filesystem::remove_all(folder_);
    }
    int Port() const { return port_; }
    // The site file's log path under /var/log/nginx/ is rewritten into the folder, so this is the
    // log nginx writes for the site.
    std::string AccessLog() const { return Slurp(folder_ / "pulsimo-scores.access.log"); }

private:
    // Writes the configuration for port_ and starts nginx on it: true once it answers, false
    // where it ended first or never answered.
    bool Start(const std::string& binary, int upstream) {
        // Each replace changes the first occurrence and fails the test when the text is absent. A
        // change to the shipped file that these edits depend on is then reported instead of
        // silently testing another setup.
        std::string site = Slurp(PULSIMO_SOURCE_DIR "/packaging/nginx/pulsimo-scores");
        const auto replace = [&](const std::string& from, const std::string& to) {
            const size_t at = site.find(from);
            EXPECT_NE(at, std::string::npos) << from;
            if (at != std::string::npos) site.replace(at, from.size(), to);
        };
        // nginx listens on loopback only, on the chosen port, with the IPv6 listen removed; it
        // forwards to the test server, and its header timeout is shortened to 1 s.
        replace("listen 80;", "listen 127.0.0.1:" + std::to_string(port_) + ";");
        replace("listen [::]:80;", "");
        replace("server 127.0.0.1:8080", "server 127.0.0.1:" + std::to_string(upstream));
        replace("client_header_timeout 10s", "client_header_timeout 1s");
        // All log paths, not just the first, are moved into the folder.
        site = std::regex_replace(site, std::regex("/var/log/nginx/"), folder_.string() + "/");
        const std::string f = folder_.string();
        // daemon off and master_process off keep nginx as the spawned process itself, so pid_ is
        // both what serves and what SIGTERM reaches; every temporary path lies in the folder.
        std::ofstream(folder_ / "nginx.conf")
            << "daemon off;\nmaster_process off;\npid " << f << "/nginx.pid;\nerror_log " << f
            << "/error.log;\nevents {}\nhttp {\nclient_body_temp_path " << f << "/body;\nproxy_temp_path " << f
            << "/proxy;\nfastcgi_temp_path " << f << "/fastcgi;\nuwsgi_temp_path " << f << "/uwsgi;\nscgi_temp_path "
            << f << "/scgi;\n"
            << site << "\n}\n";
        std::string conf = (folder_ / "nginx.conf").string();
        std::string prefix = f + "/";
        // posix_spawn takes non-const strings, hence the casts; -p sets the prefix and -c the
        // configuration.
        std::vector<char*> argv = {const_cast<char*>(binary.c_str()),
                                   const_cast<char*>("-p"),
                                   prefix.data(),
                                   const_cast<char*>("-c"),
                                   conf.data(),
                                   nullptr};
        if (posix_spawn(&pid_, binary.c_str(), nullptr, nullptr, argv.data(), environ) != 0) {
            pid_ = -1;
            return false;
        }
        // Up to 100 probes 20 ms apart, about 2 s in all; the first accepted connection means
        // nginx is listening.
        for (int i = 0; i < 100; ++i) {
            try {
                RawConnection probe(port_);
                return true;
            } catch (const std::exception&) {
                int status = 0;
                if (::waitpid(pid_, &status, WNOHANG) == pid_) {  // ended: its port was taken
                    pid_ = -1;
                    return false;
                }
                std::this_thread::sleep_for(20ms);
            }
        }
        ::kill(pid_, SIGTERM);  // never answered
        ::waitpid(pid_, nullptr, 0);
        pid_ = -1;
        return false;
    }

    std::filesystem::path folder_;
    int port_ = 0;
    pid_t pid_ = -1;
};

// The parameter chooses the front: false talks to the server directly, true goes through nginx.
class HttpTest : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override {
        HttpLimits limits;
        limits.headerDeadline = kHeaderDeadline;
        limits.clientConnectionsMax = kClientConnections;
        server_ = std::make_unique<HttpServer>(site_, &log_, limits, std::vector<std::string>{"127.0.0.1"});
        // Port 0 lets the server choose, and the port it bound is returned.
        serverPort_ = server_->Bind("127.0.0.1", 0);
        thread_ = std::thread([this] { server_->Run(); });
        // port_ is where requests go; serverPort_ stays the server's own socket, for the nginx
        // upstream and the listen-queue check.
        port_ = serverPort_;
        if (GetParam()) {
            const std::string binary = FindNginx();
            if (binary.empty()) GTEST_SKIP() << "no nginx (scripts/install-deps.sh --test installs it)";
            nginx_ = std::make_unique<Nginx>(binary, serverPort_);
            port_ = nginx_->Port();
        }
    }
    void TearDown() override {
        server_->Stop();
        thread_.join();
    }
    bool Proxied() const { return GetParam(); }
    // The answers to `requests` sent at once by a client at `from`: `expected` of them, or
    // what came before the connection closed or fell silent.
    std::vector<RawAnswer> Exchange(const std::string& requests, const std::string& from = "127.0.0.2",
                                    size_t expected = 1) {
        RawConnection c(port_, from);
        c.Send(requests);
        std::string bytes;
        std::vector<RawAnswer> answers;
        for (int quiet = 0; answers.size() < expected && quiet < 30;) {
            const std::string more = c.Receive(100ms);
            quiet = more.empty() ? quiet + 1 : 0;
            if (more.empty() && c.ClosedWithin(0ms)) break;
            bytes += more;
            answers = SplitAnswers(bytes);
        }
        return answers;
    }
    std::string Log() {
        std::lock_guard lock(logMutex_);
        return log_.str();
    }

    // storage_ is declared before site_, which takes a reference to it, so it is made first and
    // destroyed last.
    std::unique_ptr<Storage> storage_ = OpenStorage("sqlite::memory:");
    // The site's clock is fixed at one second, so output that depends on the time is the same on
    // every run.
    Site site_{*storage_, [] { return int64_t{1'773'000'000}; }, {2}};
    std::mutex logMutex_;
    std::ostringstream log_;
    std::unique_ptr<HttpServer> server_;
    std::thread thread_;
    std::unique_ptr<Nginx> nginx_;
    int serverPort_ = 0;
    int port_ = 0;
};

TEST_P(HttpTest, SlowHeadersAreCutOffWhileOthersAreServed) {
    std::vector<std::unique_ptr<RawConnection>> slow;
    // Forty connections, each from its own address so the per-client cap does not refuse them,
    // send only a request line. They then send a header line every 200 ms and never finish the
    // head.
    for (int i = 0; i < 40; ++i) {
        slow.push_back(std::make_unique<RawConnection>(port_, "127.0.1." + std::to_string(i + 1)));
        slow.back()->Send("GET /healthz HTTP/1.1\r\n");
    }
    const auto start = std::chrono::steady_clock::now();
    size_t open = slow.size();
    bool answered = false;
    while (open > 0 && std::chrono::steady_clock::now() - start < 6s) {
        open = 0;
        // A connection counts as open while it still takes a write and has not been closed; the
        // deadline must close all of them.
        for (auto& c : slow) open += c->Send("X-Slow: " + std::string(8, 'x') + "\r\n") && !c->ClosedWithin(1ms);
        // The healthy client is served once, in the first round, while all forty are still held
        // open.
        if (!answered) {
            const auto health = Exchange(Get("/healthz"), "127.0.0.3");
            ASSERT_EQ(health.size(), 1u);
            EXPECT_EQ(health[0].status, 200);
            answered = true;
        }
        std::this_thread::sleep_for(200ms);
    }
    EXPECT_EQ(open, 0u) << "slow connections still open after 6 s";
    EXPECT_TRUE(answered);
}

TEST_P(HttpTest, IdleConnectionsDelayNobodyAndEachClientHasACap) {
    std::vector<std::unique_ptr<RawConnection>> idle;
    // Two hundred connections from one address open and send nothing; a client at another address
    // must still be answered within a second.
    for (int i = 0; i < 200; ++i) idle.push_back(std::make_unique<RawConnection>(port_, "127.0.0.2"));
    const auto start = std::chrono::steady_clock::now();
    const auto answers = Exchange(Get("/healthz"), "127.0.0.3");
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0].status, 200);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 1s);
    // Through nginx the server does not see these connections one for one, so the cap is checked
    // directly only.
    if (!Proxied()) {
        // The first kClientConnections of them are held, the others refused at once.
        size_t refused = 0;
        for (auto& c : idle) {
            const std::string answer = c->Receive(200ms);
            if (answer.rfind("HTTP/1.1 503", 0) != 0) continue;
            ++refused;
            EXPECT_TRUE(Has(answer, "\r\nX-Frame-Options: DENY\r\n")) << answer;
        }
        EXPECT_EQ(refused, idle.size() - kClientConnections);
    }
}

TEST_P(HttpTest, RangeIsIgnored) {
    // "bytes=0-" is 8 characters and each ",0-" adds 3, so the header grows to 2665 overlapping
    // ranges in exactly 8000 characters; the answer must still be the whole page with 200.
    std::string ranges = "bytes=0-";
    while (ranges.size() < 8000) ranges += ",0-";
    const auto plain = Exchange(Get("/pulsimo/cpulist.php"));
    const auto ranged = Exchange(Get("/pulsimo/cpulist.php", "Range: " + ranges + "\r\n"));
    ASSERT_EQ(plain.size(), 1u);
    ASSERT_EQ(ranged.size(), 1u);
    EXPECT_EQ(ranged[0].status, 200);
    EXPECT_EQ(ranged[0].body, plain[0].body);
}

TEST_P(HttpTest, AGetWithABodyIsRefusedAndTheBodyIsNoRequest) {
    const std::string smuggled = Get(kAdd);
    // The body given by Content-Length is itself a full submission request; if it were read as a
    // request, it would be answered 303 and stored.
    const auto answers =
        Exchange("GET /healthz HTTP/1.1\r\nHost: scores.test\r\nContent-Length: " + std::to_string(smuggled.size()) +
                 "\r\n\r\n" + smuggled);
    ASSERT_FALSE(answers.empty());
    EXPECT_EQ(answers[0].status, 400);
    for (const auto& a : answers) EXPECT_NE(a.status, 303) << a.head;
    EXPECT_EQ(storage_->Submissions(10, 0, "").size(), 0u);
}

// Whatever the encoding says, a GET or HEAD has no body: the bytes after its header are never
// read as a request of their own, and the connection is closed.
TEST_P(HttpTest, AnyTransferEncodingOnGetOrHeadIsRefusedAndTheConnectionClosed) {
    const std::string smuggled = Get(kAdd);
    for (const char* method : {"GET", "HEAD"})
        for (const char* encoding : {"identity", "gzip", "chunked, identity", "chunked"}) {
            RawConnection c(port_, "127.0.0.2");
            c.Send(std::string(method) + " /healthz HTTP/1.1\r\nHost: scores.test\r\nTransfer-Encoding: " + encoding +
                   "\r\n\r\n" + smuggled);
            // One read of up to 2 s, within which the refusal is expected.
            const std::string bytes = c.Receive(2s);
            const auto answers = SplitAnswers(bytes);
            ASSERT_FALSE(answers.empty()) << method << " " << encoding;
            // nginx refuses an encoding it does not know with 501 itself.
            if (Proxied())
                EXPECT_GE(answers[0].status, 400) << method << " " << encoding;
            else
                EXPECT_EQ(answers[0].status, 400) << method << " " << encoding;
            EXPECT_FALSE(Has(bytes, " 303 ")) << bytes;
            EXPECT_TRUE(c.ClosedWithin(2s)) << method << " " << encoding;
        }
    EXPECT_EQ(storage_->Submissions(10, 0, "").size(), 0u);
}

TEST_P(HttpTest, TwoHostsAreRefusedAndAbsoluteTargetsServed) {
    // Two Host fields are refused, while absolute-form targets are served by their path whatever
    // the case of the scheme, https and an empty path included.
    const auto twice = Exchange("GET /healthz HTTP/1.1\r\nHost: scores.test\r\nHost: other.test\r\n\r\n");
    ASSERT_EQ(twice.size(), 1u);
    EXPECT_EQ(twice[0].status, 400);

    const auto absolute = Exchange(Get("http://scores.test/pulsimo/index.htm") + Get("HTTP://scores.test?page=1") +
                                       Get("https://scores.test/healthz"),
                                   "127.0.0.2", 3);
    ASSERT_EQ(absolute.size(), 3u);
    EXPECT_EQ(absolute[0].status, 200);
    EXPECT_TRUE(Has(absolute[0].body, "<title>Pulsimo</title>"));
    EXPECT_EQ(absolute[1].status, 200);
    EXPECT_TRUE(Has(absolute[1].body, "Pulsimo CPU scores"));
    EXPECT_EQ(absolute[2].body, "ok\n");
    // An empty authority, an asterisk and an authority-form target are each refused.
    for (const char* target : {"http:///healthz", "*", "scores.test:80"}) {
        const auto refused = Exchange(Get(target));
        ASSERT_EQ(refused.size(), 1u) << target;
        EXPECT_EQ(refused[0].status, 400) << target;
    }
}

// Pages, JSON answers, the site's errors and the server's own refusals alike.
TEST_P(HttpTest, EveryAnswerForbidsFraming) {
    std::string fields;
    for (int i = 0; i < 100; ++i) fields += "X-Field-" + std::to_string(i) + ": 1\r\n";
    // Status 0 marks a request whose status is not checked. Statuses are checked directly only,
    // since nginx may answer some of these itself. The two framing headers must be on every answer
    // through either front.
    const std::vector<std::pair<std::string, int>> requests = {
        {Get("/"), 200},
        {Get("/pulsimo/api/totals"), 200},
        {Get("/nowhere"), 404},
        {Get("/pulsimo/cpulist.php?page=x"), 400},
        {"DELETE / HTTP/1.1\r\nHost: scores.test\r\n\r\n", 405},
        {Get("/healthz", fields), 431},
        {"GET /healthz HTTP/1.1\r\nHost: a\r\nHost: b\r\n\r\n", 400},
        {Get("/pulsimo/cpulist.php?q=" + std::string(100 * 1024, 'A')), 414},
        {"GET /healthz HTTP/1.1\r\nHost: a\r\nTransfer-Encoding: gzip\r\n\r\n", 0},
    };
    for (const auto& [request, status] : requests) {
        const auto answers = Exchange(request);
        ASSERT_EQ(answers.size(), 1u) << request.substr(0, 60);
        if (status != 0 && !Proxied()) {
            EXPECT_EQ(answers[0].status, status) << request.substr(0, 60);
        }
        EXPECT_EQ(Field(answers[0].head, "X-Frame-Options"), "DENY") << answers[0].head;
        EXPECT_TRUE(Has(Field(answers[0].head, "Content-Security-Policy"), "frame-ancestors 'none'"))
            << answers[0].head;
    }
}

TEST_P(HttpTest, PagesAndTheApiCarryATagAndAnswer304WhileItHolds) {
    storage_->Add(Sample("E1", 2000));
    for (const std::string target : {"/pulsimo/cpulist.php", "/pulsimo/api/totals"}) {
        const auto first = Exchange(Get(target));
        ASSERT_EQ(first.size(), 1u);
        // Pages and the API must carry a 34-character ETag with no-cache, so that clients
        // revalidate each time.
        const std::string tag = Field(first[0].head, "ETag");
        ASSERT_EQ(tag.size(), 34u) << first[0].head;
        EXPECT_EQ(Field(first[0].head, "Cache-Control"), "no-cache");
        // A GET whose If-None-Match lists another tag before the right one, then a HEAD with the
        // tag alone, are pipelined; both must answer 304 with no body and the same tag.
        const auto again = Exchange(Get(target, "If-None-Match: W/\"x\", " + tag + "\r\n") + "HEAD " + target +
                                        " HTTP/1.1\r\nHost: scores.test\r\nIf-None-Match: " + tag + "\r\n\r\n",
                                    "127.0.0.2", 2);
        ASSERT_EQ(again.size(), 2u);
        for (const auto& answer : again) {
            EXPECT_EQ(answer.status, 304) << answer.head;
            EXPECT_TRUE(answer.body.empty());
            EXPECT_EQ(Field(answer.head, "ETag"), tag);
        }
        // A new submission, named per target so the two loops add different machines, must change
        // the tag, so the old tag now gets 200.
        storage_->Add(Sample("E" + target, 2100));
        const auto changed = Exchange(Get(target, "If-None-Match: " + tag + "\r\n"));
        ASSERT_EQ(changed.size(), 1u);
        EXPECT_EQ(changed[0].status, 200);
        EXPECT_NE(Field(changed[0].head, "ETag"), tag);
    }
    // Errors must be kept out of every cache and carry no tag.
    const auto missing = Exchange(Get("/nowhere"));
    ASSERT_EQ(missing.size(), 1u);
    EXPECT_EQ(Field(missing[0].head, "Cache-Control"), "no-store");
    EXPECT_EQ(Field(missing[0].head, "ETag"), "");
}

TEST_P(HttpTest, PipelinedRequestsAreAnsweredInOrder) {
    // The answers must come in the order the requests were sent, including an error in the middle.
    const auto answers = Exchange(Get("/healthz") + Get("/nowhere") + Get("/pulsimo/index.htm"), "127.0.0.2", 3);
    ASSERT_EQ(answers.size(), 3u);
    EXPECT_EQ(answers[0].status, 200);
    EXPECT_EQ(answers[0].body, "ok\n");
    EXPECT_EQ(answers[1].status, 404);
    EXPECT_EQ(answers[2].status, 200);
    EXPECT_NE(answers[2].body.find("<title>Pulsimo</title>"), std::string::npos);
}

TEST_P(HttpTest, MethodsHostAndHeaderLimits) {
    const auto deleted = Exchange("DELETE /pulsimo/cpulist.php HTTP/1.1\r\nHost: scores.test\r\n\r\n");
    ASSERT_EQ(deleted.size(), 1u);
    EXPECT_EQ(deleted[0].status, 405);
    // Pages allow GET and HEAD. The submission address allows GET only, and the pattern below
    // requires the field to end right after GET.
    EXPECT_NE(deleted[0].head.find("\r\nAllow: GET, HEAD"), std::string::npos) << deleted[0].head;
    const auto posted =
        Exchange("POST /pulsimo/addscore.php HTTP/1.1\r\nHost: scores.test\r\nContent-Length: 3\r\n\r\nx=1");
    ASSERT_EQ(posted.size(), 1u);
    EXPECT_EQ(posted[0].status, 405);
    EXPECT_TRUE(std::regex_search(posted[0].head, std::regex("\r\nAllow: GET(\r\n|$)"))) << posted[0].head;

    const auto hostless = Exchange("GET /healthz HTTP/1.1\r\n\r\n");
    ASSERT_EQ(hostless.size(), 1u);
    EXPECT_EQ(hostless[0].status, 400);

    std::string fields;
    for (int i = 0; i < 100; ++i) fields += "X-Field-" + std::to_string(i) + ": 1\r\n";
    const auto many = Exchange(Get("/healthz", fields));
    ASSERT_EQ(many.size(), 1u);
    EXPECT_EQ(many[0].status, 431);
    // A single field of 40000 bytes must also be refused.
    const auto huge = Exchange(Get("/healthz", "X-Huge: " + std::string(40000, 'h') + "\r\n"));
    ASSERT_EQ(huge.size(), 1u);
    EXPECT_TRUE(huge[0].status == 431 || huge[0].status == 400) << huge[0].status;  // nginx says 400
    // A 100 KiB target is refused with 414 by both fronts.
    const auto longTarget = Exchange(Get("/pulsimo/cpulist.php?q=" + std::string(100 * 1024, 'A')));
    ASSERT_EQ(longTarget.size(), 1u);
    EXPECT_EQ(longTarget[0].status, 414);
}

TEST_P(HttpTest, ASubmissionIsRedirectedToItsResultAndNoLogShowsTheIdentity) {
    // Loaded by another site's page, as an image: refused, whatever the front.
    const auto framed = Exchange(Get(kAdd, "Sec-Fetch-Site: cross-site\r\nSec-Fetch-Dest: image\r\n"));
    ASSERT_EQ(framed.size(), 1u);
    EXPECT_EQ(framed[0].status, 403);
    // The same request, made as a document opened directly, is accepted and redirected to result
    // 1, the first one stored.
    const auto added = Exchange(Get(kAdd, "Sec-Fetch-Site: none\r\nSec-Fetch-Dest: document\r\n"));
    ASSERT_EQ(added.size(), 1u);
    EXPECT_EQ(added[0].status, 303);
    EXPECT_NE(added[0].head.find("\r\nLocation: /pulsimo/result.php?id=1"), std::string::npos) << added[0].head;
    const auto pages =
        Exchange(Get("/pulsimo/result.php?id=1") + Get("/pulsimo/api/scores") + Get("/pulsimo/cpulist.php"));
    ASSERT_EQ(pages.size(), 3u);
    // The result page shows the speed with grouping and its unit; no page may show kMac.
    EXPECT_NE(pages[0].body.find("2,954 MHz"), std::string::npos);
    for (const auto& page : pages) {
        EXPECT_EQ(page.status, 200);
        EXPECT_EQ(page.body.find(kMac), std::string::npos);
    }
    EXPECT_NE(pages[1].head.find("Access-Control-Allow-Origin: *"), std::string::npos);
    // mac%61ddress decodes to macaddress: kept out of the log as well.
    Exchange(Get("/pulsimo/addscore.php?mac%61ddress=" + kMac + "&speed=1"));
    // The server is stopped and joined before its log is read, so every line is written. A thread
    // that ends at once takes its place, so that TearDown's Stop and join still have a thread to
    // join.
    server_->Stop();
    thread_.join();
    thread_ = std::thread([] {});
    const std::string log = Log();
    // The log keeps the request but shows the macaddress value as an asterisk.
    EXPECT_NE(log.find("\"GET /pulsimo/addscore.php?macaddress=*&speed=2954"), std::string::npos) << log;
    EXPECT_EQ(log.find(kMac), std::string::npos) << log;
    if (nginx_) {
        EXPECT_EQ(nginx_->AccessLog().find(kMac), std::string::npos) << nginx_->AccessLog();
    }
}

TEST_P(HttpTest, SubmissionsAreLimitedPerClientAndOnlyAProxyNamesTheClient) {
    // Returns the status of the first answer, or 0 when none came.
    const auto submit = [&](const std::string& from, int speed, const std::string& extra = "") {
        const auto answers = Exchange(Get("/pulsimo/addscore.php?macaddress=AB&speed=" + std::to_string(speed) +
                                              "&cpudesc=c&vendor=v&speedpub=&family=f&ver=2.2",
                                          extra),
                                      from);
        return answers.empty() ? 0 : answers[0].status;
    };
    // From one address two submissions are accepted and the third is refused with 429; another
    // address has its own count.
    EXPECT_EQ(submit("127.0.0.2", 1001), 303);
    EXPECT_EQ(submit("127.0.0.2", 1002), 303);
    EXPECT_EQ(submit("127.0.0.2", 1003), 429);
    EXPECT_EQ(submit("127.0.0.3", 1004), 303);
    // A forwarded address from anyone but the proxy changes nothing.
    EXPECT_EQ(submit("127.0.0.2", 1005, "X-Forwarded-For: 127.0.0.77\r\n"), 429);
    if (!Proxied()) {
        EXPECT_EQ(submit("127.0.0.1", 1006, "X-Forwarded-For: 127.0.0.77\r\n"), 303);
        EXPECT_EQ(submit("127.0.0.1", 1007, "X-Forwarded-For: 127.0.0.77\r\n"), 303);
        EXPECT_EQ(submit("127.0.0.1", 1008, "X-Forwarded-For: 127.0.0.77\r\n"), 429);
        EXPECT_EQ(submit("127.0.0.1", 1009, "X-Forwarded-For: 127.0.0.78\r\n"), 303);
    }
}

TEST_P(HttpTest, ListensWithAQueueOfAtLeast128) {
    if (Proxied()) GTEST_SKIP() << "the server's own socket";
    std::string table;
    // ss lists the listening socket on that port without a header line; for a listening socket,
    // its second and third columns are the queued connections and the backlog.
    if (FILE* pipe = ::popen(("ss -ltnH 'sport = :" + std::to_string(serverPort_) + "' 2>/dev/null").c_str(), "r")) {
        std::array<char, 512> line{};
        while (std::fgets(line.data(), line.size(), pipe)) table += line.data();
        ::pclose(pipe);
    }
    if (table.empty()) GTEST_SKIP() << "no ss to read the listen queue";
    std::istringstream fields(table);
    std::string state;
    long queued = 0, queue = 0;
    fields >> state >> queued >> queue;
    EXPECT_GE(queue, 128) << table;
}

// Runs every HttpTest case twice, named Direct and ThroughNginx.
INSTANTIATE_TEST_SUITE_P(Fronts, HttpTest, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "ThroughNginx" : "Direct"; });

// A server with limits of a test's own, directly on loopback.
class Pressed {
public:
    // No access log is kept. Bind picks a free port before Run starts on its own thread, and the
    // destructor stops the server before joining.
    explicit Pressed(HttpLimits limits) : server_(site_, nullptr, limits) {
        port_ = server_.Bind("127.0.0.1", 0);
        thread_ = std::thread([this] { server_.Run(); });
    }
    ~Pressed() {
        server_.Stop();
        thread_.join();
    }
    int Port() const { return port_; }

private:
    std::unique_ptr<Storage> storage_ = OpenStorage("sqlite::memory:");
    // site_ is declared after storage_ and before server_, so each member is built from one
    // already made.
    Site site_{*storage_, [] { return int64_t{1'773'000'000}; }, {0}};
    HttpServer server_;
    std::thread thread_;
    int port_ = 0;
};

// At the cap the connection that waited longest for a request makes room for the new one,
// so that idle connections cannot lock everyone out.
TEST(HttpPressureTest, TheOldestIdleConnectionMakesRoomForANewOne) {
    HttpLimits limits;
    // A cap of four connections in all.
    limits.connectionsMax = 4;
    Pressed server(limits);
    std::vector<std::unique_ptr<RawConnection>> idle;
    // Each answered before the next opens, so that they wait for their next request in order.
    for (int i = 0; i < 4; ++i) {
        idle.push_back(std::make_unique<RawConnection>(server.Port(), "127.0.2." + std::to_string(i + 1)));
        idle.back()->Send(Get("/healthz"));
        std::string answer;
        // Reads up to 50 times for 100 ms each, until the body "ok" arrives.
        for (int wait = 0; wait < 50 && !Has(answer, "\r\n\r\nok\n"); ++wait) answer += idle.back()->Receive(100ms);
        ASSERT_TRUE(Has(answer, "\r\n\r\nok\n")) << answer;
        std::this_thread::sleep_for(50ms);
    }
    RawConnection fresh(server.Port(), "127.0.3.1");
    fresh.Send(Get("/healthz"));
    // The fifth connection is served, which needs a slot; only idle[0], the longest idle, is
    // closed to make room.
    EXPECT_EQ(fresh.Receive(2s).rfind("HTTP/1.1 200", 0), 0u);
    EXPECT_TRUE(idle[0]->ClosedWithin(2s));
    for (size_t i = 1; i < idle.size(); ++i) EXPECT_FALSE(idle[i]->ClosedWithin(0ms)) << i;
}

// Out of descriptors the accept loop waits instead of spinning, answers waiting clients 503
// while it can, and serves again once descriptors are free.
TEST(HttpPressureTest, OutOfDescriptorsTheServerPausesAndAnswers503) {
#if defined(__SANITIZE_ADDRESS__)
    // The sanitizers' type checks open a pipe of their own, which a process out of
    // descriptors cannot: they would report the server's own objects as of no type.
    GTEST_SKIP() << "under the sanitizers, which need descriptors of their own";
#endif
    Pressed server({});
    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
    constexpr int kClients = 10;
    if (saved.rlim_cur < 256) GTEST_SKIP() << "a limit of open files below 256";
    // The clients' sockets are made first, above the limit about to be set, so that only the
    // server runs short.
    std::vector<int> clients;
    for (int i = 0; i < kClients; ++i) {
        const int made = ::socket(AF_INET, SOCK_STREAM, 0);
        ASSERT_GE(made, 0);
        // F_DUPFD_CLOEXEC gives the lowest free descriptor at or above 64 below the soft limit.
        // The clients therefore sit far above the tight limit set next, and they stay usable
        // because a limit only stops new descriptors.
        clients.push_back(::fcntl(made, F_DUPFD_CLOEXEC, static_cast<int>(saved.rlim_cur) - 64));
        ::close(made);
        ASSERT_GE(clients.back(), 0);
    }
    // Opening and closing /dev/null finds the lowest free descriptor. A limit two above it leaves
    // the server room for at most two new descriptors, for example 12 and 13 when the lowest is
    // 12.
    const int lowest = ::open("/dev/null", O_RDONLY);
    ::close(lowest);
    rlimit tight = saved;
    tight.rlim_cur = static_cast<rlim_t>(lowest + 2);
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &tight), 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(server.Port()));
    ::inet_pton(AF_INET, "127.0.0.1", &address.sin_addr);
    for (const int c : clients) {
        EXPECT_EQ(::connect(c, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        const std::string request = Get("/healthz");
        ::send(c, request.data(), request.size(), MSG_NOSIGNAL);
    }
    rusage before{}, after{};
    ::getrusage(RUSAGE_SELF, &before);
    std::this_thread::sleep_for(1s);
    ::getrusage(RUSAGE_SELF, &after);
    const auto seconds = [](const rusage& r) {
        return static_cast<double>(r.ru_utime.tv_sec + r.ru_stime.tv_sec) +
               static_cast<double>(r.ru_utime.tv_usec + r.ru_stime.tv_usec) / 1e6;
    };
    const double busy = seconds(after) - seconds(before);
    EXPECT_LT(busy, 0.1) << "processor seconds in one second out of descriptors";
    // The limit is restored before reading, so that the server can accept the waiting clients
    // again.
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &saved), 0);

    int refused = 0, served = 0;
    for (const int c : clients) {
        std::string answer;
        char bytes[4096];
        pollfd ready{c, POLLIN, 0};
        // Reads until the head ends, the peer closes, or 500 ms pass without data.
        while (::poll(&ready, 1, 500) > 0) {
            const ssize_t n = ::recv(c, bytes, sizeof bytes, 0);
            if (n <= 0) break;
            answer.append(bytes, static_cast<size_t>(n));
            if (Has(answer, "\r\n\r\n")) break;
        }
        // A refusal counts only if it carries the framing header, which the server's own 503 must
        // have.
        refused += answer.rfind("HTTP/1.1 503", 0) == 0 && Has(answer, "\r\nX-Frame-Options: DENY\r\n");
        served += answer.rfind("HTTP/1.1 200", 0) == 0;
        ::close(c);
    }
    EXPECT_GE(refused, 1);
    EXPECT_GE(served, 1);
    // A new client must be served normally once the limit is restored.
    RawConnection later(server.Port(), "127.0.0.9");
    later.Send(Get("/healthz"));
    EXPECT_EQ(later.Receive(2s).rfind("HTTP/1.1 200", 0), 0u);
}

TEST(HttpPressureTest, TheSoftLimitOfOpenFilesIsRaisedAndTheConnectionsCappedBelowIt) {
    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
    if (saved.rlim_max <= 64) GTEST_SKIP() << "a hard limit of open files of 64 or less";
    rlimit low = saved;
    // The soft limit is lowered to 64; RaiseDescriptorLimit must lift it to the hard limit and
    // return the new value.
    low.rlim_cur = 64;
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &low), 0);
    EXPECT_EQ(RaiseDescriptorLimit(), saved.rlim_max);
    rlimit now{};
    ::getrlimit(RLIMIT_NOFILE, &now);
    EXPECT_EQ(now.rlim_cur, saved.rlim_max);
    ::setrlimit(RLIMIT_NOFILE, &saved);
    // The expected values pin the cap for two limits: 1024 less kDescriptorReserve, and 50 for a
    // limit of 100.
    EXPECT_EQ(ConnectionsWithin(1024), 1024 - kDescriptorReserve);
    EXPECT_EQ(ConnectionsWithin(100), 50u);
    // The shipped service unit must set LimitNOFILE at the start of a line.
    EXPECT_TRUE(Has(Slurp(PULSIMO_SOURCE_DIR "/server/pulsimo-scores.service.in"), "\nLimitNOFILE="));
}

}  // namespace
}  // namespace scores::test
