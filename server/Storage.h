// Where the score site keeps its submissions: every submission as it came, the best verified
// score of each machine, the processor models, and counts of best scores per speed bucket
// (per vendor group and per model) that rank, page and draw without scanning the machines.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace scores {

// One submission of the program. `machine` is the site's keyed hash of the machine identity
// (never the identity itself); `submitted` is seconds since 1970 (UTC). An unverified score
// is kept but neither ranked nor counted; an outlier is an unverified score that its
// processor's evidence rules out (see Plausibility.h).
struct Submission {
    std::string machine;
    int64_t speed = 0;
    std::string cpudesc;
    std::string vendor;
    std::string speedpub;
    std::string family;
    std::string ver;
    int64_t submitted = 0;
    bool verified = true;
    bool outlier = false;

    bool operator==(const Submission&) const = default;
};

// A stored submission with its row number and processor model.
struct StoredSubmission {
    int64_t id = 0;
    int64_t model = 0;
    Submission submission;
};

// A machine's best submission, its rank among all machines and its rank among the machines
// a list shows (equal speeds share a rank).
struct RankedScore {
    int64_t rank = 0;
    Submission best;
    int64_t model = 0;
    int64_t submission = 0;
    int64_t listRank = 0;
};

// Which best scores a list shows: `vendor` a vendor group key (VendorKey, server/Processor.h),
// `contains` blank-separated words that must each be a piece of the model's name, in any
// order and whatever their case, `model` one model; each may be empty or 0 for all. `limit`
// rows from row `offset` on, fastest first.
struct BestQuery {
    std::string vendor = {};
    std::string contains = {};
    int64_t model = 0;
    int64_t offset = 0;
    int64_t limit = 50;
};

// The best scores counted per bucket of kBucketWidth MHz.
inline constexpr int64_t kBucketWidth = 10;
struct Bucket {
    int64_t low = 0;  // speeds low to low + kBucketWidth - 1
    int64_t count = 0;

    bool operator==(const Bucket&) const = default;
};

struct BestPage {
    int64_t total = 0;  // machines that match the query
    std::vector<RankedScore> rows;
    std::vector<Bucket> histogram;  // of the machines that match, slowest first
};

// A processor model: the processor text (blanks collapsed) within one vendor group, and the
// best scores of the machines whose best submission names it.
struct ModelStats {
    int64_t id = 0;
    std::string vendor;  // the group key
    std::string name;
    int64_t machines = 0;
    int64_t best = 0, p10 = 0, median = 0, p90 = 0;  // 0 while it has no machine
    int64_t mad = 0;                                 // the median absolute deviation from the median
};

struct ModelQuery {
    // What each row carries: the machines; also the best and the median; also the 10th and
    // 90th percentiles.
    enum class Figures { Counts, Medians, All };
    // The order of the rows: most machines, highest median or highest best score first.
    enum class Order { Machines, Median, Best };
    std::string vendor = {};
    std::string contains = {};
    int64_t offset = 0;
    int64_t limit = 50;
    Figures figures = Figures::All;
    Order order = Order::Machines;
    // A page that follows another: the rows after the one with these machines and id (the
    // cursor), `offset` 0.
    std::optional<std::pair<int64_t, int64_t>> after = {};
};

struct ModelPage {
    int64_t total = 0;
    std::vector<ModelStats> rows;  // in the order asked for, then by id
};

struct VendorCount {
    std::string vendor;  // the group key
    int64_t machines = 0;
};

// What Add did: the submission's row, and whether it repeated one stored just before (the
// same machine and speed within kRepeatWindow seconds), which is then the row returned.
struct Added {
    int64_t id = 0;
    bool repeated = false;
};
inline constexpr int64_t kRepeatWindow = 600;

class StorageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A failure whose outcome is unknown: the commit was sent but its answer was lost, so the
// submission may be stored.
class CommitUnknown : public StorageError {
public:
    using StorageError::StorageError;
};

class Storage {
public:
    virtual ~Storage() = default;

    // Stores the submission and returns only after it is durable. Submissions that arrive
    // together share one commit.
    virtual Added Add(const Submission& submission) = 0;
    virtual BestPage Best(const BestQuery& query) = 0;
    // Every stored submission, newest first; `vendor` is compared as sent; `before` a row
    // number to start below (0: from the newest).
    virtual std::vector<StoredSubmission> Submissions(int64_t limit, int64_t offset, const std::string& vendor,
                                                      int64_t before = 0) = 0;
    virtual std::optional<StoredSubmission> Find(int64_t id) = 0;
    virtual std::optional<RankedScore> BestOf(const std::string& machine) = 0;
    // 1 + the machines other than `machine` whose best score is above `speed`.
    virtual int64_t Rank(int64_t speed, const std::string& machine) = 0;
    // Non-empty buckets of every machine, slowest first.
    virtual std::vector<Bucket> Histogram() = 0;
    virtual int64_t Machines() = 0;
    // Machines per vendor group, the groups with none left out.
    virtual std::vector<VendorCount> Vendors() = 0;
    virtual std::optional<ModelStats> Model(int64_t id) = 0;
    // The model a submission would be counted under, if there is one yet.
    virtual std::optional<ModelStats> ModelFor(const Submission& submission) = 0;
    virtual std::vector<Bucket> ModelHistogram(int64_t id) = 0;
    // Machines of the model whose best score is below `speed`.
    virtual int64_t ModelBelow(int64_t id, int64_t speed) = 0;
    virtual ModelPage Models(const ModelQuery& query) = 0;
    // Removes every submission of the machine (its keyed hash); returns how many there were.
    virtual int64_t DeleteMachine(const std::string& machine) = 0;
    // Counts one hit of the hit counter and returns the count so far.
    virtual int64_t Hit() = 0;
    // The hits counted so far.
    virtual int64_t Hits() = 0;
    // The site's secret key (hex), made at the first start and kept in the database.
    virtual std::string Secret() = 0;
};

// "sqlite:PATH", "sqlite::memory:", or a PostgreSQL connection URI ("postgresql://..." or
// "postgres://..."; "postgresql://" alone takes libpq's defaults from the PG* environment).
// Creates or upgrades the schema. Throws StorageError with a one-line reason.
std::unique_ptr<Storage> OpenStorage(const std::string& url);

}  // namespace scores
