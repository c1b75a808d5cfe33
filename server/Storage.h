// Where the score site keeps its submissions: every submission as it came, the best score
// of each machine, and a count of the best scores per speed bucket that ranks and pages
// without scanning the machines.
#pragma once

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace scores {

// One submission of the program. `submitted` is seconds since 1970 (UTC).
struct Submission {
    std::string machine;
    int64_t speed = 0;
    std::string cpudesc;
    std::string vendor;
    std::string speedpub;
    std::string family;
    std::string ver;
    int64_t submitted = 0;

    bool operator==(const Submission&) const = default;
};

// A machine's best submission and its rank among all machines (equal speeds share a rank).
struct RankedScore {
    int64_t rank = 0;
    Submission best;
};

// Which best scores a list shows: `vendor` equal, `contains` a piece of the processor text
// (either may be empty for all), `limit` rows from row `offset` on, fastest first.
struct BestQuery {
    std::string vendor;
    std::string contains;
    int64_t offset = 0;
    int64_t limit = 50;
};

struct BestPage {
    int64_t total = 0;  // machines that match the query
    std::vector<RankedScore> rows;
};

// The best scores of all machines counted per bucket of kBucketWidth MHz (kept per vendor
// too, for the vendor's list).
inline constexpr int64_t kBucketWidth = 10;
struct Bucket {
    int64_t low = 0;  // speeds low to low + kBucketWidth - 1
    int64_t count = 0;
};

struct Stored {
    int64_t rank = 0;      // of this score among the best scores of the other machines
    int64_t machines = 0;  // machines with a score, this one included
};

class StorageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class Storage {
public:
    virtual ~Storage() = default;

    // Stores the submission and returns only after it is durable.
    virtual Stored Add(const Submission& submission) = 0;
    virtual BestPage Best(const BestQuery& query) = 0;
    // Every stored submission, newest first.
    virtual std::vector<Submission> Submissions(int64_t limit, int64_t offset, const std::string& vendor) = 0;
    // Non-empty buckets, slowest first.
    virtual std::vector<Bucket> Histogram() = 0;
    virtual int64_t Machines() = 0;
    // Removes every submission of the machine; returns how many there were.
    virtual int64_t DeleteMachine(const std::string& machine) = 0;
    // Counts one hit of the hit counter and returns the count so far.
    virtual int64_t Hit() = 0;
};

// "sqlite:PATH", "sqlite::memory:", or a PostgreSQL connection URI ("postgresql://..." or
// "postgres://..."; "postgresql://" alone takes libpq's defaults from the PG* environment).
// Creates or upgrades the schema. Throws StorageError with a one-line reason.
std::unique_ptr<Storage> OpenStorage(const std::string& url);

}  // namespace scores
