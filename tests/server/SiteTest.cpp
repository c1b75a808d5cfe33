// The pages as functions: a request in, a response out, on SQLite in memory.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <regex>
#include <tuple>

#include "server/HitCounter.h"
#include "server/Html.h"
#include "server/Query.h"
#include "server/Site.h"
#include "server/Storage.h"
#include "tests/server/Databases.h"

namespace scores::test {
namespace {

// The site reads time only through the lambda in site_, so a test moves the clock by changing
// now_.
constexpr int64_t kNow = 1'773'000'000;  // 2026-03-08T19:20:00Z

// A complete valid submission. Tests build other submissions by replacing one piece of it, so each
// piece they replace must occur in it once.
const std::string kGood =
    "macaddress=0050BA12CD34&speed=2954&cpudesc=Intel(R)%20Pentium(R)%204%20CPU%203.00GHz"
    "&vendor=Intel%20Corporation&speedpub=2.4%20Ghz&family=x86%20Family%2015%20Model%202%20Stepping%209&ver=2.2";

// Returns the first header with exactly this name, compared case by case. It returns empty when
// there is none, so a missing header compares equal to "".
std::string Header(const Response& r, const std::string& name) {
    for (const auto& [n, v] : r.headers)
        if (n == name) return v;
    return {};
}

bool Has(const std::string& text, const std::string& piece) { return text.find(piece) != std::string::npos; }

class SiteTest : public ::testing::Test {
protected:
    Response Get(const std::string& path, const std::string& query = "") {
        // Every request comes from client 127.0.0.2. The fetch site and destination fields are
        // left empty, which the submission rules take as the program's own request.
        return site_.Handle({"GET", path, query, "127.0.0.2"});
    }
    Response Add(const std::string& query) { return Get("/pulsimo/addscore.php", query); }
    // Submits and follows the redirect to the result page.
    Response AddAndShow(const std::string& query) {
        const Response added = Add(query);
        EXPECT_EQ(added.status, 303) << added.body;
        const std::string location = Header(added, "Location");
        EXPECT_EQ(location.rfind("/pulsimo/result.php?id=", 0), 0u) << location;
        // The result's query is the part of the redirect after "?", since Handle takes the path
        // and the query apart.
        return Get("/pulsimo/result.php", location.substr(location.find('?') + 1));
    }
    nlohmann::json Api(const std::string& path = "scores", const std::string& query = "") {
        const Response r = Get("/pulsimo/api/" + path, query);
        EXPECT_EQ(r.status, 200) << r.body;
        // Every API answer must let pages of any origin read it.
        EXPECT_EQ(Header(r, "Access-Control-Allow-Origin"), "*");
        return nlohmann::json::parse(r.body);
    }

    int64_t now_ = kNow;
    // Each test gets a fresh in-memory database, so no rows pass from one test to the next.
    std::unique_ptr<Storage> storage_ = OpenStorage("sqlite::memory:");
    // Members are built in declaration order, so storage_ exists before site_ takes it. The last
    // argument is the submissions allowed per client and minute, as the rate test shows with 30;
    // 1000 keeps the other tests clear of it.
    Site site_{*storage_, [this] { return now_; }, {1000}};
};

TEST_F(SiteTest, ASubmissionRedirectsToAResultWithRankBestModelAndPlot) {
    // One other machine at 3,500 MHz, so the new 2,954 ranks 2 of 2.
    storage_->Add(Sample("AAAA", 3500));
    const Response r = AddAndShow(kGood);
    ASSERT_EQ(r.status, 200) << r.body;
    EXPECT_TRUE(Has(r.body, "This run: <strong>2,954 MHz</strong>, 2026-03-08 20:00 UTC"));
    EXPECT_TRUE(Has(r.body, "Rank <strong>2</strong> of 2 machines"));
    EXPECT_TRUE(Has(r.body, "This machine's best: <strong>2,954 MHz</strong>"));
    EXPECT_TRUE(Has(r.body, "Machines with this processor: 1, median <strong>2,954 MHz</strong>"));
    EXPECT_TRUE(Has(r.body, "id=\"mark\""));
    // The same machine again, slower: the result shows the run and the standing best.
    std::string slower = kGood;
    // 10 is the length of "speed=2954".
    slower.replace(slower.find("speed=2954"), 10, "speed=2500");
    const Response second = AddAndShow(slower);
    EXPECT_TRUE(Has(second.body, "This run: <strong>2,500 MHz</strong>"));
    EXPECT_TRUE(Has(second.body, "This machine's best: <strong>2,954 MHz</strong>"));

    // The API lists newest first: [0] is the slower second run, [1] the first run, [2] the sample.
    const auto list = Api();
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[1]["speed"], 2954);
    EXPECT_EQ(list[1]["submitted"], "2026-03-08T20:00:00Z");
    EXPECT_EQ(list[1]["verified"], true);
    EXPECT_FALSE(list[1].contains("macaddress"));
    EXPECT_EQ(list[1]["machine"].get<std::string>().size(), 32u);
    // Both runs share one 32-character machine hash. The identity never appears, in either case,
    // on any page.
    EXPECT_EQ(list[0]["machine"], list[1]["machine"]);
    for (const Response& page : {r, second, Get("/pulsimo/cpulist.php"), Get("/pulsimo/api/scores")})
        EXPECT_FALSE(Has(page.body, "0050BA12CD34") || Has(page.body, "0050ba12cd34"));
}

TEST_F(SiteTest, AReloadOrARepeatStoresNothingTwiceAndHeadStoresNothing) {
    const Response first = Add(kGood);
    const Response again = Add(kGood);  // the program's page opened twice
    // A repeat within kRepeatWindow redirects to the first result instead of storing again. One
    // second past the window, a new row is stored, so the API holds two rows.
    EXPECT_EQ(Header(again, "Location"), Header(first, "Location"));
    now_ += kRepeatWindow + 1;
    EXPECT_NE(Header(Add(kGood), "Location"), Header(first, "Location"));
    EXPECT_EQ(Api().size(), 2u);

    // HEAD on the submission address gets 405 and "Allow: GET", and the count stays at two.
    const Response head = site_.Handle({"HEAD", "/pulsimo/addscore.php", kGood, "127.0.0.2"});
    EXPECT_EQ(head.status, 405);
    EXPECT_EQ(Header(head, "Allow"), "GET");
    EXPECT_EQ(Api().size(), 2u);
}

TEST_F(SiteTest, EachSubmissionWithoutAnIdentityIsAMachineOfItsOwn) {
    const std::string blank =
        "macaddress=&speed=2200&cpudesc=AMD%20Athlon(tm)%2064%20X2%20Dual%20Core%20Processor%204200+"
        "&vendor=Advanced%20Micro%20Devices&speedpub=2.2%20Ghz&family=f&ver=2.2";
    ASSERT_EQ(Add(blank).status, 303);
    ASSERT_EQ(Add(blank).status, 303);
    // An empty macaddress makes each submission a machine of its own, so two identical submissions
    // count as two machines.
    EXPECT_EQ(storage_->Machines(), 2);
    // Older builds send plus signs and other bytes as they are, only blanks as %20.
    EXPECT_EQ(Api()[0]["cpudesc"], "AMD Athlon(tm) 64 X2 Dual Core Processor 4200+");
    // A base address with a closing slash doubles the first one.
    EXPECT_EQ(Get("//pulsimo/addscore.php", kGood).status, 303);
    // Doubled slashes anywhere in the path still reach the page.
    EXPECT_EQ(Get("//pulsimo//cpulist.php").status, 200);
}

TEST_F(SiteTest, AScoreImpossibleForItsProcessorIsKeptUnverifiedAndUnranked) {
    // The 99,000 MHz score is stored and listed with verified false. It is neither counted as a
    // machine nor put in the histogram, so both stay at the one sample.
    storage_->Add(Sample("AAAA", 3000));
    std::string wild = kGood;
    wild.replace(wild.find("speed=2954"), 10, "speed=99000");
    const Response r = AddAndShow(wild);
    EXPECT_TRUE(Has(r.body, "id=\"unverified\"")) << r.body;
    EXPECT_FALSE(Has(r.body, "id=\"rank\""));
    EXPECT_EQ(storage_->Machines(), 1);
    EXPECT_EQ(storage_->Histogram().size(), 1u);
    EXPECT_EQ(Api()[0]["verified"], false);
    EXPECT_TRUE(Has(Get("/pulsimo/cpulist.php").body, "1 machine, page 1 of 1"));
}

// A Pentium at 8999 MHz: what its speed texts say cannot rank it; its model's own machines,
// once there are enough, judge it whatever the texts say.
TEST_F(SiteTest, NoSpeedTextRanksAScoreItsProcessorCannotRun) {
    // Submits one machine where only the speed, the speed text and the model vary, and returns the
    // result page its redirect names.
    const auto submit = [&](const std::string& machine, int speed, const std::string& speedpub,
                            const std::string& cpudesc = "Intel(R)%20Pentium(R)") {
        const Response r = Add("macaddress=" + machine + "&speed=" + std::to_string(speed) + "&cpudesc=" + cpudesc +
                               "&vendor=GenuineIntel&speedpub=" + speedpub + "&family=f&ver=2.2");
        EXPECT_EQ(r.status, 303) << r.body;
        return Get("/pulsimo/result.php", Header(r, "Location").substr(Header(r, "Location").find('?') + 1));
    };
    // A readable "133 Mhz" against 8,999 is evidence against the score, so it is an outlier.
    const Response outlier = submit("A1", 8999, "133%20Mhz");
    EXPECT_TRUE(Has(outlier.body, "Outlier:")) << outlier.body;
    int machine = 20;
    // Texts that give no speed leave the score unverified and unranked. Machine numbers start at
    // A21, apart from A1 and the later B and C machines.
    for (const char* speedpub : {"", "fast", "9%20Ghz", "1e9%20Mhz"}) {
        const Response r = submit("A" + std::to_string(++machine), 8999, speedpub);
        EXPECT_TRUE(Has(r.body, "Unverified:")) << speedpub;
        EXPECT_FALSE(Has(r.body, "id=\"rank\"")) << speedpub;
    }
    // Neither outliers nor unverified scores count as machines.
    EXPECT_EQ(storage_->Machines(), 0);
    const auto listed = Api();
    // Newest first: [0] is the last unverified score, and back() is the outlier.
    EXPECT_EQ(listed[0]["verified"], false);
    EXPECT_EQ(listed[0]["outlier"], false);
    EXPECT_EQ(listed.back()["outlier"], true);

    // Twenty Pentiums at about 133 MHz: from then on the model judges, the texts aside.
    for (int i = 0; i < 20; ++i) submit("B" + std::to_string(i), 130 + i % 5, "133%20Mhz");
    EXPECT_EQ(storage_->Machines(), 20);
    // Now the model's spread decides. 8,999 is an outlier though its text says 6 GHz, and 150 with
    // no readable text is ranked, making 21 machines.
    EXPECT_TRUE(Has(submit("C1", 8999, "6%20Ghz").body, "Outlier:"));
    EXPECT_TRUE(Has(submit("C2", 150, "fast").body, "id=\"rank\""));
    EXPECT_EQ(storage_->Machines(), 21);
}

// The API's lists page with a cursor: each page starts after the last row of the one before,
// so that rows added meanwhile neither repeat nor skip a row.
TEST_F(SiteTest, TheApiPagesWithACursor) {
    // Model m gets m + 1 machines, so the five models differ in machine count: 15 submissions in
    // all.
    for (int m = 0; m < 5; ++m)
        for (int i = 0; i <= m; ++i) {
            Submission s = Sample("K" + std::to_string(m) + "-" + std::to_string(i), 2000 + i);
            s.cpudesc = "Model " + std::to_string(m);
            storage_->Add(s);
        }
    const auto all = Api("models", "limit=1000");
    std::vector<int64_t> seen;
    // Pages of two follow "next" until it is null. After each page a one-machine model is added,
    // which sorts last, so a sound cursor shows the first models once, in order, and the late ones
    // only after them.
    std::string next = "/pulsimo/api/models?limit=2";
    while (!next.empty()) {
        const Response r = Get(next.substr(0, next.find('?')), next.substr(next.find('?') + 1));
        ASSERT_EQ(r.status, 200) << r.body;
        const auto page = nlohmann::json::parse(r.body);
        for (const auto& m : page["models"]) seen.push_back(m["id"]);
        next = page["next"].is_null() ? "" : page["next"].get<std::string>();
        if (!next.empty()) {
            EXPECT_EQ(Header(r, "Link"), "<" + next + ">; rel=\"next\"");
            storage_->Add(Sample("late" + next, 1000));  // a new model of one machine: last in the order
        }
        // Stops a cursor that never ends.
        ASSERT_LT(seen.size(), 20u);
    }
    // The first ids must equal the full list in order. Late models may follow them.
    ASSERT_GE(seen.size(), all["models"].size());
    for (size_t i = 0; i < all["models"].size(); ++i) EXPECT_EQ(seen[i], all["models"][i]["id"]) << i;

    const Response first = Get("/pulsimo/api/scores", "limit=4");
    const std::string link = Header(first, "Link");
    // The scores list's next link carries a "before=" cursor.
    ASSERT_EQ(link.rfind("</pulsimo/api/scores?limit=4&before=", 0), 0u) << link;
    storage_->Add(Sample("newest", 3000));
    const std::string target = link.substr(1, link.find('>') - 1);
    const auto rest = nlohmann::json::parse(Get("/pulsimo/api/scores", target.substr(target.find('?') + 1)).body);
    // Offset paging would shift after "newest" is added. The cursor page must instead start with
    // whole[5]: [0] is the newest and [1] to [4] the first page.
    const auto whole = Api("scores", "limit=8");  // the newest first, then the first page's four
    ASSERT_EQ(rest.size(), 4u);
    EXPECT_EQ(rest[0], whole[5]);
    // Malformed "after" cursors are refused with 400.
    for (const char* bad : {"after=3", "after=x.1", "after=1.0"})
        EXPECT_EQ(Get("/pulsimo/api/models", bad).status, 400) << bad;
}

// A client gets `--submit-rate` submissions in any minute, its first included, and learns
// to the second when the next one is taken.
TEST_F(SiteTest, SubmissionsAreLimitedPerClientWithinAnyMinute) {
    // A second site on the same storage and clock, allowing 30 submissions per client and minute.
    Site limited{*storage_, [this] { return now_; }, {30}};
    const auto add = [&](int speed, const std::string& client) {
        std::string query = kGood;
        query.replace(query.find("speed=2954"), 10, "speed=" + std::to_string(speed));
        return limited.Handle({"GET", "/pulsimo/addscore.php", query, client});
    };
    int taken = 0;
    // One submission a second from one client: seconds 0 to 29 are taken and 30 to 59 refused.
    // Each refusal waits until second 60, when the first expires, so at second 45 Retry-After is
    // 15.
    for (int second = 0; second < 60; ++second) {
        now_ = kNow + second;
        const Response r = add(1000 + second, "127.0.0.2");
        if (r.status == 303) {
            ++taken;
            continue;
        }
        EXPECT_EQ(r.status, 429);
        // The first submission, at second 0, is given back at second 60.
        EXPECT_EQ(Header(r, "Retry-After"), std::to_string(60 - second));
        EXPECT_TRUE(Has(r.body, "try again in " + std::to_string(60 - second) + " second")) << r.body;
    }
    EXPECT_EQ(taken, 30);
    // Another client has a limit of its own.
    EXPECT_EQ(add(1100, "127.0.0.3").status, 303);
    // At second 60 the first slot is free, so one more is taken and the next refused: 30 + 1 + 1 =
    // 32 rows.
    now_ = kNow + 60;
    EXPECT_EQ(add(1101, "127.0.0.2").status, 303);
    EXPECT_EQ(add(1102, "127.0.0.2").status, 429);
    EXPECT_EQ(Api("scores", "limit=1000").size(), 32u);
}

// Only the program submits: its address opened by the browser is a navigation of the user's
// own. Loaded by another page (an image, a frame, a script) it stores nothing.
TEST_F(SiteTest, ASubmissionIsTakenOnlyAsTheUsersOwnNavigation) {
    struct Fetch {
        const char* site;
        const char* dest;
        int status;
    };
    // Only the user's own navigation ("none", "document"), or a request without these fields,
    // stores. Every other site or destination gets 403, so two rows are stored.
    const Fetch fetches[] = {
        {"none",        "document", 303},
        {"",            "",         303}, // a browser too old to say, or a script
        {"cross-site",  "image",    403},
        {"cross-site",  "document", 403},
        {"same-site",   "document", 403},
        {"same-origin", "document", 403},
        {"none",        "iframe",   403},
        {"",            "script",   403},
    };
    int speed = 1000;
    for (const Fetch& f : fetches) {
        std::string query = kGood;
        query.replace(query.find("speed=2954"), 10, "speed=" + std::to_string(++speed));
        const Response r = site_.Handle({"GET", "/pulsimo/addscore.php", query, "127.0.0.2", f.site, f.dest});
        EXPECT_EQ(r.status, f.status) << f.site << " " << f.dest << ": " << r.note;
    }
    EXPECT_EQ(Api().size(), 2u);
}

// The banner's hit counter counts a few visits a minute per client; HEAD counts none.
TEST_F(SiteTest, TheHitCounterCountsWithinALimitAndNeverOnHead) {
    // The client is the request's last field, not the ip parameter of the query.
    const auto hit = [&](const char* method, const std::string& client) {
        return site_.Handle({method, "/meter/hitcount.php", "ip=&ver=version.dll", client});
    };
    // HEAD shows the count without adding to it, so the hits stay at 1.
    EXPECT_TRUE(Has(hit("GET", "127.0.0.2").body, "Visits so far: 1"));
    EXPECT_TRUE(Has(hit("HEAD", "127.0.0.2").body, "Visits so far: 1"));
    EXPECT_EQ(storage_->Hits(), 1);
    // With the HEAD uncounted, these GETs bring the client to kHitsPerMinute. The next is refused
    // with 429 and "Retry-After: 60" and is not counted. Another client's hit still counts, giving
    // kHitsPerMinute + 1.
    for (int i = 1; i < kHitsPerMinute; ++i) EXPECT_EQ(hit("GET", "127.0.0.2").status, 200);
    const Response refused = hit("GET", "127.0.0.2");
    EXPECT_EQ(refused.status, 429);
    EXPECT_EQ(Header(refused, "Retry-After"), "60");
    EXPECT_EQ(storage_->Hits(), kHitsPerMinute);
    EXPECT_TRUE(Has(hit("GET", "127.0.0.3").body, "Visits so far: " + std::to_string(kHitsPerMinute + 1)));
    // "no-store" keeps caches from showing an old count.
    EXPECT_EQ(Header(hit("GET", "127.0.0.4"), "Cache-Control"), "no-store");
}

// Each row replaces one piece of kGood. The name becomes the test's name through the lambda at the
// end of the instantiation.
struct BadRow {
    const char* name;
    std::string from;  // replaced in kGood ...
    std::string to;    // ... by this
    const char* reason;
};

class BadSubmissionTest : public SiteTest, public ::testing::WithParamInterface<BadRow> {};

TEST_P(BadSubmissionTest, IsRefusedWithAOneLineReasonOnAPageAndNothingStored) {
    std::string query = kGood;
    const auto at = query.find(GetParam().from);
    ASSERT_NE(at, std::string::npos);
    query.replace(at, GetParam().from.size(), GetParam().to);
    const Response r = Add(query);
    EXPECT_EQ(r.status, 400);
    EXPECT_EQ(r.contentType, "text/html; charset=utf-8");
    // The reason travels in note, on one line, and appears escaped in the page's reason paragraph.
    EXPECT_TRUE(Has(r.note, GetParam().reason)) << r.note;
    EXPECT_EQ(r.note.find('\n'), std::string::npos);
    EXPECT_TRUE(Has(r.body, "<p id=\"reason\">" + Escape(r.note) + "</p>")) << r.body;
    EXPECT_TRUE(Has(r.body, "href=\"/pulsimo/cpulist.php\">Back to the CPU scores</a>"));
    // "0050BA12CD3" occurs in kGood's identity and in both longer wrong identities, so no sent
    // identity is echoed back.
    EXPECT_FALSE(Has(r.body, "0050BA12CD3"));  // a wrong identity is not echoed either
    EXPECT_EQ(storage_->Machines(), 0);
    EXPECT_TRUE(Api().empty());
}

// In TextTooLong, the 250 added bytes and the 33 decoded bytes of the original text give 283, so
// the length is counted after decoding. RepeatedParameter adds a second speed. MissingParameter
// drops "&ver=2.2" whole.
INSTANTIATE_TEST_SUITE_P(
    Rules, BadSubmissionTest,
    ::testing::Values(BadRow{"MachineIdTooLong", "0050BA12CD34", "0050BA12CD345", "macaddress"},
                      BadRow{"MachineIdNotHex", "0050BA12CD34", "0050BA12CD3G", "macaddress"},
                      BadRow{"MachineIdWithColons", "0050BA12CD34", "00:50:BA:12", "macaddress"},
                      BadRow{"SpeedZero", "speed=2954", "speed=0", "speed"},
                      BadRow{"SpeedTooHigh", "speed=2954", "speed=100001", "speed"},
                      BadRow{"SpeedNegative", "speed=2954", "speed=-5", "speed"},
                      BadRow{"SpeedWithFraction", "speed=2954", "speed=2953.5", "speed"},
                      BadRow{"SpeedWithBlank", "speed=2954", "speed=%202954", "speed"},
                      BadRow{"SpeedHuge", "speed=2954", "speed=99999999999999999999999", "speed"},
                      BadRow{"SpeedEmpty", "speed=2954", "speed=", "speed"},
                      BadRow{"TextTooLong", "cpudesc=Intel(R)", "cpudesc=" + std::string(250, 'x') + "Intel(R)",
                             "cpudesc is 283 bytes long, more than 256"},
                      BadRow{"TextWithLineFeed", "vendor=Intel", "vendor=In%0Atel", "vendor has a control character"},
                      BadRow{"TextWithNul", "vendor=Intel", "vendor=In%00tel", "vendor has a control character"},
                      BadRow{"TextWithDelete", "family=x86", "family=x86%7F", "family has a control character"},
                      BadRow{"TextWithC1Control", "family=x86", "family=x86%C2%85", "family has a control character"},
                      BadRow{"TextBadUtf8", "speedpub=2.4", "speedpub=%FF2.4", "invalid UTF-8 at byte 0"},
                      BadRow{"TextOverlongUtf8", "speedpub=2.4", "speedpub=%C0%AF2.4", "invalid UTF-8"},
                      BadRow{"TextSurrogate", "speedpub=2.4", "speedpub=%ED%A0%80", "invalid UTF-8"},
                      BadRow{"TextCutUtf8", "speedpub=2.4%20Ghz", "speedpub=%C3", "invalid UTF-8"},
                      BadRow{"UnknownVersion", "ver=2.2", "ver=2.3", "ver '2.3' is not a version"},
                      BadRow{"MissingParameter", "&ver=2.2", "", "parameter 'ver' is missing"},
                      BadRow{"UnknownParameter", "ver=2.2", "ver=2.2&admin=1", "unknown parameter 'admin'"},
                      BadRow{"RepeatedParameter", "ver=2.2", "ver=2.2&speed=1",
                             "parameter 'speed' is given more than once"},
                      BadRow{"BrokenEscape", "speed=2954", "speed=29%G4", "broken %-escape"},
                      BadRow{"CutEscape", "ver=2.2", "ver=2.2%2", "broken %-escape"}),
    [](const auto& info) { return std::string(info.param.name); });

// Script and SQL text in every field: stored as sent, escaped on every page.
TEST_F(SiteTest, ShowsHostileTextEscapedOnEveryPage) {
    const std::string script = "<script>alert('x')</script>";
    const std::string sql = "'); DROP TABLE best; --";
    const std::string encoded = PercentEncode(script + sql);
    // The speed text ends in a speed that vouches for the score, so that it is ranked and listed.
    const std::string speedpub = script + sql + " 2.4 Ghz";
    const Response r = AddAndShow("macaddress=BAD0BAD0BAD0&speed=4242&cpudesc=" + encoded + "&vendor=" + encoded +
                                  "&speedpub=" + PercentEncode(speedpub) + "&family=" + encoded + "&ver=2.2");
    ASSERT_EQ(r.status, 200) << r.body;
    const Response list = Get("/pulsimo/cpulist.php", "vendor=" + encoded + "&q=" + PercentEncode("<script>"));
    ASSERT_EQ(list.status, 200);
    // Filtered by the same hostile vendor and a "<script>" search, the list still finds the row,
    // so filters match the stored text.
    EXPECT_TRUE(Has(list.body, ">4,242</a></td>")) << list.body;
    const std::string id = std::to_string(storage_->Models({}).rows.at(0).id);
    // Each page must show the whole text escaped, with &lt;, &gt; and &#39;.
    for (const Response& page : {r, list, Get("/pulsimo/model.php", "id=" + id), Get("/pulsimo/models.php"),
                                 Get("/pulsimo/compare.php", "a=" + id + "&b=" + id), Get("/")}) {
        EXPECT_FALSE(Has(page.body, "<script>"));
        EXPECT_FALSE(Has(page.body, "'); DROP"));
        EXPECT_TRUE(Has(page.body, "&lt;script&gt;alert(&#39;x&#39;)&lt;/script&gt;&#39;); DROP TABLE best; --"));
    }
    const auto json = Api();
    ASSERT_EQ(json.size(), 1u);
    // JSON carries the text as stored, since escaping is only for HTML.
    for (const char* field : {"cpudesc", "vendor", "family"}) EXPECT_EQ(json[0][field], script + sql);
    EXPECT_EQ(json[0]["speedpub"], speedpub);
}

TEST_F(SiteTest, ListsBestScoresWithPageNumbersVendorGroupsAndMessages) {
    // 320 machines at 1,000 to 1,319 MHz. Every fourth is AMD, so 80 are AMD and 240 are Intel,
    // over 7 pages.
    for (int i = 0; i < 320; ++i)
        storage_->Add(Sample("C" + std::to_string(i), 1000 + i, i % 4 ? "GenuineIntel" : "AuthenticAMD"));
    const Response first = Get("/pulsimo/cpulist.php", "utm_source=mail");  // an unknown parameter is ignored
    ASSERT_EQ(first.status, 200);
    // Fastest first, so row 1 is C319 at 1,319 MHz.
    EXPECT_TRUE(Has(first.body, "320 machines, page 1 of 7"));
    // Each row links to its result and to its model; the vendor is its group's name.
    EXPECT_TRUE(std::regex_search(
        first.body, std::regex("<tr><td class=\"n\">1</td><td class=\"n\"><a href=\"/pulsimo/result.php\\?id=\\d+\">"
                               "1,319</a></td><td><a href=\"/pulsimo/model.php\\?id=\\d+\">Processor of C319</a>"
                               "</td><td>Intel</td><td class=\"wide\">1319 Mhz</td>"
                               "<td class=\"wide\">2023-11-14</td></tr>")))
        << first.body;
    EXPECT_FALSE(Has(first.body, "Overall"));  // the list of all machines has one rank
    EXPECT_TRUE(Has(first.body, "<th class=\"wide\">Date (UTC)</th>"));
    EXPECT_TRUE(Has(first.body, "<option value=\"intel\">Intel (240)</option><option value=\"amd\">AMD (80)</option>"));
    EXPECT_TRUE(Has(first.body, "<span class=\"here\">1</span><a href=\"/pulsimo/cpulist.php?page=2\">2</a>"));
    EXPECT_TRUE(Has(first.body, "href=\"/pulsimo/cpulist.php?page=7\" rel=\"last\">Last"));
    EXPECT_FALSE(Has(first.body, "rel=\"first\""));

    const Response last = Get("/pulsimo/cpulist.php", "page=7");
    EXPECT_TRUE(
        Has(last.body, "<td class=\"n\">320</td><td class=\"n\"><a href=\"/pulsimo/result.php?id=1\">1,000</a>"))
        << last.body;
    EXPECT_TRUE(Has(last.body, "href=\"/pulsimo/cpulist.php?page=1\" rel=\"first\">First"));
    EXPECT_FALSE(Has(last.body, "rel=\"next\""));

    // "Intel", "intel" and "GenuineIntel" name one group; the histogram follows the filter.
    for (const char* vendor : {"Intel", "intel", "GenuineIntel", "Intel%20Corporation"})
        EXPECT_TRUE(Has(Get("/pulsimo/cpulist.php", std::string("vendor=") + vendor).body, "240 machines")) << vendor;
    // The search "of c1" matches the AMD machines whose names contain "C1": C12, C16 and C100 to
    // C196, 27 machines. The fastest, C196 at 1,196 MHz, has 123 machines above it overall, so its
    // overall rank is 124.
    const Response amd = Get("/pulsimo/cpulist.php", "vendor=amd&q=of%20c1");
    EXPECT_TRUE(Has(amd.body, "<option value=\"amd\" selected>"));
    EXPECT_TRUE(Has(amd.body, "Best scores of the machines listed"));
    EXPECT_TRUE(Has(amd.body, "27 machines, page 1 of 1")) << amd.body;  // C12, C16, C100, ..., C196
    // The rank among the machines listed, then among all, and a note that says so.
    EXPECT_TRUE(Has(amd.body, "<tr><td class=\"n\">1</td><td class=\"n\">124</td><td class=\"n\"><a")) << amd.body;
    EXPECT_TRUE(Has(amd.body, "Rank: among the machines listed. Overall: among all machines."));
    EXPECT_TRUE(Has(amd.body, "<th class=\"n\">Overall</th>"));

    const Response none = Get("/pulsimo/cpulist.php", "q=zzzz");
    EXPECT_EQ(none.status, 200);
    EXPECT_TRUE(Has(none.body, "No machines match: try fewer filters"));

    // Past the end: the reason and a link to the last page, with the filters kept.
    const Response beyond = Get("/pulsimo/cpulist.php", "page=99&vendor=amd");
    EXPECT_EQ(beyond.status, 404);
    EXPECT_TRUE(Has(beyond.body, "there is no page 99 of this list: it has 2 pages"));
    EXPECT_TRUE(Has(beyond.body, "<a href=\"/pulsimo/cpulist.php?page=2&amp;vendor=amd\">Go to the last page (2)</a>"))
        << beyond.body;
    // Bad page values, a control character in q and a repeated page are refused with 400.
    for (const char* query : {"page=0", "page=x", "page=-1", "q=%01", "page=1&page=2"})
        EXPECT_EQ(Get("/pulsimo/cpulist.php", query).status, 400) << query;
    // The reasons quote no internal limits.
    for (const char* query : {"page=99999999999999", "page=99999999999999999999999", "page=x"}) {
        const Response r = Get("/pulsimo/cpulist.php", query);
        EXPECT_EQ(r.status, 400) << query;
        EXPECT_FALSE(Has(r.note, "1000000") || Has(r.note, "1,000,000")) << r.note;
    }
    // An id too large is quoted back as it was sent.
    EXPECT_EQ(Get("/pulsimo/result.php", "id=99999999999999999999").note, "id '99999999999999999999' is too large");
}

TEST_F(SiteTest, ModelPagesTheByModelListAndComparison) {
    // 30 machines at 2,000 to 2,290 MHz in steps of 10. Every third is AMD; the other 20 use two
    // spellings that count as one model.
    for (int i = 0; i < 30; ++i) {
        Submission s = Sample("P" + std::to_string(i), 2000 + 10 * i, i % 3 ? "GenuineIntel" : "AuthenticAMD");
        s.cpudesc = i % 3 ? (i % 2 ? "Intel(R) Core(TM) i7 CPU 920" : "Intel Core i7 920") : "AMD Phenom(tm) II X4 955";
        storage_->Add(s);
    }
    const Response models = Get("/pulsimo/models.php");
    ASSERT_EQ(models.status, 200);
    EXPECT_TRUE(Has(models.body, "2 models, page 1 of 1, by machines"));
    std::smatch found;
    const std::string body = models.body;
    ASSERT_TRUE(std::regex_search(body, found,
                                  std::regex("model.php\\?id=(\\d+)\">Intel Core i7 920</a></td><td>Intel</td><td "
                                             "class=\"n\">20</td><td class=\"n\">2,140</td>")))
        << body;
    // The median 2,140 is the 10th of the 20 speeds, half of 20. The 10th percentile, 2,020, is
    // the 2nd; the 90th, 2,260, is the 18th.
    const std::string intel = found[1];
    const std::string amd = std::to_string(storage_->Models({.vendor = "amd"}).rows.at(0).id);
    // The compare form starts with two different models.
    EXPECT_TRUE(Has(body, "<select name=\"a\"><option value=\"" + intel + "\" selected>")) << body;
    EXPECT_TRUE(Has(body, "<select name=\"b\"><option value=\"" + intel +
                              "\">Intel Core i7 920</option><option value=\"" + amd + "\" selected>"))
        << body;
    // Sorted by median or best, a model of two fast machines comes first; by machines, last.
    for (int speed : {5000, 5100}) {
        Submission s = Sample("F" + std::to_string(speed), speed);
        s.cpudesc = "Fast One";
        storage_->Add(s);
    }
    // By machines, the two-machine model sorts after the 20-machine one.
    EXPECT_GT(Get("/pulsimo/models.php").body.find("Fast One"), Get("/pulsimo/models.php").body.find("i7 920"));
    for (const char* sort : {"median", "best"}) {
        const Response sorted = Get("/pulsimo/models.php", std::string("sort=") + sort);
        EXPECT_LT(sorted.body.find("Fast One"), sorted.body.find("i7 920")) << sort;
        EXPECT_TRUE(Has(sorted.body, std::string("by ") + sort));
    }
    EXPECT_EQ(Get("/pulsimo/models.php", "sort=name").status, 400);

    const Response page = Get("/pulsimo/model.php", "id=" + intel);
    EXPECT_TRUE(Has(page.body, "<title>Intel Core i7 920</title>"));
    EXPECT_TRUE(Has(page.body, "<th>Median</th><td class=\"n\">2,140 MHz</td>")) << page.body;
    EXPECT_TRUE(Has(page.body, "<th>10th percentile</th><td class=\"n\">2,020 MHz</td>"));
    EXPECT_TRUE(Has(page.body, "<th>90th percentile</th><td class=\"n\">2,260 MHz</td>"));
    EXPECT_TRUE(Has(page.body, "Best scores of this model&#39;s machines"));
    // The model's best, 2,290 MHz, is 1st in its model and 3rd overall behind the two fast
    // machines. It has result id 30 as the 30th row.
    EXPECT_TRUE(Has(page.body,
                    "<td class=\"n\">1</td><td class=\"n\">3</td><td class=\"n\"><a href=\"/pulsimo/"
                    "result.php?id=30\">2,290</a>"))
        << page.body;
    EXPECT_TRUE(Has(page.body, "href=\"/pulsimo/cpulist.php?model=" + intel + "\""));

    // The model filter of the list.
    const Response list = Get("/pulsimo/cpulist.php", "model=" + amd);
    EXPECT_TRUE(Has(list.body, "10 machines, page 1 of 1")) << list.body;
    EXPECT_TRUE(Has(list.body, "<td class=\"n\">1</td><td class=\"n\">5</td>"));  // 2,270 MHz: four above it
    EXPECT_TRUE(Has(list.body, "AMD Phenom II X4 955</a> only"));
    EXPECT_EQ(Get("/pulsimo/cpulist.php", "model=999").status, 404);

    // The AMD median is the 5th of 10 speeds, 2,120. 2,120 / 2,140 is about 0.99, shown as 1%
    // lower.
    const Response compared = Get("/pulsimo/compare.php", "a=" + intel + "&b=" + amd);
    EXPECT_EQ(compared.status, 200);
    // Both models are named, and both pictures have one scale.
    EXPECT_TRUE(
        std::regex_search(compared.body, std::regex("The median of the <a [^>]+>AMD Phenom II X4 955</a>, 2,120 MHz, "
                                                    "is 1% lower than that of the <a [^>]+>Intel Core i7 920</a>, "
                                                    "2,140 MHz.")))
        << compared.body;
    std::vector<std::string> axes;
    // Each SVG's text labels are joined into one string, so equal strings mean both histograms
    // share one scale.
    const std::regex axis("<svg[^]*?</svg>");
    for (auto it = std::sregex_iterator(compared.body.begin(), compared.body.end(), axis); it != std::sregex_iterator();
         ++it) {
        std::string labels;
        const std::string svg = it->str();
        const std::regex text("<text[^>]*>([^<]*)</text>");
        for (auto t = std::sregex_iterator(svg.begin(), svg.end(), text); t != std::sregex_iterator(); ++t)
            labels += (*t)[1].str() + " ";
        axes.push_back(labels);
    }
    ASSERT_EQ(axes.size(), 2u);
    EXPECT_EQ(axes[0], axes[1]);

    EXPECT_EQ(Get("/pulsimo/model.php", "id=999").status, 404);
    EXPECT_EQ(Get("/pulsimo/compare.php", "a=" + intel).status, 400);
    EXPECT_EQ(Get("/pulsimo/models.php", "page=2").status, 404);
    EXPECT_TRUE(Has(Get("/pulsimo/models.php", "q=phenom").body, "1 model, page 1 of 1"));

    const auto totals = Api("totals");
    // 30 + 2 machines in 3 models. The Intel group's 22 are the 20 plus the two fast machines,
    // whose vendor Sample sets by default.
    EXPECT_EQ(totals["machines"], 32);
    EXPECT_EQ(totals["models"], 3);
    EXPECT_EQ(totals["vendors"][0], nlohmann::json({
                                        {"vendor",   "Intel"},
                                        {"key",      "intel"},
                                        {"machines", 22     }
    }));
    const auto list1 = Api("models", "limit=1");
    EXPECT_EQ(list1["total"], 3);
    // limit=1 gives the model with most machines; total still counts all 3.
    EXPECT_EQ(list1["models"][0]["median"], 2140);
    EXPECT_EQ(list1["models"][0]["p90"], 2260);
    const auto one = Api("model", "id=" + amd);
    EXPECT_EQ(one["machines"], 10);
    EXPECT_EQ(one["histogram"].size(), 10u);
    const Response missing = Get("/pulsimo/api/model", "id=999");
    EXPECT_EQ(missing.status, 404);
    EXPECT_EQ(nlohmann::json::parse(missing.body)["error"], "there is no processor model 999");
}

// Names are read as Unicode NFKC; invisible characters that would make a look-alike are
// refused; a search finds every word in any order, a '+' of a form being a blank.
TEST_F(SiteTest, TextIsTakenAsNfkcAndSearchedByWords) {
    const auto submit = [&](const std::string& machine, const std::string& cpudesc, const std::string& vendor) {
        return Add("macaddress=" + machine + "&speed=3000&cpudesc=" + cpudesc + "&vendor=" + vendor +
                   "&speedpub=3.4%20Ghz&family=f&ver=2.2");
    };
    ASSERT_EQ(submit("A1", "Intel(R)%20Core(TM)%20i7-4770%20CPU%20@%203.40GHz", "GenuineIntel").status, 303);
    // Full-width letters and the trademark sign: the same model.
    ASSERT_EQ(submit("A2", "%EF%BC%A9ntel%C2%AE%20Core%E2%84%A2%20i7-4770%20CPU%20@%203.40GHz", "Genuine%EF%BC%A9ntel")
                  .status,
              303);
    ASSERT_EQ(submit("A3", "AMD%20Ryzen%205%203600%206-Core%20Processor", "AuthenticAMD").status, 303);
    const auto models = storage_->Models({}).rows;
    ASSERT_EQ(models.size(), 2u);
    // A1 and A2 form one model. Its name drops the marks and the word "CPU", while the API keeps
    // the text as taken.
    EXPECT_EQ(models[0].name, "Intel Core i7-4770 @ 3.40GHz");
    EXPECT_EQ(models[0].machines, 2);
    EXPECT_EQ(Api()[1]["cpudesc"], "Intel(R) Core(TM) i7-4770 CPU @ 3.40GHz");  // the text as taken
    EXPECT_EQ(Api()[1]["vendor"], "GenuineIntel");

    // Each of these characters is refused in cpudesc and in vendor, and nothing is stored, so the
    // machines stay at 3.
    for (const std::string invisible : {"%E2%80%8B", "%E2%80%AE", "%E2%81%A6", "%EF%BB%BF", "%C2%AD"}) {
        const Response r = submit("B1", "Intel(R)%20Core(TM)%20i7-" + invisible + "4770", "GenuineIntel");
        EXPECT_EQ(r.status, 400) << invisible;
        EXPECT_TRUE(Has(r.note, "cpudesc has an invisible format or direction character")) << r.note;
        EXPECT_EQ(submit("B1", "Intel", "Genuine" + invisible + "Intel").status, 400) << invisible;
    }
    EXPECT_EQ(storage_->Machines(), 3);

    // Each row gives the query as sent, the text the search box shows, and the machines found. '+'
    // is a blank, words match in any order, runs of blanks collapse, and the form shows the
    // normalised words.
    for (const auto& [q, shown, found] : std::vector<std::tuple<std::string, std::string, int>>{
             {"Core+i7",        "Core i7",      2},
             {"i7+core",        "i7 core",      2},
             {"Ryzen%205+3600", "Ryzen 5 3600", 1},
             {"5+Ryzen",        "5 Ryzen",      1},
             {"i7",             "i7",           2},
             {"core+i9",        "core i9",      0},
             {"%EF%BD%92yzen",  "ryzen",        1},
             {"+++Ryzen++",     "Ryzen",        1},
    }) {
        const Response r = Get("/pulsimo/cpulist.php", "q=" + q);
        EXPECT_EQ(r.status, 200);
        EXPECT_TRUE(Has(r.body, "name=\"q\" value=\"" + shown + "\"")) << q;
        // One match reads "1 machine,", and more read "machines,".
        EXPECT_TRUE(found ? Has(r.body, std::to_string(found) + (found == 1 ? " machine," : " machines,"))
                          : Has(r.body, "No machines match"))
            << q;
    }
    EXPECT_EQ(Api("models", "q=ryzen+5")["total"], 1);
}

// A score kept but not ranked is never compared either, and the page says the same all
// through; the histogram's marker keeps its whole label.
TEST_F(SiteTest, AnUnverifiedResultIsShownConsistently) {
    for (int i = 0; i < 5; ++i) storage_->Add(Sample("V" + std::to_string(i), 2000 + i));
    std::string wild = kGood;
    wild.replace(wild.find("speed=2954"), 10, "speed=8999");
    const Response r = AddAndShow(wild);
    EXPECT_TRUE(Has(r.body, "id=\"unverified\"")) << r.body;
    EXPECT_FALSE(Has(r.body, "faster than"));
    EXPECT_FALSE(Has(r.body, "id=\"rank\"") || Has(r.body, "Rank") || Has(r.body, "percentile"));
    EXPECT_TRUE(std::regex_search(r.body, std::regex("<title>Result \\d+</title>")));
    std::smatch mark;
    ASSERT_TRUE(std::regex_search(r.body, mark,
                                  std::regex("<text x=\"([0-9.]+)\" y=\"[0-9.]+\" text-anchor=\"(\\w+)\" "
                                             "class=\"marked\">8,999 MHz</text>")))
        << r.body;
    // Where the mark sits at the right edge, the label is anchored at its end, so it reads
    // leftwards and stays whole.
    EXPECT_EQ(mark[2], "end");  // at the right edge, the label reads leftwards
}

// Every page: a title, a favicon, a link past the navigation, the content in <main>, one
// number format, and each histogram with ticks and a table.
TEST_F(SiteTest, PagesHaveLandmarksAFaviconAndHistogramsWithTicksAndATable) {
    // 40 machines at 1,000 to 4,783 MHz in steps of 97, plus kGood at 2,954.
    for (int i = 0; i < 40; ++i) storage_->Add(Sample("L" + std::to_string(i), 1000 + 97 * i));
    const Response result = AddAndShow(kGood);
    const std::string id = std::to_string(storage_->Models({}).rows.at(0).id);
    for (const Response& page : {Get("/"), Get("/pulsimo/cpulist.php"), Get("/pulsimo/models.php"), result,
                                 Get("/pulsimo/model.php", "id=" + id), Get("/pulsimo/nothing")}) {
        EXPECT_TRUE(Has(page.body, "<link rel=\"icon\" href=\"/favicon.svg\""));
        EXPECT_TRUE(Has(page.body, "<a class=\"skip\" href=\"#main\">Skip to the content</a>"));
        EXPECT_TRUE(Has(page.body, "<main id=\"main\">\n<h1>"));
        // No four digits stand alone between tags, so counts and speeds are grouped with commas,
        // on the 404 page as well.
        EXPECT_FALSE(std::regex_search(page.body, std::regex(">\\d{4,}<"))) << page.body;  // 1,000 not 1000
    }
    for (const char* icon : {"/favicon.svg", "/favicon.ico"}) {
        const Response r = Get(icon);
        EXPECT_EQ(r.status, 200);
        EXPECT_EQ(r.contentType, "image/svg+xml");
    }
    const std::string list = Get("/pulsimo/cpulist.php").body;
    // Round ticks along the speeds (1,000 to 4,900 MHz here) and up the machines.
    for (const char* tick : {">1,000</text>", ">2,000</text>", ">3,000</text>", ">4,000</text>", ">MHz</text>"})
        EXPECT_TRUE(Has(list, tick)) << tick;
    EXPECT_TRUE(Has(list, "<summary>The histogram as a table</summary>"));
    // The 2,900 to 2,999 bucket holds 2: machine L20 at 2,940 and kGood at 2,954.
    EXPECT_TRUE(Has(list, "<td class=\"n\">2,900 to 2,999</td><td class=\"n\">2</td>")) << list;
}

TEST_F(SiteTest, ApiListsEverySubmissionNewestFirstWithLimitOffsetAndVendor) {
    // Five submissions of one machine at 1,000 to 1,004. The odd ones, 1,001 and 1,003, are AMD.
    for (int i = 0; i < 5; ++i) storage_->Add(Sample("D1", 1000 + i, i % 2 ? "AuthenticAMD" : "GenuineIntel"));
    EXPECT_EQ(Api().size(), 5u);
    // Newest first: offset 1 skips 1,004, leaving 1,003 and 1,002. The extra page parameter is
    // accepted.
    const auto page = Api("scores", "limit=2&offset=1&page=1");
    ASSERT_EQ(page.size(), 2u);
    EXPECT_EQ(page[0]["speed"], 1003);
    EXPECT_EQ(page[1]["speed"], 1002);
    EXPECT_EQ(Api("scores", "vendor=AuthenticAMD").size(), 2u);
    // Each bad limit or offset gets 400 with a JSON body.
    for (const char* query : {"limit=0", "limit=1001", "offset=-1", "limit="}) {
        const Response r = Get("/pulsimo/api/scores", query);
        EXPECT_EQ(r.status, 400) << query;
        EXPECT_EQ(r.contentType, "application/json");
    }
}

TEST_F(SiteTest, AnswersTheProgramsOtherAddressesAndErrorsAsPages) {
    for (const char* path : {"/", "/pulsimo/index.htm", "/pulsimo/paypal.htm"}) {
        const Response r = Get(path);
        EXPECT_EQ(r.status, 200) << path;
        EXPECT_TRUE(Has(r.body, "<!DOCTYPE html>")) << path;
    }
    storage_->Add(Sample("H1", 2000));
    const Response home = Get("/");
    EXPECT_TRUE(Has(home.body, "1 machine so far"));
    EXPECT_TRUE(Has(home.body, "Most measured processors"));
    // The ip parameter does not matter; both requests count.
    EXPECT_TRUE(Has(Get("/meter/hitcount.php", "ip=192.168.0.5&ver=version.dll").body, "Visits so far: 1"));
    EXPECT_TRUE(Has(Get("/meter/hitcount.php", "ip=&ver=version.dll").body, "Visits so far: 2"));
    EXPECT_EQ(Get("/healthz").body, "ok\n");

    const Response unknown = Get("/pulsimo/admin.php");
    EXPECT_EQ(unknown.status, 404);
    EXPECT_TRUE(Has(unknown.body, "no page at &#39;/pulsimo/admin.php&#39;"));
    EXPECT_TRUE(Has(unknown.body, "Back to the CPU scores"));
    const Response posted = site_.Handle({"POST", "/pulsimo/cpulist.php", "", "127.0.0.2"});
    EXPECT_EQ(posted.status, 405);
    EXPECT_EQ(Header(posted, "Allow"), "GET, HEAD");
    EXPECT_EQ(site_.Handle({"HEAD", "/healthz", "", "127.0.0.2"}).status, 200);
    EXPECT_EQ(Get("/pulsimo/result.php", "id=77").status, 404);
}

// A storage whose answers fail where a test says.
class FailingStorage : public Storage {
public:
    // Wraps a working storage. Add, ModelFor and Secret pass through, and every other call throws,
    // so a request that reads after storing fails.
    explicit FailingStorage(Storage& real) : real_(real) {}
    bool failAdd = false;
    bool commitLost = false;
    Added Add(const Submission& s) override {
        // The lost commit is tested before failAdd, so it wins when both are set.
        if (commitLost) throw CommitUnknown("PostgreSQL: server closed the connection unexpectedly");
        if (failAdd) throw StorageError("SQLite: disk I/O error");
        return real_.Add(s);
    }
    BestPage Best(const BestQuery&) override { throw StorageError("down"); }
    std::vector<StoredSubmission> Submissions(int64_t, int64_t, const std::string&, int64_t) override {
        throw StorageError("down");
    }
    std::optional<ModelStats> ModelFor(const Submission& s) override { return real_.ModelFor(s); }
    std::optional<StoredSubmission> Find(int64_t) override { throw StorageError("down"); }
    std::optional<RankedScore> BestOf(const std::string&) override { throw StorageError("down"); }
    int64_t Rank(int64_t, const std::string&) override { throw StorageError("down"); }
    std::vector<Bucket> Histogram() override { throw StorageError("down"); }
    int64_t Machines() override { throw StorageError("down"); }
    std::vector<VendorCount> Vendors() override { throw StorageError("down"); }
    std::optional<ModelStats> Model(int64_t) override { throw StorageError("down"); }
    std::vector<Bucket> ModelHistogram(int64_t) override { throw StorageError("down"); }
    int64_t ModelBelow(int64_t, int64_t) override { throw StorageError("down"); }
    ModelPage Models(const ModelQuery&) override { throw StorageError("down"); }
    int64_t DeleteMachine(const std::string&) override { throw StorageError("down"); }
    int64_t Hit() override { throw StorageError("down"); }
    int64_t Hits() override { throw StorageError("down"); }
    std::string Secret() override { return real_.Secret(); }

private:
    Storage& real_;
};

TEST_F(SiteTest, AStoredSubmissionIsAnsweredAsStoredWhateverFailsAfter) {
    FailingStorage failing(*storage_);
    Site site(failing, [] { return kNow; });
    const Response stored = site.Handle({"GET", "/pulsimo/addscore.php", kGood, "127.0.0.2"});
    // Only Add and ModelFor work, yet the answer is a redirect, so the stored submission is
    // answered without any other read.
    EXPECT_EQ(stored.status, 303);  // nothing but the commit stands between it and its answer
    EXPECT_EQ(storage_->Machines(), 1);

    failing.failAdd = true;
    const Response failed = site.Handle({"GET", "/pulsimo/addscore.php", kGood, "127.0.0.2"});
    // A failed Add gives 500, says nothing was stored and keeps the storage message in note.
    EXPECT_EQ(failed.status, 500);
    EXPECT_TRUE(Has(failed.body, "nothing was stored"));
    EXPECT_EQ(failed.note, "SQLite: disk I/O error");

    failing.commitLost = true;
    const Response unknown = site.Handle({"GET", "/pulsimo/addscore.php", kGood, "127.0.0.2"});
    EXPECT_EQ(unknown.status, 500);
    // A commit of unknown outcome gives 500 that says it may be stored, never that nothing was.
    EXPECT_TRUE(Has(unknown.body, "it may be stored"));
    EXPECT_FALSE(Has(unknown.body, "nothing was stored"));
    // The list page needs reads that throw, so it gets 500.
    EXPECT_EQ(site.Handle({"GET", "/pulsimo/cpulist.php", "", "127.0.0.2"}).status, 500);
}

}  // namespace
}  // namespace scores::test
