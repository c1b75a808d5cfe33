// The storage on every database: best scores, ranks, paging, filters, the histogram,
// deletion and the schema version, checked against a model kept in the test.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <thread>

#include "server/PostgresConnection.h"
#include "server/Processor.h"
#include "server/SqliteConnection.h"
#include "server/Storage.h"
#include "tests/server/Databases.h"

namespace scores::test {
namespace {

class StorageTest : public ::testing::TestWithParam<Database> {
protected:
    void SetUp() override {
        // Unavailable returns a reason only when the database kind cannot be reached. Skipping in
        // SetUp keeps the body from running against a null storage_.
        if (const std::string why = Unavailable(GetParam()); !why.empty()) GTEST_SKIP() << why;
        // Each test gets a database of its own, so scores from one test never reach another's
        // counts or ranks.
        url_ = FreshDatabaseUrl(GetParam());
        storage_ = OpenStorage(url_);
    }

    // Kept so a test can reopen storage on the same database or query it through a second
    // connection.
    std::string url_;
    std::unique_ptr<Storage> storage_;
};

// Gives twelve zero-padded uppercase hex digits, distinct for each non-negative i because the step
// is positive. For example, i = 0 gives "0000000000A0" and i = 1 gives 0x1F3 + 0xA0 = 0x293, so
// "000000000293". The 16-byte buffer holds the 12 digits and the terminating NUL.
std::string MachineName(int i) {
    char name[16];
    std::snprintf(name, sizeof name, "%012X", i * 0x1F3 + 0xA0);
    return name;
}

// What the list must show: best score per machine, fastest first, then by machine id.
struct Model {
    // Keyed by machine, so iterating it visits machines in ascending machine order.
    std::map<std::string, Submission> best;

    // emplace keeps the first submission for a new machine. A later one replaces it only when
    // strictly faster, so an equal speed keeps the earlier row.
    void Add(const Submission& s) {
        auto [at, added] = best.emplace(s.machine, s);
        if (!added && s.speed > at->second.speed) at->second = s;
    }
    // An empty vendor means no filter. The rank is counted over every machine in best, not only
    // the filtered ones, so a vendor list still carries each machine's overall rank.
    std::vector<RankedScore> Ranked(const std::string& vendor = "") const {
        std::vector<RankedScore> rows;
        for (const auto& [machine, s] : best) {
            if (!vendor.empty() && VendorKey(s.vendor) != vendor) continue;
            int64_t above = 0;
            // The bool adds 1 for each strictly faster machine, so ties share a rank. For example,
            // speeds 3000, 2000 and 2000 give ranks 1, 2 and 2.
            for (const auto& [other, o] : best) above += o.speed > s.speed;
            rows.push_back({above + 1, s});
        }
        // Fastest first, and equal speeds by ascending machine, which is the order Best is
        // expected to return.
        std::sort(rows.begin(), rows.end(), [](const RankedScore& a, const RankedScore& b) {
            return a.best.speed != b.best.speed ? a.best.speed > b.best.speed : a.best.machine < b.best.machine;
        });
        return rows;
    }
};

// With i % 3 choosing the vendor, each text gets 80 of the 240 machines. The "amd" paging below
// relies on that count of 80.
constexpr const char* kVendors[] = {"GenuineIntel", "AuthenticAMD", "CentaurHauls"};

// 240 machines over many buckets with ties; each sends a slower score and a best one, in
// either order.
Model Fill(Storage& storage) {
    Model model;
    for (int i = 0; i < 240; ++i) {
        // The modulo applies before the multiply, so bests take only 97 values from 400 to 400 +
        // 96 * 23 = 2608, and many machines tie. For example, i = 1 gives 7919 % 97 = 62 and 400 +
        // 62 * 23 = 1826.
        const int64_t best = 400 + (i * 7919) % 97 * 23;
        Submission fast = Sample(MachineName(i), best, kVendors[i % 3]);
        // This is always 1 to 30 below the best, so the model keeps the fast one. For i = 1 it is
        // 1826 - 1 - 1 = 1824.
        Submission slow = Sample(MachineName(i), best - 1 - i % 30, kVendors[i % 3]);
        // Odd machines send the best first and must ignore the slower one after it. Even ones send
        // the slower first and must replace it.
        for (const auto& s : i % 2 ? std::vector{fast, slow} : std::vector{slow, fast}) {
            storage.Add(s);
            model.Add(s);
        }
    }
    return model;
}

int64_t Sum(const std::vector<Bucket>& buckets) {
    int64_t total = 0;
    for (const Bucket& b : buckets) total += b.count;
    return total;
}

// The ASSERT only returns from this helper when the sizes differ; the calling test goes on to its
// next case.
void ExpectSameRows(const std::vector<RankedScore>& got, const std::vector<RankedScore>& want) {
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(got[i].best, want[i].best) << "row " << i;
        EXPECT_EQ(got[i].rank, want[i].rank) << "row " << i;
    }
}

TEST_P(StorageTest, ListsEachMachinesBestScoreRankedAndPaged) {
    const Model model = Fill(*storage_);
    const auto all = model.Ranked();
    EXPECT_EQ(storage_->Machines(), 240);
    // The offsets cover a partial last page (229 with limit 50 gives 11 rows) and a single row
    // (239). They also cover two past the end (240 and 500), which must give no rows but still the
    // full total.
    for (int64_t limit : {50, 13}) {
        for (int64_t offset : {0, 7, 50, 123, 229, 239, 240, 500}) {
            SCOPED_TRACE("offset " + std::to_string(offset) + " limit " + std::to_string(limit));
            const BestPage page = storage_->Best({.offset = offset, .limit = limit});
            EXPECT_EQ(page.total, 240);
            // Clamping both ends keeps the expected slice inside the model's rows. For example,
            // offset 500 gives from = to = 240, an empty slice.
            const auto from = std::min<size_t>(all.size(), static_cast<size_t>(offset));
            const auto to = std::min<size_t>(all.size(), from + static_cast<size_t>(limit));
            ExpectSameRows(page.rows,
                           {all.begin() + static_cast<ptrdiff_t>(from), all.begin() + static_cast<ptrdiff_t>(to)});
        }
    }
    // The model's AMD rows keep ranks among all 240 machines. Offsets 61, 79 and 80 give 19, 1 and
    // 0 rows of the 80.
    const auto amd = model.Ranked("amd");
    for (int64_t offset : {0, 20, 61, 79, 80}) {
        SCOPED_TRACE("vendor, offset " + std::to_string(offset));
        const BestPage page = storage_->Best({.vendor = "amd", .offset = offset, .limit = 30});
        EXPECT_EQ(page.total, static_cast<int64_t>(amd.size()));
        const auto from = std::min<size_t>(amd.size(), static_cast<size_t>(offset));
        const auto to = std::min<size_t>(amd.size(), from + 30);
        ExpectSameRows(page.rows,
                       {amd.begin() + static_cast<ptrdiff_t>(from), amd.begin() + static_cast<ptrdiff_t>(to)});
    }
}

// H1 keeps only its fastest score, so its vendor group is that score's vendor: the AMD 2000
// replaces the Intel 1000, and the slower 1500 is ignored.
TEST_P(StorageTest, ABetterScoreUnderAnotherVendorMovesTheMachineToThatVendor) {
    storage_->Add(Sample("H1", 1000, "GenuineIntel"));
    storage_->Add(Sample("H1", 2000, "AuthenticAMD"));
    storage_->Add(Sample("H1", 1500, "CentaurHauls"));  // slower: changes nothing
    EXPECT_EQ(storage_->Best({.vendor = "intel"}).total, 0);
    EXPECT_EQ(storage_->Best({.vendor = "via"}).total, 0);
    const BestPage amd = storage_->Best({.vendor = "amd"});
    EXPECT_EQ(amd.total, 1);
    ASSERT_EQ(amd.rows.size(), 1u);
    EXPECT_EQ(amd.rows[0].best, Sample("H1", 2000, "AuthenticAMD"));
    EXPECT_EQ(storage_->Machines(), 1);
    // Only the best score is bucketed, so the Intel 1000 leaves no bucket behind.
    EXPECT_EQ(storage_->Histogram(), (std::vector<Bucket>{
                                         {2000, 1}
    }));
    // A filtered page carries a histogram of its own machines, and an empty group gets an empty
    // one.
    EXPECT_EQ(amd.histogram, (std::vector<Bucket>{
                                 {2000, 1}
    }));
    EXPECT_TRUE(storage_->Best({.vendor = "intel"}).histogram.empty());
    // The one model's vendor follows the machine's best score too.
    const auto models = storage_->Models({});
    ASSERT_EQ(models.total, 1);
    EXPECT_EQ(models.rows[0].vendor, "amd");
}

TEST_P(StorageTest, HistogramCountsOneBestScorePerMachine) {
    const Model model = Fill(*storage_);
    std::map<int64_t, int64_t> want;
    // Speeds are positive, so subtracting the remainder gives each best's bucket floor.
    for (const auto& [machine, s] : model.best) ++want[s.speed - s.speed % kBucketWidth];
    std::map<int64_t, int64_t> got;
    // Comparing maps of floor to count makes the check independent of the order Histogram returns.
    for (const Bucket& b : storage_->Histogram()) got[b.low] = b.count;
    EXPECT_EQ(got, want);
    // A search that most machines match counts them as all less the others; one that few
    // match, directly.
    EXPECT_EQ(storage_->Best({.contains = "processor"}).histogram, storage_->Histogram());
    EXPECT_EQ(storage_->Best({.vendor = "amd", .contains = "processor"}).histogram,
              storage_->Best({.vendor = "amd"}).histogram);
    // Every Fill machine is expected to match "processor"; this machine's text does not, giving
    // one machine on each side of a search.
    Submission odd = Sample("ODD", 2345);
    odd.cpudesc = "Odd one";
    storage_->Add(odd);
    // 2345 falls in the bucket starting at 2340.
    EXPECT_EQ(storage_
                  ->Best({
                      .contains = "odd one"
    })
                  .histogram,
              (std::vector<Bucket>{{2340, 1}}));
    // The "processor" search matches every machine except ODD, so its buckets sum to Machines()
    // minus one: 240 of 241.
    std::vector<Bucket> others = storage_->Best({.contains = "processor"}).histogram;
    EXPECT_EQ(Sum(others) + 1, storage_->Machines());
}

// A2 and B2 below stand for A1 and B2 here: B2 at 3000 is the only other machine above, so both
// 1000 and 2000 rank 2 for A1. A1's own best of 2000 is not counted against its slower score.
TEST_P(StorageTest, RankOfAScoreCountsOtherMachinesOnly) {
    storage_->Add(Sample("A1", 2000));
    storage_->Add(Sample("B2", 3000));
    const Added slower = storage_->Add(Sample("A1", 1000));  // A1 keeps 2000 as its best
    EXPECT_EQ(storage_->Rank(1000, "A1"), 2);
    EXPECT_EQ(storage_->Rank(2000, "A1"), 2);
    // Find returns any stored submission by id, not only a machine's best.
    EXPECT_EQ(storage_->Find(slower.id)->submission, Sample("A1", 1000));
    EXPECT_EQ(storage_->BestOf("A1")->best, Sample("A1", 2000));
    EXPECT_EQ(storage_->BestOf("A1")->rank, 2);
    // C3 ties A1 at 2000; with only B2 above, both rank 2.
    storage_->Add(Sample("C3", 2000));
    EXPECT_EQ(storage_->Rank(2000, "C3"), 2);  // a tie shares the rank
    EXPECT_EQ(storage_->Machines(), 3);
    // Find and BestOf give an empty result for an unknown id or machine.
    EXPECT_FALSE(storage_->Find(slower.id + 100));
    EXPECT_FALSE(storage_->BestOf("nobody"));
}

TEST_P(StorageTest, ARepeatWithinTheWindowCountsOnce) {
    Submission s = Sample("R1", 2500);
    const Added first = storage_->Add(s);
    EXPECT_FALSE(first.repeated);
    // One tick inside the window, the same submission is reported as a repeat and returns the
    // first row's id.
    s.submitted += kRepeatWindow - 1;
    const Added again = storage_->Add(s);
    EXPECT_TRUE(again.repeated);
    EXPECT_EQ(again.id, first.id);
    // The time is now kRepeatWindow + 1 after the first, outside the window, so it is stored
    // again.
    s.submitted += 2;
    EXPECT_FALSE(storage_->Add(s).repeated);
    // The same time with a different speed is not a repeat.
    s.speed += 1;
    EXPECT_FALSE(storage_->Add(s).repeated);
    // Three rows: the first, the one outside the window and the changed speed. The repeat added
    // none.
    EXPECT_EQ(storage_->Submissions(10, 0, "").size(), 3u);
    EXPECT_EQ(storage_->Machines(), 1);
}

TEST_P(StorageTest, UnverifiedScoresAreKeptButNeitherRankedNorCounted) {
    storage_->Add(Sample("U1", 2000));
    Submission wild = Sample("U1", 99000);
    // The unverified 99000 is stored and found, but it neither replaces U1's best of 2000 nor
    // enters the histogram.
    wild.verified = false;
    const Added added = storage_->Add(wild);
    EXPECT_FALSE(storage_->Find(added.id)->submission.verified);
    EXPECT_EQ(storage_->BestOf("U1")->best.speed, 2000);
    EXPECT_EQ(storage_->Histogram(), (std::vector<Bucket>{
                                         {2000, 1}
    }));
    // U2 has only an unverified score, so it is neither counted in Machines nor above U1 in Rank.
    Submission other = Sample("U2", 50000);
    other.verified = false;
    storage_->Add(other);
    EXPECT_EQ(storage_->Machines(), 1);
    EXPECT_EQ(storage_->Rank(2000, "U1"), 1);
}

TEST_P(StorageTest, ModelsHaveCountsPercentilesAndTheirOwnHistogram) {
    // Twenty machines of one model at 1000, 1010, ... 1190 MHz, and five of another.
    for (int i = 0; i < 20; ++i) {
        // Two vendor texts for the same processor fall into one "intel" model. The padded, marked
        // description folds to "Intel Core2 Duo".
        Submission s = Sample("M" + std::to_string(i), 1000 + 10 * i, i % 2 ? "GenuineIntel" : "Intel Corporation");
        s.cpudesc = "  Intel(R)  Core(TM)2 Duo  ";
        storage_->Add(s);
    }
    for (int i = 0; i < 5; ++i) {
        Submission s = Sample("N" + std::to_string(i), 3000 + i, "AuthenticAMD");
        s.cpudesc = "AMD Phenom(tm) II X4 955";
        storage_->Add(s);
    }
    const ModelPage page = storage_->Models({});
    ASSERT_EQ(page.total, 2);
    const ModelStats& duo = page.rows.at(0);
    EXPECT_EQ(duo.name, "Intel Core2 Duo");
    EXPECT_EQ(duo.vendor, "intel");
    EXPECT_EQ(duo.machines, 20);
    EXPECT_EQ(duo.best, 1190);
    // Sorted bests 1000..1190: the 2nd is 1010, the 10th 1090 and the 18th 1170, so the positions
    // are n/10, n/2 and 9n/10.
    EXPECT_EQ(duo.p10, 1010);     // the 2nd of 20
    EXPECT_EQ(duo.median, 1090);  // the 10th
    EXPECT_EQ(duo.p90, 1170);     // the 18th
    // Machines of the model below 1095 are 1000 through 1090, which is 10.
    EXPECT_EQ(storage_->ModelBelow(duo.id, 1095), 10);
    // Twenty speeds 10 apart give twenty buckets, one machine each.
    EXPECT_EQ(storage_->ModelHistogram(duo.id).size(), 20u);
    // The model's rows fastest first are 1190, 1180, 1170, 1160, 1150, 1140, so offset 5 is 1140.
    // Its overall rank is 11: five AMD machines at 3000+ and five Intel ones from 1150 to 1190 are
    // above it.
    const BestPage own = storage_->Best({.model = duo.id, .offset = 5, .limit = 3});
    EXPECT_EQ(own.total, 20);
    ASSERT_EQ(own.rows.size(), 3u);
    EXPECT_EQ(own.rows[0].best.speed, 1140);
    EXPECT_EQ(own.rows[0].rank, 11);  // among all machines
    // The AMD bests 3000..3004 have the 3rd, 3002, as median.
    EXPECT_EQ(storage_->Models({.vendor = "amd"}).rows.at(0).median, 3002);
    EXPECT_EQ(storage_->Models({.contains = "core2"}).total, 1);
    // The second row is the AMD model; an unknown model id gives an empty result.
    EXPECT_EQ(storage_->Model(page.rows[1].id)->machines, 5);
    EXPECT_FALSE(storage_->Model(999));
}

// A model's figures are kept on write: a model of a few machines from all its scores, a large
// one from its buckets (its deviation then to the bucket).
TEST_P(StorageTest, ModelFiguresAreKeptUpToDateOnWrite) {
    const auto add = [&](const std::string& machine, int64_t speed, const char* cpudesc) {
        Submission s = Sample(machine, speed);
        s.cpudesc = cpudesc;
        storage_->Add(s);
        return s;
    };
    // B0..B99 take 1000..1990 in steps of 10.
    for (int i = 0; i < 100; ++i) add("B" + std::to_string(i), 1000 + 10 * i, "Big");
    // With B0's best moved to 2500, the bests sorted are 1010..1990 and then 2500. So p10 is the
    // 10th (1100), the median the 50th (1500) and p90 the 90th (1900).
    add("B0", 2500, "Big");  // its best moves to the top
    const Submission small = add("S1", 1000, "Small");
    add("S2", 1300, "Small");
    add("S3", 1100, "Small");

    const ModelPage page = storage_->Models({});
    ASSERT_EQ(page.rows.size(), 2u);
    const ModelStats& big = page.rows[0];
    EXPECT_EQ(big.machines, 100);
    EXPECT_EQ(big.best, 2500);
    EXPECT_EQ(big.p10, 1100);
    EXPECT_EQ(big.median, 1500);
    EXPECT_EQ(big.p90, 1900);
    // The distance of each best from 1500 runs from 0 to 490, plus 1000 for B0, so the median
    // deviation is near 250. The tolerance allows for bucket rounding.
    EXPECT_NEAR(static_cast<double>(big.mad), 250, 10);
    // For the three Small bests 1000, 1100 and 1300 the figures are exact. The median is 1100, and
    // the distances 100, 0 and 200 give a deviation of 100.
    const auto few = storage_->ModelFor(small);
    ASSERT_TRUE(few);
    EXPECT_EQ(few->id, page.rows[1].id);
    EXPECT_EQ(few->best, 1300);
    EXPECT_EQ(few->p10, 1000);
    EXPECT_EQ(few->median, 1100);
    EXPECT_EQ(few->p90, 1300);
    EXPECT_EQ(few->mad, 100);
    Submission unknown = small;
    unknown.cpudesc = "Nothing like it";
    // A text matching no model's name gives no model.
    EXPECT_FALSE(storage_->ModelFor(unknown));

    // The page after a cursor: the rows after it in the list's order.
    const ModelPage second = storage_->Models({.limit = 1, .after = std::make_pair(big.machines, big.id)});
    ASSERT_EQ(second.rows.size(), 1u);
    EXPECT_EQ(second.rows[0].id, few->id);
    // A cursor at the last row returns an empty page.
    EXPECT_TRUE(storage_->Models({.after = std::make_pair(int64_t{3}, few->id)}).rows.empty());
}

TEST_P(StorageTest, VendorTextsShareTheBucketsOfTheirGroup) {
    // The 200 unrecognised vendor texts all fold into one "other" group; W1 alone makes the
    // "intel" group.
    for (int i = 0; i < 200; ++i) storage_->Add(Sample("V" + std::to_string(i), 2000, "Vendor " + std::to_string(i)));
    storage_->Add(Sample("W1", 2000, "GenuineIntel"));
    const auto vendors = storage_->Vendors();
    ASSERT_EQ(vendors.size(), 2u);
    EXPECT_EQ(vendors[0].vendor, "intel");
    EXPECT_EQ(vendors[1].vendor, "other");
    EXPECT_EQ(vendors[1].machines, 200);
    // One row per vendor group and bucket, whatever the texts.
    if (GetParam() != Database::SqliteMemory) {
        // All bests are 2000, so one bucket per group gives two rows. This is read through a
        // separate connection, so the in-memory database is left out.
        EXPECT_EQ(Connect(url_)->Query("SELECT count(*) FROM buckets").at(0).at(0), "2");
    }
}

TEST_P(StorageTest, FindsEveryWordOfASearchInAnyOrderWhateverItsCaseWithWildcardsAsPlainCharacters) {
    Submission deal = Sample("D1", 1500);
    // % and _ would match any text if used as LIKE patterns, and the backslash could act as an
    // escape. D2's "50xyOff" would then match "50%_".
    deal.cpudesc = "Deal 50%_Off\\";
    Submission other = Sample("D2", 1600);
    other.cpudesc = "Deal 50xyOff";
    storage_->Add(deal);
    storage_->Add(other);
    Submission street = Sample("D3", 1700);
    street.cpudesc = "Straße ÜBER Ǆ";
    storage_->Add(street);
    // Each search lists its expected machines fastest first, hence D2 (1600) before D1 (1500).
    // Case folding must cover ß against SS and the Ǆ, ǅ and ǆ forms. Every word must appear, in
    // any order, so "deal zz" finds nothing.
    for (const auto& [piece, machines] : std::vector<std::pair<std::string, std::vector<std::string>>>{
             {"50%_",       {"D1"}      },
             {"off\\",      {"D1"}      },
             {"DEAL",       {"D2", "D1"}},
             {"nothing",    {}          },
             {"STRASSE",    {"D3"}      },
             {"über",      {"D3"}      },
             {"ǆ",         {"D3"}      },
             {"e ü",       {"D3"}      }, // short words count too
             {"ǅ",         {"D3"}      },
             {"off 50",     {"D2", "D1"}},
             {"50 deal xy", {"D2"}      },
             {"deal zz",    {}          },
    }) {
        const BestPage page = storage_->Best({.contains = piece});
        std::vector<std::string> got;
        for (const auto& row : page.rows) got.push_back(row.best.machine);
        EXPECT_EQ(got, machines) << piece;
        // The total counts every match, not only the rows on this page.
        EXPECT_EQ(page.total, static_cast<int64_t>(machines.size())) << piece;
    }
}

TEST_P(StorageTest, ModelsLeaveOutTrademarksAndTheWordCpuAndListByAnyFigure) {
    // Each i7 text differs only by (R), (TM), ®, ™, the word CPU or spacing, so all three share
    // one model. The two Athlon texts differ only in the case of (tm).
    const std::vector<std::pair<const char*, int>> machines = {
        {"Intel(R) Core(TM) i7 CPU 920 @ 2.67GHz",       2600},
        {"Intel Core i7 920 @ 2.67GHz",                  2700},
        {"Intel\u00AE Core\u2122 i7  CPU 920 @ 2.67GHz", 2650},
        {"AMD Athlon(tm) 64 X2 Dual Core Processor",     2100},
        {"AMD Athlon(TM) 64 X2 Dual Core Processor",     2000},
        {"Pentium(R) 4 CPU 3.00GHz",                     3000},
    };
    for (size_t i = 0; i < machines.size(); ++i) {
        Submission s = Sample("K" + std::to_string(i), machines[i].second);
        s.cpudesc = machines[i].first;
        storage_->Add(s);
    }
    const auto names = [&](ModelQuery::Order order) {
        std::vector<std::string> got;
        for (const ModelStats& m : storage_->Models({.order = order}).rows) got.push_back(m.name);
        return got;
    };
    using Order = ModelQuery::Order;
    // By machines: i7 has 3, Athlon 2 and Pentium 1.
    EXPECT_EQ(names(Order::Machines),
              (std::vector<std::string>{"Intel Core i7 920 @ 2.67GHz", "AMD Athlon 64 X2 Dual Core Processor",
                                        "Pentium 4 3.00GHz"}));
    // By median: Pentium 3000, i7 2650 (middle of 2600, 2650, 2700), and Athlon at most 2100.
    EXPECT_EQ(names(Order::Median), (std::vector<std::string>{"Pentium 4 3.00GHz", "Intel Core i7 920 @ 2.67GHz",
                                                              "AMD Athlon 64 X2 Dual Core Processor"}));
    // By best: Pentium 3000, i7 2700, Athlon 2100, so offset 1 is 2700.
    EXPECT_EQ(storage_->Models({.offset = 1, .limit = 1, .order = Order::Best}).rows.at(0).best, 2700);
    // The raw text stays as it was sent.
    EXPECT_EQ(storage_->Submissions(1, 5, "").at(0).submission.cpudesc, "Intel(R) Core(TM) i7 CPU 920 @ 2.67GHz");
    EXPECT_EQ(storage_->Models({.contains = "core i7"}).total, 1);
}

TEST_P(StorageTest, AFilteredListRanksItsMachinesAmongThemselvesAndAmongAll) {
    // Intel at 3000, 2900, 2900, 2800, 2700; AMD above each of them.
    for (int speed : {3000, 2900, 2900, 2800, 2700}) {
        // The current machine count is appended to each name, so the two 2900 machines get
        // distinct identities.
        storage_->Add(Sample("I" + std::to_string(speed) + std::to_string(storage_->Machines()), speed));
        storage_->Add(
            Sample("A" + std::to_string(speed) + std::to_string(storage_->Machines()), speed + 50, "AuthenticAMD"));
    }
    // The search is expected to pick out the same five Intel machines as the vendor filter. Paging
    // by two at offsets 0, 2 and 4 gathers all five.
    for (const BestQuery& filter : {BestQuery{.vendor = "intel"}, BestQuery{.contains = "processor of i"}}) {
        std::vector<std::pair<int64_t, int64_t>> ranks;
        for (int64_t offset = 0; offset < 5; offset += 2) {
            BestQuery page = filter;
            page.offset = offset;
            page.limit = 2;
            for (const RankedScore& row : storage_->Best(page).rows) ranks.emplace_back(row.listRank, row.rank);
        }
        // listRank counts only the filtered machines above, and rank counts every machine. For
        // example, 2800 has 3000, 2900 and 2900 above it among Intel (4), and those plus 3050,
        // 2950, 2950 and 2850 overall (8).
        EXPECT_EQ(ranks, (std::vector<std::pair<int64_t, int64_t>>{
                             {1, 2 },
                             {2, 5 },
                             {2, 5 },
                             {4, 8 },
                             {5, 10}
        }))
            << filter.contains;
    }
    // Unfiltered, offset 1 is Intel's 3000 behind AMD's 3050, so both ranks are 2.
    const auto all = storage_->Best({.offset = 1, .limit = 2}).rows;
    EXPECT_EQ(all.at(0).listRank, 2);
    EXPECT_EQ(all.at(0).rank, 2);
}

TEST_P(StorageTest, KeepsHostileTextExactlyAndListsSubmissionsNewestFirst) {
    // The vendor, description, speed and family texts carry SQL quoting, markup and multibyte
    // characters, and must come back byte for byte.
    Submission hostile = Sample("E1", 1234, "Evil'); DROP TABLE best; --");
    hostile.cpudesc = "<script>alert(1)</script> ' OR '1'='1";
    hostile.speedpub = "1.2 Ghz\" onmouseover=\"x";
    hostile.family = "Ünïcödé 日本 🙂";
    storage_->Add(Sample("E0", 1000));
    storage_->Add(hostile);
    storage_->Add(Sample("E2", 3000));
    const auto all = storage_->Submissions(10, 0, "");
    ASSERT_EQ(all.size(), 3u);
    EXPECT_EQ(all[0].submission.machine, "E2");
    EXPECT_EQ(all[1].submission, hostile);
    EXPECT_EQ(storage_->Submissions(1, 1, "").at(0).submission, hostile);
    // From below a row on: the rows after it, as the API's cursor asks.
    const auto below = storage_->Submissions(10, 0, "", all[0].id);
    ASSERT_EQ(below.size(), 2u);
    EXPECT_EQ(below[0].submission, hostile);
    // Filtering by hostile's raw vendor text must match it as plain text and return only that row.
    const auto ofVendor = storage_->Submissions(10, 0, hostile.vendor);
    ASSERT_EQ(ofVendor.size(), 1u);
    EXPECT_EQ(ofVendor[0].submission, hostile);
    EXPECT_EQ(storage_->Machines(), 3);
}

TEST_P(StorageTest, DeletingAMachineRemovesAllItsScores) {
    storage_->Add(Sample("F1", 1000));
    storage_->Add(Sample("F1", 2500));
    storage_->Add(Sample("F2", 2000));
    // The count returned is the number of submissions removed. Deleting an absent machine removes
    // none.
    EXPECT_EQ(storage_->DeleteMachine("F1"), 2);
    EXPECT_EQ(storage_->DeleteMachine("F1"), 0);
    EXPECT_EQ(storage_->Machines(), 1);
    EXPECT_EQ(storage_->Submissions(10, 0, "").size(), 1u);
    const BestPage page = storage_->Best({});
    ASSERT_EQ(page.rows.size(), 1u);
    EXPECT_EQ(page.rows[0].best.machine, "F2");
    // With F1 gone, F2 moves up to rank 1.
    EXPECT_EQ(page.rows[0].rank, 1);
}

TEST_P(StorageTest, CountsHits) {
    // On a fresh database the counter starts at zero and returns its value after each increment.
    EXPECT_EQ(storage_->Hit(), 1);
    EXPECT_EQ(storage_->Hit(), 2);
}

TEST_P(StorageTest, ConcurrentSubmissionsKeepTheCountsRight) {
    constexpr int kThreads = 8;
    constexpr int kEach = 40;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            // Machine i % 20 gets two scores from each thread. 97 is prime and thread numbers
            // differ by under 8, so 97t + 13i never repeats, and no submission can count as a
            // repeat.
            for (int i = 0; i < kEach; ++i) storage_->Add(Sample(MachineName(i % 20), 500 + t * 97 + i * 13));
        });
    for (auto& thread : threads) thread.join();
    // All 320 submissions must be stored, none lost to the concurrent writes.
    EXPECT_EQ(storage_->Submissions(1000, 0, "").size(), size_t{kThreads * kEach});
    EXPECT_EQ(storage_->Machines(), 20);
    const BestPage page = storage_->Best({});
    ASSERT_EQ(page.rows.size(), 20u);
    for (const auto& row : page.rows) {
        // Recomputes each machine's expected best over every thread and index that sent to it. For
        // MachineName(19), t = 7 and i = 39 give 500 + 679 + 507 = 1686.
        int64_t best = 0;
        for (int t = 0; t < kThreads; ++t)
            for (int i = 0; i < kEach; ++i)
                if (MachineName(i % 20) == row.best.machine) best = std::max<int64_t>(best, 500 + t * 97 + i * 13);
        EXPECT_EQ(row.best.speed, best) << row.best.machine;
    }
}

// Databases that outlive their storage object.
class LastingStorageTest : public StorageTest {};

TEST_P(LastingStorageTest, ReopensWhatWasStoredAndRefusesANewerSchema) {
    storage_->Add(Sample("G1", 1800));
    // The storage is released before reopening, so the second open reads only what reached the
    // database.
    storage_.reset();
    storage_ = OpenStorage(url_);
    EXPECT_EQ(storage_->Best({}).rows.at(0).best, Sample("G1", 1800));
    storage_.reset();
    // The version is written behind the storage's back. The next open must throw a StorageError
    // naming version 99.
    Connect(url_)->Query("INSERT INTO schema_version (version) VALUES (99)", {});
    try {
        OpenStorage(url_);
        ADD_FAILURE() << "a database of a later schema was opened";
    } catch (const StorageError& error) {
        EXPECT_NE(std::string(error.what()).find("schema version 99"), std::string::npos) << error.what();
    }
}

// A database of schema version 1 kept the identities as sent and merged those without one.
TEST_P(LastingStorageTest, UpgradesAVersion1DatabaseToKeyedIdentities) {
    storage_.reset();
    if (GetParam() == Database::SqliteFile) {
        // Drops the url's first seven characters to get the file path. Removing the file and its
        // -wal and -shm companions lets the version-1 database be built from empty.
        std::filesystem::remove(url_.substr(7));
        std::filesystem::remove(url_.substr(7) + "-wal");
        std::filesystem::remove(url_.substr(7) + "-shm");
    } else {
        // The server database gets a new fresh database instead of files to delete.
        url_ = FreshDatabaseUrl(GetParam());
    }
    {
        auto db = Connect(url_);
        const SqlDialect dialect = GetParam() == Database::SqliteFile ? SqliteDialect() : PostgresDialect();
        db->Query("CREATE TABLE schema_version (version INTEGER NOT NULL)");
        // Only the first schema step is applied, matching what a version-1 database holds.
        for (const auto& statement : dialect.schema.at(0)) db->Query(statement);
        db->Query("INSERT INTO schema_version (version) VALUES (1)");
        const std::string insert =
            "INSERT INTO submissions (machine, speed, cpudesc, vendor, speedpub, family, ver, submitted) "
            "VALUES ($1, $2, 'Old CPU', 'GenuineIntel', '2.0 Ghz', 'f', '2.2', 1700000000)";
        // Read back newest first, the rows are 99000, the two blank ones, then the two
        // 0050BA12CD34 scores.
        for (const auto& [machine, speed] : std::vector<std::pair<std::string, int64_t>>{
                 {"0050BA12CD34", 1500 },
                 {"0050BA12CD34", 1800 },
                 {"",             1200 },
                 {"",             1300 },
                 {"00A0C9FFEE01", 99000}
        })
            db->Query(insert, {machine, speed});
    }
    storage_ = OpenStorage(url_);
    // The three machines are 0050BA12CD34 and each of the two blank identities. 00A0C9FFEE01 has
    // only its unverified 99000.
    EXPECT_EQ(storage_->Machines(), 3);  // the blank ones are two machines; 99000 MHz is unverified
    const auto all = storage_->Submissions(10, 0, "");
    ASSERT_EQ(all.size(), 5u);
    for (const auto& [id, model, s] : all) {
        // Every identity becomes 32 characters long after the upgrade.
        EXPECT_EQ(s.machine.size(), 32u);
        EXPECT_EQ(s.verified, s.speed != 99000);
    }
    // all[3] and all[4] are the two scores of 0050BA12CD34 and keep one identity. all[1] and
    // all[2], the blank ones, get different identities.
    EXPECT_EQ(all[3].submission.machine, all[4].submission.machine);
    EXPECT_NE(all[1].submission.machine, all[2].submission.machine);
    EXPECT_EQ(storage_->Best({}).rows.at(0).best.speed, 1800);
    EXPECT_EQ(storage_->Models({}).rows.at(0).best, 1800);  // the figures made for the models there were
}

// A database of schema version 2 named its models by the whole processor text.
TEST_P(LastingStorageTest, UpgradesVersion2ModelsToNamesWithoutMarks) {
    storage_.reset();
    if (GetParam() == Database::SqliteFile) {
        for (const char* end : {"", "-wal", "-shm"}) std::filesystem::remove(url_.substr(7) + end);
    } else {
        url_ = FreshDatabaseUrl(GetParam());
    }
    {
        auto db = Connect(url_);
        const SqlDialect dialect = GetParam() == Database::SqliteFile ? SqliteDialect() : PostgresDialect();
        db->Query("CREATE TABLE schema_version (version INTEGER NOT NULL)");
        // Schema steps 0 and 1 make a version-2 database. The rows below fill every table the
        // upgrade must rewrite.
        for (size_t step = 0; step < 2; ++step)
            for (const auto& statement : dialect.schema.at(step)) db->Query(statement);
        db->Query("INSERT INTO schema_version (version) VALUES (2)");
        db->Query(
            "INSERT INTO models (vendor, name, folded, machines) VALUES ('intel', 'Intel(R) Core(TM) i7 CPU 920', "
            "'intel(r) core(tm) i7 cpu 920', 1), ('intel', 'Intel Core i7 920', 'intel core i7 920', 1)");
        db->Query(
            "INSERT INTO submissions (machine, speed, cpudesc, vendor, speedpub, family, ver, submitted, verified, "
            "model) VALUES ('a', 2600, 'Intel(R) Core(TM) i7 CPU 920', 'GenuineIntel', '2.67 Ghz', 'f', '2.2', "
            "1700000000, 1, 1), ('b', 2700, 'Intel Core i7 920', 'GenuineIntel', '2.67 Ghz', 'f', '2.2', "
            "1700000000, 1, 2)");
        db->Query(
            "INSERT INTO best (machine, speed, vendor, model, submission) VALUES ('a', 2600, 'intel', 1, 1), "
            "('b', 2700, 'intel', 2, 2)");
        db->Query("INSERT INTO buckets (vendor, low, count) VALUES ('intel', 2600, 1), ('intel', 2700, 1)");
        db->Query("INSERT INTO model_buckets (model, low, count) VALUES (1, 2600, 1), (2, 2700, 1)");
    }
    storage_ = OpenStorage(url_);
    const ModelPage models = storage_->Models({});
    // The two models differ only by marks and the word CPU, so the upgrade merges them into one of
    // two machines.
    ASSERT_EQ(models.total, 1);
    EXPECT_EQ(models.rows.at(0).name, "Intel Core i7 920");
    EXPECT_EQ(models.rows.at(0).machines, 2);
    EXPECT_EQ(storage_->Machines(), 2);
    EXPECT_EQ(storage_->Best({.contains = "i7"}).total, 2);
    EXPECT_EQ(storage_->Best({.model = models.rows.at(0).id}).rows.at(0).best.speed, 2700);
    // Offset 1 of the newest-first list is the first row, whose raw text stays unfolded.
    EXPECT_EQ(storage_->Submissions(1, 1, "").at(0).submission.cpudesc, "Intel(R) Core(TM) i7 CPU 920");
}

// Each StorageTest runs once per database kind, named by Name.
INSTANTIATE_TEST_SUITE_P(Databases, StorageTest,
                         ::testing::Values(Database::SqliteMemory, Database::SqliteFile, Database::Postgres),
                         [](const auto& info) { return Name(info.param); });

// The in-memory database is left out because it does not outlive its storage object.
INSTANTIATE_TEST_SUITE_P(Databases, LastingStorageTest, ::testing::Values(Database::SqliteFile, Database::Postgres),
                         [](const auto& info) { return Name(info.param); });

TEST(OpenStorage, RefusesAnUnknownDatabaseUrl) {
    // Covers a foreign scheme, a bare prefix, an empty url and a plain path.
    for (const std::string url : {"mysql://x", "sqlite:", "", "/tmp/scores.db"}) {
        try {
            OpenStorage(url);
            ADD_FAILURE() << url << " was accepted";
        } catch (const StorageError& error) {
            // The message must be a single line.
            EXPECT_EQ(std::string(error.what()).find('\n'), std::string::npos);
        }
    }
}

}  // namespace
}  // namespace scores::test
