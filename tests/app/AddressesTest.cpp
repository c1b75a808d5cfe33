/*
 * Tests the addresses the program builds: the score submission query, the rounding of the speed,
 * the percent encoding of query values, the fixed links, the hit counter address and the parsing
 * of a configured site base. A local ParseQuery decodes a built address the way a server would, so
 * a round trip shows that reserved characters in values come back whole. The parameterised suites
 * are tables of inputs next to their expected outputs.
 */
#include "app/Addresses.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace pulsimo {
namespace {

const std::string kBase = "http://scores.example";

// Every text field holds blanks, so the expected address shows each field encoded.
ProcessorFacts Pentium4() {
    return {.machineId = "0050BA12CD34",
            .cpuDesc = "Intel(R) Pentium(R) 4 CPU 3.00GHz",
            .vendorName = "Intel Corporation",
            .family = "x86 Family 15 Model 2 Stepping 9",
            .speedPub = "2.4 Ghz"};
}

TEST(ScoreSubmissionAddress, JoinsTheSevenKeysInOrderWithBlanksAsPercent20) {
    // A speed of 2953.5 goes out as 2954, the even neighbour of the tie, and every blank becomes
    // %20.
    EXPECT_EQ(ScoreSubmissionAddress(kBase, Pentium4(), 2953.5),
              "http://scores.example/pulsimo/addscore.php?macaddress=0050BA12CD34&speed=2954"
              "&cpudesc=Intel(R)%20Pentium(R)%204%20CPU%203.00GHz&vendor=Intel%20Corporation"
              "&speedpub=2.4%20Ghz&family=x86%20Family%2015%20Model%202%20Stepping%209&ver=2.2");
}

struct RoundRow {
    double mhz;
    const char* sent;
};

class RoundedSpeedTest : public ::testing::TestWithParam<RoundRow> {};

TEST_P(RoundedSpeedTest, TiesGoToTheEvenNeighbour) { EXPECT_EQ(RoundedSpeed(GetParam().mhz), GetParam().sent); }

// 2953.5 and 2954.5 both land on the even 2954, and 0.5 and 1.5 go to 0 and 2. 2953.49 is not a
// tie and rounds down. The last row checks that a large value is written in plain digits.
INSTANTIATE_TEST_SUITE_P(Rows, RoundedSpeedTest,
                         ::testing::Values(RoundRow{2953.5, "2954"}, RoundRow{2954.5, "2954"},
                                           RoundRow{2953.49, "2953"}, RoundRow{0.5, "0"}, RoundRow{1.5, "2"},
                                           RoundRow{2997.0, "2997"}, RoundRow{12345678.51, "12345679"}));

struct EncodeRow {
    std::string value;
    std::string encoded;
};

class PercentEncodeTest : public ::testing::TestWithParam<EncodeRow> {};

TEST_P(PercentEncodeTest, KeepsWhatAQueryValueMayCarryAndEncodesWhatWouldBreakIt) {
    EXPECT_EQ(common::PercentEncode(GetParam().value), GetParam().encoded);
}

// Unreserved characters and sub-delimiters are kept. &, #, +, % and = are encoded because each
// would split or change a value. Bytes above 0x7F and control bytes come out in upper-case hex.
// The NUL row is built with an explicit length of 3 so that the string keeps its zero byte.
INSTANTIATE_TEST_SUITE_P(
    Rows, PercentEncodeTest,
    ::testing::Values(EncodeRow{"933 Mhz", "933%20Mhz"}, EncodeRow{"2.4 Ghz", "2.4%20Ghz"}, EncodeRow{"", ""},
                      EncodeRow{"Az09-._~()", "Az09-._~()"}, EncodeRow{"@:/,'!*;", "@:/,'!*;"},
                      EncodeRow{"A&B#C+D%E=F", "A%26B%23C%2BD%25E%3DF"}, EncodeRow{"a?b$c", "a%3Fb%24c"},
                      EncodeRow{"<\"\\^`{|}[]>", "%3C%22%5C%5E%60%7B%7C%7D%5B%5D%3E"},
                      EncodeRow{"Quad\xAE\x01\t\x7F", "Quad%AE%01%09%7F"}, EncodeRow{std::string("x\0y", 3), "x%00y"}));

TEST(ScoreSubmissionAddress, AnAtSignAndColonGoOutAsTheyAre) {
    ProcessorFacts facts = Pentium4();
    facts.cpuDesc = "Intel(R) Core(TM) i7-4770 CPU @ 3.40GHz";
    const std::string address = ScoreSubmissionAddress(kBase, facts, 3400.0);
    // The at sign and colon stay literal, while the blanks around them are still encoded.
    EXPECT_NE(address.find("&cpudesc=Intel(R)%20Core(TM)%20i7-4770%20CPU%20@%203.40GHz&vendor="), std::string::npos)
        << address;
}

// Undoes the encoding the way a web server reads a query.
std::map<std::string, std::string> ParseQuery(const std::string& address) {
    std::map<std::string, std::string> values;
    std::string query = address.substr(address.find('?') + 1);
    size_t start = 0;
    // Using <= means a trailing '&' still yields one empty pair. After the last pair, start
    // becomes size + 1 and the loop stops.
    while (start <= query.size()) {
        size_t end = query.find('&', start);
        if (end == std::string::npos) end = query.size();
        const std::string pair = query.substr(start, end - start);
        const size_t eq = pair.find('=');
        std::string value;
        for (size_t i = eq + 1; i < pair.size(); ++i) {
            if (pair[i] == '%') {
                // The two hex digits after '%' are read in base 16 and then skipped. A literal '+'
                // is copied as a plus, not turned into a blank.
                value += static_cast<char>(std::stoi(pair.substr(i + 1, 2), nullptr, 16));
                i += 2;
            } else {
                value += pair[i];
            }
        }
        // A key that appears more than once keeps its last value.
        values[pair.substr(0, eq)] = value;
        start = end + 1;
    }
    return values;
}

// Each of these values must come back equal after decoding, which only holds if &, #, + and % were
// all encoded.
TEST(ScoreSubmissionAddress, ValuesWithAmpersandHashPlusAndPercentArriveIntact) {
    ProcessorFacts facts = Pentium4();
    facts.cpuDesc = "R&D #2 CPU+ 100% @ 3.0GHz";
    facts.vendorName = "A+B & Co.";
    facts.family = "x86 Family 6 Model 7 Stepping 3#";
    const auto values = ParseQuery(ScoreSubmissionAddress(kBase, facts, 1000.0));
    EXPECT_EQ(values, (std::map<std::string, std::string>{
                          {"macaddress", "0050BA12CD34"  },
                          {"speed",      "1000"          },
                          {"cpudesc",    facts.cpuDesc   },
                          {"vendor",     facts.vendorName},
                          {"speedpub",   "2.4 Ghz"       },
                          {"family",     facts.family    },
                          {"ver",        "2.2"           }
    }));
}

TEST(ScoreSubmissionAddress, AnEmptyMachineIdentifierLeavesTheKeyEmpty) {
    ProcessorFacts facts = Pentium4();
    facts.machineId.clear();
    // rfind with position 0 tests for a prefix: the key is sent with an empty value and is
    // followed directly by speed.
    EXPECT_EQ(
        ScoreSubmissionAddress(kBase, facts, 933.0).rfind(kBase + "/pulsimo/addscore.php?macaddress=&speed=933&", 0),
        0u);
}

struct LinkRow {
    std::string (*make)(const std::string&);
    const char* address;
};

class LinkTest : public ::testing::TestWithParam<LinkRow> {};

// Each row pairs a function that takes the base with the exact address it must give.
TEST_P(LinkTest, FixedAddressesGoOutAsWritten) { EXPECT_EQ(GetParam().make(kBase), GetParam().address); }

INSTANTIATE_TEST_SUITE_P(Rows, LinkTest,
                         ::testing::Values(LinkRow{ScoreListAddress, "http://scores.example/pulsimo/cpulist.php"},
                                           LinkRow{DonationAddress, "http://scores.example/pulsimo/paypal.htm"},
                                           LinkRow{HomeAddress, "http://scores.example/"},
                                           LinkRow{
                                               MailFriendAddress,
                                               "mailto:?subject=Pulsimo Test&body=Here's a great Pulsimo test utility: "
                                               "http://scores.example/pulsimo/index.htm"}));

TEST(HitCounterAddress, CarriesTheDottedAddressAndStillEndsWithTheVersionWhenEmpty) {
    EXPECT_EQ(HitCounterAddress(kBase, "192.168.0.5"),
              "http://scores.example/meter/hitcount.php?ip=192.168.0.5&ver=version.dll");
    // An empty address still sends ip= and keeps ver as the last key.
    EXPECT_EQ(HitCounterAddress(kBase, ""), "http://scores.example/meter/hitcount.php?ip=&ver=version.dll");
}

TEST(ScoreServer, TheBuiltInBaseIsAUsableSiteAddress) {
    // The built-in base must parse with no error and come back unchanged, so it is already in the
    // form with no closing slash.
    const SiteAddress site = ParseSiteAddress(ScoreServer());
    EXPECT_EQ(site.error, "");
    EXPECT_EQ(site.base, ScoreServer());
    EXPECT_EQ(ScoreServerHost("http://www.example.org"), "www.example.org");
}

struct SiteRow {
    std::string url;
    std::string base;  // empty: refused
};

class SiteAddressTest : public ::testing::TestWithParam<SiteRow> {};

// base is empty exactly when error is set, and an error is never more than one line.
TEST_P(SiteAddressTest, HttpOrHttpsAHostAnOptionalPortAndPathWithoutTheClosingSlash) {
    const SiteAddress site = ParseSiteAddress(GetParam().url);
    EXPECT_EQ(site.base, GetParam().base);
    EXPECT_EQ(site.error.empty(), !GetParam().base.empty()) << site.error;
    EXPECT_EQ(site.error.find('\n'), std::string::npos);
}

// The accepted rows show the scheme lowered while the host keeps its case, closing slashes
// removed, and a bracketed IPv6 host with a port. The refused rows cover a missing or foreign
// scheme, an empty host, a port that is empty, 0, over 65535 or not digits, blanks, non-ASCII and
// control characters, a query, a fragment, user info, an underscore in the host and broken
// brackets.
INSTANTIATE_TEST_SUITE_P(
    Rows, SiteAddressTest,
    ::testing::Values(SiteRow{"http://127.0.0.1:8080/", "http://127.0.0.1:8080"},
                      SiteRow{"https://scores.example.org", "https://scores.example.org"},
                      SiteRow{"HTTPS://Scores.Example", "https://Scores.Example"},
                      SiteRow{"http://[::1]:8080/", "http://[::1]:8080"},
                      SiteRow{"http://example.org/pulsimo-site//", "http://example.org/pulsimo-site"}, SiteRow{"", ""},
                      SiteRow{"scores.example", ""}, SiteRow{"ftp://scores.example", ""}, SiteRow{"http://", ""},
                      SiteRow{"http:///pulsimo", ""}, SiteRow{"http://:8080", ""}, SiteRow{"http://host:", ""},
                      SiteRow{"http://host:0", ""}, SiteRow{"http://host:65536", ""}, SiteRow{"http://host:8o", ""},
                      SiteRow{"http://ho st", ""}, SiteRow{"http://host/a b", ""}, SiteRow{"http://h\xC3\xB6st", ""},
                      SiteRow{"http://host\n", ""}, SiteRow{"http://host/?a=1", ""}, SiteRow{"http://host#top", ""},
                      SiteRow{"http://user@host", ""}, SiteRow{"http://ho_st", ""}, SiteRow{"http://[zz]", ""},
                      SiteRow{"http://[::1", ""}));

}  // namespace
}  // namespace pulsimo
