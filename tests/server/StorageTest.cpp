// The storage on every database: best scores, ranks, paging, filters, the histogram,
// deletion and the schema version, checked against a model kept in the test.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <thread>

#include "server/Storage.h"
#include "tests/server/Databases.h"

namespace scores::test {
namespace {

class StorageTest : public ::testing::TestWithParam<Database> {
protected:
    void SetUp() override {
        if (const std::string why = Unavailable(GetParam()); !why.empty()) GTEST_SKIP() << why;
        url_ = FreshDatabaseUrl(GetParam());
        storage_ = OpenStorage(url_);
    }

    std::string url_;
    std::unique_ptr<Storage> storage_;
};

std::string MachineName(int i) {
    char name[16];
    std::snprintf(name, sizeof name, "%012X", i * 0x1F3 + 0xA0);
    return name;
}

// What the list must show: best score per machine, fastest first, then by machine id.
struct Model {
    std::map<std::string, Submission> best;

    void Add(const Submission& s) {
        auto [at, added] = best.emplace(s.machine, s);
        if (!added && s.speed > at->second.speed) at->second = s;
    }
    std::vector<RankedScore> Ranked(const std::string& vendor = "") const {
        std::vector<RankedScore> rows;
        for (const auto& [machine, s] : best) {
            if (!vendor.empty() && s.vendor != vendor) continue;
            int64_t above = 0;
            for (const auto& [other, o] : best) above += o.speed > s.speed;
            rows.push_back({above + 1, s});
        }
        std::sort(rows.begin(), rows.end(), [](const RankedScore& a, const RankedScore& b) {
            return a.best.speed != b.best.speed ? a.best.speed > b.best.speed : a.best.machine < b.best.machine;
        });
        return rows;
    }
};

constexpr const char* kVendors[] = {"GenuineIntel", "AuthenticAMD", "CentaurHauls"};

// 240 machines over many buckets with ties; each sends a slower score and a best one, in
// either order.
Model Fill(Storage& storage) {
    Model model;
    for (int i = 0; i < 240; ++i) {
        const int64_t best = 400 + (i * 7919) % 97 * 23;
        Submission fast = Sample(MachineName(i), best, kVendors[i % 3]);
        Submission slow = Sample(MachineName(i), best - 1 - i % 30, kVendors[i % 3]);
        for (const auto& s : i % 2 ? std::vector{fast, slow} : std::vector{slow, fast}) {
            storage.Add(s);
            model.Add(s);
        }
    }
    return model;
}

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
    for (int64_t limit : {50, 13}) {
        for (int64_t offset : {0, 7, 50, 123, 229, 239, 240, 500}) {
            SCOPED_TRACE("offset " + std::to_string(offset) + " limit " + std::to_string(limit));
            const BestPage page = storage_->Best({"", "", offset, limit});
            EXPECT_EQ(page.total, 240);
            const auto from = std::min<size_t>(all.size(), static_cast<size_t>(offset));
            const auto to = std::min<size_t>(all.size(), from + static_cast<size_t>(limit));
            ExpectSameRows(page.rows,
                           {all.begin() + static_cast<ptrdiff_t>(from), all.begin() + static_cast<ptrdiff_t>(to)});
        }
    }
    const auto amd = model.Ranked("AuthenticAMD");
    for (int64_t offset : {0, 20, 61, 79, 80}) {
        SCOPED_TRACE("vendor, offset " + std::to_string(offset));
        const BestPage page = storage_->Best({"AuthenticAMD", "", offset, 30});
        EXPECT_EQ(page.total, static_cast<int64_t>(amd.size()));
        const auto from = std::min<size_t>(amd.size(), static_cast<size_t>(offset));
        const auto to = std::min<size_t>(amd.size(), from + 30);
        ExpectSameRows(page.rows,
                       {amd.begin() + static_cast<ptrdiff_t>(from), amd.begin() + static_cast<ptrdiff_t>(to)});
    }
}

TEST_P(StorageTest, ABetterScoreUnderAnotherVendorMovesTheMachineToThatVendor) {
    storage_->Add(Sample("H1", 1000, "GenuineIntel"));
    storage_->Add(Sample("H1", 2000, "AuthenticAMD"));
    storage_->Add(Sample("H1", 1500, "CentaurHauls"));  // slower: changes nothing
    EXPECT_EQ(storage_->Best({"GenuineIntel", "", 0, 10}).total, 0);
    EXPECT_EQ(storage_->Best({"CentaurHauls", "", 0, 10}).total, 0);
    const BestPage amd = storage_->Best({"AuthenticAMD", "", 0, 10});
    EXPECT_EQ(amd.total, 1);
    ASSERT_EQ(amd.rows.size(), 1u);
    EXPECT_EQ(amd.rows[0].best, Sample("H1", 2000, "AuthenticAMD"));
    EXPECT_EQ(storage_->Machines(), 1);
    ASSERT_EQ(storage_->Histogram().size(), 1u);
    EXPECT_EQ(storage_->Histogram()[0].low, 2000);
}

TEST_P(StorageTest, HistogramCountsOneBestScorePerMachine) {
    const Model model = Fill(*storage_);
    std::map<int64_t, int64_t> want;
    for (const auto& [machine, s] : model.best) ++want[s.speed - s.speed % kBucketWidth];
    std::map<int64_t, int64_t> got;
    for (const Bucket& b : storage_->Histogram()) got[b.low] = b.count;
    EXPECT_EQ(got, want);
}

TEST_P(StorageTest, RankOfASubmissionCountsOtherMachinesOnly) {
    EXPECT_EQ(storage_->Add(Sample("A1", 2000)).rank, 1);
    EXPECT_EQ(storage_->Add(Sample("B2", 3000)).rank, 1);
    const Stored slower = storage_->Add(Sample("A1", 1000));  // A1 keeps 2000 as its best
    EXPECT_EQ(slower.rank, 2);
    EXPECT_EQ(slower.machines, 2);
    EXPECT_EQ(storage_->Add(Sample("C3", 2000)).rank, 2);  // a tie shares the rank
    EXPECT_EQ(storage_->Add(Sample("", 5)).machines, 4);   // a machine without an id counts too
}

TEST_P(StorageTest, FindsProcessorTextWhateverItsCaseWithWildcardsAsPlainCharacters) {
    Submission deal = Sample("D1", 1500);
    deal.cpudesc = "Deal 50%_Off\\";
    Submission other = Sample("D2", 1600);
    other.cpudesc = "Deal 50xyOff";
    storage_->Add(deal);
    storage_->Add(other);
    for (const auto& [piece, machines] : std::vector<std::pair<std::string, std::vector<std::string>>>{
             {"50%_",    {"D1"}      },
             {"off\\",   {"D1"}      },
             {"DEAL",    {"D2", "D1"}},
             {"nothing", {}          }
    }) {
        const BestPage page = storage_->Best({"", piece, 0, 50});
        std::vector<std::string> got;
        for (const auto& row : page.rows) got.push_back(row.best.machine);
        EXPECT_EQ(got, machines) << piece;
        EXPECT_EQ(page.total, static_cast<int64_t>(machines.size())) << piece;
    }
}

TEST_P(StorageTest, KeepsHostileTextExactlyAndListsSubmissionsNewestFirst) {
    Submission hostile = Sample("E1", 1234, "Evil'); DROP TABLE best; --");
    hostile.cpudesc = "<script>alert(1)</script> ' OR '1'='1";
    hostile.speedpub = "1.2 Ghz\" onmouseover=\"x";
    hostile.family = "Ünïcödé 日本 🙂";
    storage_->Add(Sample("E0", 1000));
    storage_->Add(hostile);
    storage_->Add(Sample("E2", 3000));
    const auto all = storage_->Submissions(10, 0, "");
    ASSERT_EQ(all.size(), 3u);
    EXPECT_EQ(all[0].machine, "E2");
    EXPECT_EQ(all[1], hostile);
    EXPECT_EQ(storage_->Submissions(1, 1, ""), std::vector{hostile});
    EXPECT_EQ(storage_->Submissions(10, 0, hostile.vendor), std::vector{hostile});
    EXPECT_EQ(storage_->Machines(), 3);
}

TEST_P(StorageTest, DeletingAMachineRemovesAllItsScores) {
    storage_->Add(Sample("F1", 1000));
    storage_->Add(Sample("F1", 2500));
    storage_->Add(Sample("F2", 2000));
    EXPECT_EQ(storage_->DeleteMachine("F1"), 2);
    EXPECT_EQ(storage_->DeleteMachine("F1"), 0);
    EXPECT_EQ(storage_->Machines(), 1);
    EXPECT_EQ(storage_->Submissions(10, 0, "").size(), 1u);
    const BestPage page = storage_->Best({});
    ASSERT_EQ(page.rows.size(), 1u);
    EXPECT_EQ(page.rows[0].best.machine, "F2");
    EXPECT_EQ(page.rows[0].rank, 1);
}

TEST_P(StorageTest, CountsHits) {
    EXPECT_EQ(storage_->Hit(), 1);
    EXPECT_EQ(storage_->Hit(), 2);
}

TEST_P(StorageTest, ConcurrentSubmissionsKeepTheCountsRight) {
    constexpr int kThreads = 8;
    constexpr int kEach = 40;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < kEach; ++i) storage_->Add(Sample(MachineName(i % 20), 500 + t * 97 + i * 13));
        });
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(storage_->Submissions(1000, 0, "").size(), size_t{kThreads * kEach});
    EXPECT_EQ(storage_->Machines(), 20);
    const BestPage page = storage_->Best({"", "", 0, 50});
    ASSERT_EQ(page.rows.size(), 20u);
    for (const auto& row : page.rows) {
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
    storage_.reset();
    storage_ = OpenStorage(url_);
    EXPECT_EQ(storage_->Best({}).rows.at(0).best, Sample("G1", 1800));
    storage_.reset();
    Connect(url_)->Query("INSERT INTO schema_version (version) VALUES (99)", {});
    try {
        OpenStorage(url_);
        ADD_FAILURE() << "a database of a later schema was opened";
    } catch (const StorageError& error) {
        EXPECT_NE(std::string(error.what()).find("schema version 99"), std::string::npos) << error.what();
    }
}

INSTANTIATE_TEST_SUITE_P(Databases, StorageTest,
                         ::testing::Values(Database::SqliteMemory, Database::SqliteFile, Database::Postgres),
                         [](const auto& info) { return Name(info.param); });

INSTANTIATE_TEST_SUITE_P(Databases, LastingStorageTest, ::testing::Values(Database::SqliteFile, Database::Postgres),
                         [](const auto& info) { return Name(info.param); });

TEST(OpenStorage, RefusesAnUnknownDatabaseUrl) {
    for (const std::string url : {"mysql://x", "sqlite:", "", "/tmp/scores.db"}) {
        try {
            OpenStorage(url);
            ADD_FAILURE() << url << " was accepted";
        } catch (const StorageError& error) {
            EXPECT_EQ(std::string(error.what()).find('\n'), std::string::npos);
        }
    }
}

}  // namespace
}  // namespace scores::test
