// The pages as functions: a request in, a response out, on SQLite in memory.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "server/Query.h"
#include "server/Site.h"
#include "server/Storage.h"
#include "tests/server/Databases.h"

namespace scores::test {
namespace {

constexpr int64_t kNow = 1'773'000'000;  // 2026-03-08T19:20:00Z

const std::string kGood =
    "macaddress=0050BA12CD34&speed=2954&cpudesc=Intel(R)%20Pentium(R)%204%20CPU%203.00GHz"
    "&vendor=Intel%20Corporation&speedpub=2.4%20Ghz&family=x86%20Family%2015%20Model%202%20Stepping%209&ver=2.2";

class SiteTest : public ::testing::Test {
protected:
    Response Get(const std::string& path, const std::string& query = "") { return site_.Handle({"GET", path, query}); }
    Response Add(const std::string& query) { return Get("/pulsimo/addscore.php", query); }
    nlohmann::json Api(const std::string& query = "") {
        const Response r = Get("/pulsimo/api/scores", query);
        EXPECT_EQ(r.status, 200) << r.body;
        return nlohmann::json::parse(r.body);
    }

    std::unique_ptr<Storage> storage_ = OpenStorage("sqlite::memory:");
    Site site_{*storage_, [] { return kNow; }};
};

bool Has(const std::string& text, const std::string& piece) { return text.find(piece) != std::string::npos; }

TEST_F(SiteTest, StoresTheProgramsSubmissionAndShowsScoreRankAndPlot) {
    storage_->Add(Sample("AAAA", 3500));
    const Response r = Add(kGood);
    ASSERT_EQ(r.status, 200) << r.body;
    EXPECT_EQ(r.contentType, "text/html; charset=utf-8");
    EXPECT_TRUE(Has(r.body, "2954 MHz"));
    EXPECT_TRUE(Has(r.body, "Rank <strong>2</strong> of 2 machines"));
    EXPECT_TRUE(Has(r.body, "<svg")) << r.body;
    EXPECT_TRUE(Has(r.body, "id=\"mark\""));
    const auto list = Api();
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0], nlohmann::json({
                           {"macaddress", "0050BA12CD34"                     },
                           {"speed",      2954                               },
                           {"cpudesc",    "Intel(R) Pentium(R) 4 CPU 3.00GHz"},
                           {"vendor",     "Intel Corporation"                },
                           {"speedpub",   "2.4 Ghz"                          },
                           {"family",     "x86 Family 15 Model 2 Stepping 9" },
                           {"ver",        "2.2"                              },
                           {"submitted",  "2026-03-08T20:00:00Z"             }
    }));
}

TEST_F(SiteTest, TakesValuesAsTheProgramSendsThemWithAPlusKeptAsAPlus) {
    // Older builds send brackets, plus signs and other bytes as they are, only blanks as %20.
    const Response r =
        Add("macaddress=&speed=2200&cpudesc=AMD%20Athlon(tm)%2064%20X2%20Dual%20Core%20Processor%204200+"
            "&vendor=Advanced%20Micro%20Devices&speedpub=2.2%20Ghz&family=x86%20Family%2015%20Model%2043"
            "%20Stepping%201&ver=2.2");
    ASSERT_EQ(r.status, 200) << r.body;
    EXPECT_EQ(Api()[0]["cpudesc"], "AMD Athlon(tm) 64 X2 Dual Core Processor 4200+");
    // A base address with a closing slash doubles the first one.
    EXPECT_EQ(Get("//pulsimo/addscore.php", kGood).status, 200);
    EXPECT_EQ(Get("//pulsimo//cpulist.php").status, 200);
    EXPECT_EQ(Api()[1]["macaddress"], "");
    ASSERT_EQ(Add("macaddress=00a0c9ffee01&speed=1&cpudesc=%C3%BCber&vendor=&speedpub=&family=&ver=2.2").status, 200);
    EXPECT_EQ(Api()[0]["macaddress"], "00A0C9FFEE01");
    EXPECT_EQ(Api()[0]["cpudesc"], "über");
}

struct BadRow {
    const char* name;
    std::string from;  // replaced in kGood ...
    std::string to;    // ... by this
    const char* reason;
};

class BadSubmissionTest : public SiteTest, public ::testing::WithParamInterface<BadRow> {};

TEST_P(BadSubmissionTest, IsRefusedWithAOneLineReasonAndNothingStored) {
    std::string query = kGood;
    const auto at = query.find(GetParam().from);
    ASSERT_NE(at, std::string::npos);
    query.replace(at, GetParam().from.size(), GetParam().to);
    const Response r = Add(query);
    EXPECT_EQ(r.status, 400);
    EXPECT_EQ(r.contentType, "text/plain; charset=utf-8");
    ASSERT_FALSE(r.body.empty());
    EXPECT_EQ(r.body.find('\n'), r.body.size() - 1) << r.body;
    EXPECT_TRUE(Has(r.body, GetParam().reason)) << r.body;
    EXPECT_EQ(r.note, r.body.substr(0, r.body.size() - 1));
    EXPECT_EQ(storage_->Machines(), 0);
    EXPECT_TRUE(Api().empty());
}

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
    const Response r = Add("macaddress=BAD0BAD0BAD0&speed=4242&cpudesc=" + encoded + "&vendor=" + encoded +
                           "&speedpub=" + encoded + "&family=" + encoded + "&ver=2.2");
    ASSERT_EQ(r.status, 200) << r.body;
    const Response list = Get("/pulsimo/cpulist.php", "vendor=" + encoded + "&q=" + PercentEncode("<script>"));
    ASSERT_EQ(list.status, 200);
    EXPECT_TRUE(Has(list.body, "<td class=\"n\">4242</td>")) << list.body;
    for (const Response& page : {r, list}) {
        EXPECT_FALSE(Has(page.body, "<script>"));
        EXPECT_FALSE(Has(page.body, "'); DROP"));
        EXPECT_TRUE(Has(page.body, "&lt;script&gt;alert(&#39;x&#39;)&lt;/script&gt;&#39;); DROP TABLE best; --"));
    }
    const auto json = Api();
    ASSERT_EQ(json.size(), 1u);
    for (const char* field : {"cpudesc", "vendor", "speedpub", "family"}) EXPECT_EQ(json[0][field], script + sql);
    EXPECT_EQ(storage_->Machines(), 1);
}

TEST_F(SiteTest, ListsBestScoresWithPagingAndFilters) {
    for (int i = 0; i < 120; ++i)
        storage_->Add(Sample("C" + std::to_string(i), 1000 + i, i % 4 ? "GenuineIntel" : "AuthenticAMD"));
    const Response first = Get("/pulsimo/cpulist.php");
    ASSERT_EQ(first.status, 200);
    EXPECT_TRUE(Has(first.body, "<table id=\"scores\">"));
    EXPECT_TRUE(Has(first.body, "120 machines, page 1 of 3"));
    EXPECT_TRUE(Has(first.body,
                    "<tr><td class=\"n\">1</td><td class=\"n\">1119</td><td>Processor of C119</td>"
                    "<td>GenuineIntel</td><td>1119 Mhz</td><td>2023-11-14</td></tr>"))
        << first.body;
    EXPECT_TRUE(Has(first.body, "href=\"/pulsimo/cpulist.php?page=2\">Next"));
    EXPECT_FALSE(Has(first.body, "Previous"));

    const Response last = Get("/pulsimo/cpulist.php", "page=3");
    EXPECT_TRUE(Has(last.body, "<td class=\"n\">120</td><td class=\"n\">1000</td>"));
    EXPECT_TRUE(Has(last.body, "href=\"/pulsimo/cpulist.php?page=2\">Previous"));
    EXPECT_FALSE(Has(last.body, "Next"));

    const Response amd = Get("/pulsimo/cpulist.php", "vendor=AuthenticAMD&q=of%20c1");
    EXPECT_TRUE(Has(amd.body, "7 machines, page 1 of 1")) << amd.body;              // C12, C16, C100, ..., C116
    EXPECT_TRUE(Has(amd.body, "<td class=\"n\">4</td><td class=\"n\">1116</td>"));  // the rank among all
    EXPECT_TRUE(Has(amd.body, "value=\"AuthenticAMD\""));

    const Response beyond = Get("/pulsimo/cpulist.php", "page=9");
    EXPECT_EQ(beyond.status, 200);
    EXPECT_FALSE(Has(beyond.body, "<td class=\"n\">"));
    for (const char* query : {"page=0", "page=x", "page=-1", "sort=speed", "q=%01"})
        EXPECT_EQ(Get("/pulsimo/cpulist.php", query).status, 400) << query;
}

TEST_F(SiteTest, ApiListsEverySubmissionNewestFirstWithLimitOffsetAndVendor) {
    for (int i = 0; i < 5; ++i) storage_->Add(Sample("D1", 1000 + i, i % 2 ? "AuthenticAMD" : "GenuineIntel"));
    EXPECT_EQ(Api().size(), 5u);
    const auto page = Api("limit=2&offset=1");
    ASSERT_EQ(page.size(), 2u);
    EXPECT_EQ(page[0]["speed"], 1003);
    EXPECT_EQ(page[1]["speed"], 1002);
    EXPECT_EQ(Api("vendor=AuthenticAMD").size(), 2u);
    for (const char* query : {"limit=0", "limit=1001", "offset=-1", "limit=", "page=1"})
        EXPECT_EQ(Get("/pulsimo/api/scores", query).status, 400) << query;
}

TEST_F(SiteTest, AnswersTheProgramsOtherAddresses) {
    for (const char* path : {"/", "/pulsimo/index.htm", "/pulsimo/paypal.htm"}) {
        const Response r = Get(path);
        EXPECT_EQ(r.status, 200) << path;
        EXPECT_TRUE(Has(r.body, "<!DOCTYPE html>")) << path;
    }
    EXPECT_TRUE(Has(Get("/meter/hitcount.php", "ip=192.168.0.5&ver=version.dll").body, "Visits so far: 1"));
    EXPECT_TRUE(Has(Get("/meter/hitcount.php", "ip=&ver=version.dll").body, "Visits so far: 2"));
    EXPECT_EQ(Get("/healthz").status, 200);

    const Response unknown = Get("/pulsimo/admin.php");
    EXPECT_EQ(unknown.status, 404);
    EXPECT_EQ(unknown.body, "no page at '/pulsimo/admin.php'\n");
    EXPECT_EQ(site_.Handle({"POST", "/pulsimo/addscore.php", kGood}).status, 405);
    EXPECT_EQ(site_.Handle({"HEAD", "/healthz", ""}).status, 200);
    EXPECT_EQ(storage_->Machines(), 0);
}

}  // namespace
}  // namespace scores::test
