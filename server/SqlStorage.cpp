#include "server/SqlStorage.h"

#include <algorithm>
#include <cctype>
#include <string>
#include <utility>

namespace scores {

namespace {

constexpr int kWriteAttempts = 5;
constexpr const char* kColumns = "machine, speed, cpudesc, vendor, speedpub, family, ver, submitted";

int64_t Number(const std::string& text) { return text.empty() ? 0 : std::stoll(text); }

int64_t BucketOf(int64_t speed) { return speed - speed % kBucketWidth; }

Submission FromRow(const SqlRow& row) {
    return {row.at(0), Number(row.at(1)), row.at(2), row.at(3), row.at(4), row.at(5), row.at(6), Number(row.at(7))};
}

std::vector<SqlValue> Values(const Submission& s) {
    return {s.machine, s.speed, s.cpudesc, s.vendor, s.speedpub, s.family, s.ver, s.submitted};
}

// A LIKE pattern that matches text containing `piece`, upper and lower case alike (ASCII).
std::string ContainsPattern(const std::string& piece) {
    std::string pattern = "%";
    for (char c : piece) {
        if (c == '%' || c == '_' || c == '\\') pattern += '\\';
        pattern += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return pattern + "%";
}

void Bump(SqlConnection& db, const std::string& vendor, int64_t low, int64_t by) {
    db.Query(
        "INSERT INTO buckets (vendor, low, count) VALUES ($1, $2, $3) "
        "ON CONFLICT (vendor, low) DO UPDATE SET count = buckets.count + excluded.count",
        {vendor, low, by});
}

// A best score moves from one bucket to another (the vendor may change with it). Bucket rows
// are locked in one order by every transaction, so that two of them never wait for each other.
void Move(SqlConnection& db, const std::string& fromVendor, int64_t fromSpeed, const std::string& toVendor,
          int64_t toSpeed) {
    const auto from = std::make_pair(fromVendor, BucketOf(fromSpeed));
    const auto to = std::make_pair(toVendor, BucketOf(toSpeed));
    if (from == to) return;
    if (from < to) {
        Bump(db, from.first, from.second, -1);
        Bump(db, to.first, to.second, 1);
    } else {
        Bump(db, to.first, to.second, 1);
        Bump(db, from.first, from.second, -1);
    }
}

// The buckets of all vendors together, or of one.
std::vector<Bucket> ReadBuckets(SqlConnection& db, const std::string& vendor = {}) {
    const auto rows =
        vendor.empty()
            ? db.Query("SELECT low, SUM(count) FROM buckets GROUP BY low HAVING SUM(count) > 0 ORDER BY low")
            : db.Query("SELECT low, count FROM buckets WHERE vendor = $1 AND count > 0 ORDER BY low", {vendor});
    std::vector<Bucket> buckets;
    for (const auto& row : rows) buckets.push_back({Number(row[0]), Number(row[1])});
    return buckets;
}

// Machines whose best score is above `speed`: whole buckets above from the counts, the
// rest of its own bucket from the index.
int64_t CountAbove(SqlConnection& db, const std::vector<Bucket>& buckets, int64_t speed) {
    const int64_t low = BucketOf(speed);
    int64_t above = 0;
    for (const Bucket& b : buckets)
        if (b.low > low) above += b.count;
    const auto rows =
        db.Query("SELECT count(*) FROM best WHERE speed > $1 AND speed < $2", {speed, low + kBucketWidth});
    return above + Number(rows.at(0).at(0));
}

}  // namespace

class SqlStorage::Lease {
public:
    Lease(SqlStorage& owner, std::unique_ptr<SqlConnection> connection)
        : owner_(&owner), connection_(std::move(connection)) {}
    Lease(Lease&& other) noexcept = default;
    ~Lease() {
        if (connection_) owner_->Return(std::move(connection_));
    }
    SqlConnection& operator*() { return *connection_; }
    SqlConnection* operator->() { return connection_.get(); }
    // A connection whose state is unknown after a failure is closed, not pooled.
    void Discard() {
        connection_.reset();
        std::lock_guard lock(owner_->mutex_);
        --owner_->opened_;
        owner_->returned_.notify_one();
    }

private:
    SqlStorage* owner_;
    std::unique_ptr<SqlConnection> connection_;
};

SqlStorage::SqlStorage(Opener open, size_t poolSize, SqlDialect dialect)
    : open_(std::move(open)), poolSize_(std::max<size_t>(poolSize, 1)), dialect_(std::move(dialect)) {
    auto first = open_();
    UpgradeSchema(*first);
    idle_.push_back(std::move(first));
    opened_ = 1;
}

SqlStorage::~SqlStorage() = default;

SqlStorage::Lease SqlStorage::Borrow() {
    std::unique_lock lock(mutex_);
    returned_.wait(lock, [this] { return !idle_.empty() || opened_ < poolSize_; });
    if (!idle_.empty()) {
        auto connection = std::move(idle_.back());
        idle_.pop_back();
        return Lease(*this, std::move(connection));
    }
    ++opened_;
    lock.unlock();
    try {
        return Lease(*this, open_());
    } catch (...) {
        lock.lock();
        --opened_;
        returned_.notify_one();
        throw;
    }
}

void SqlStorage::Return(std::unique_ptr<SqlConnection> connection) {
    std::lock_guard lock(mutex_);
    idle_.push_back(std::move(connection));
    returned_.notify_one();
}

// Runs work(connection) in a writing transaction; the result is returned once committed.
template <typename Work>
auto SqlStorage::Write(Work work) {
    for (int attempt = 1;; ++attempt) {
        auto db = Borrow();
        std::unique_lock<std::mutex> writer;
        if (dialect_.singleWriter) writer = std::unique_lock(writer_);
        try {
            db->BeginWrite();
            auto result = work(*db);
            db->Query("COMMIT");
            return result;
        } catch (...) {
            try {
                db->Query("ROLLBACK");
            } catch (const StorageError&) {
                db.Discard();
            }
            try {
                throw;
            } catch (const TransientError&) {
                if (attempt == kWriteAttempts) throw;
            }
        }
    }
}

void SqlStorage::UpgradeSchema(SqlConnection& db) {
    db.Query("CREATE TABLE IF NOT EXISTS schema_version (version INTEGER NOT NULL)");
    const auto rows = db.Query("SELECT COALESCE(MAX(version), 0) FROM schema_version");
    const int64_t version = Number(rows.at(0).at(0));
    const auto known = static_cast<int64_t>(dialect_.schema.size());
    if (version > known)
        throw StorageError("the database has schema version " + std::to_string(version) +
                           ", newer than this server's " + std::to_string(known));
    for (int64_t step = version; step < known; ++step) {
        db.BeginWrite();
        try {
            for (const auto& statement : dialect_.schema[static_cast<size_t>(step)]) db.Query(statement);
            db.Query("INSERT INTO schema_version (version) VALUES ($1)", {step + 1});
            db.Query("COMMIT");
        } catch (...) {
            db.Query("ROLLBACK");
            throw;
        }
    }
}

Stored SqlStorage::Add(const Submission& s) {
    return Write([&](SqlConnection& db) {
        const auto id = Number(db.Query(std::string("INSERT INTO submissions (") + kColumns +
                                            ") VALUES ($1, $2, $3, $4, $5, $6, $7, $8) RETURNING id",
                                        Values(s))
                                   .at(0)
                                   .at(0));
        auto best = Values(s);
        best.emplace_back(id);
        const std::string select = "SELECT speed, vendor FROM best WHERE machine = $1" + dialect_.lockRow;
        auto old = db.Query(select, {s.machine});
        if (old.empty()) {
            const auto inserted = db.Query(std::string("INSERT INTO best (") + kColumns +
                                               ", submission) VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9) "
                                               "ON CONFLICT (machine) DO NOTHING RETURNING speed",
                                           best);
            if (inserted.empty())
                old = db.Query(select, {s.machine});  // another transaction added it first
            else
                Bump(db, s.vendor, BucketOf(s.speed), 1);
        }
        if (!old.empty()) {
            const int64_t previous = Number(old[0][0]);
            if (s.speed > previous) {
                db.Query(
                    "UPDATE best SET speed = $2, cpudesc = $3, vendor = $4, speedpub = $5, "
                    "family = $6, ver = $7, submitted = $8, submission = $9 WHERE machine = $1",
                    best);
                Move(db, old[0][1], previous, s.vendor, s.speed);
            }
        }
        const auto buckets = ReadBuckets(db);
        Stored stored;
        stored.rank = 1 + CountAbove(db, buckets, s.speed);
        const auto mine = db.Query("SELECT speed FROM best WHERE machine = $1", {s.machine});
        if (Number(mine.at(0).at(0)) > s.speed) --stored.rank;
        for (const Bucket& b : buckets) stored.machines += b.count;
        return stored;
    });
}

BestPage SqlStorage::Best(const BestQuery& query) {
    auto db = Borrow();
    const auto buckets = ReadBuckets(*db);
    BestPage page;
    const std::string select = std::string("SELECT ") + kColumns + " FROM best ";
    const std::string order = " ORDER BY speed DESC, machine";
    std::vector<SqlRow> rows;
    if (query.contains.empty()) {
        const auto own = query.vendor.empty() ? buckets : ReadBuckets(*db, query.vendor);
        for (const Bucket& b : own) page.total += b.count;
        // Skip whole buckets from the fastest down instead of reading past `offset` rows.
        int64_t skipped = 0;
        int64_t below = INT64_MAX;
        for (auto b = own.rbegin(); b != own.rend() && skipped + b->count <= query.offset; ++b) {
            skipped += b->count;
            below = b->low;
        }
        rows = query.vendor.empty()
                   ? db->Query(select + "WHERE speed < $1" + order + " LIMIT $2 OFFSET $3",
                               {below, query.limit, query.offset - skipped})
                   : db->Query(select + "WHERE vendor = $4 AND speed < $1" + order + " LIMIT $2 OFFSET $3",
                               {below, query.limit, query.offset - skipped, query.vendor});
    } else {
        std::string where = "WHERE 1 = 1";
        std::vector<SqlValue> parameters;
        if (!query.vendor.empty()) {
            parameters.emplace_back(query.vendor);
            where += " AND vendor = $" + std::to_string(parameters.size());
        }
        if (!query.contains.empty()) {
            parameters.emplace_back(ContainsPattern(query.contains));
            where += " AND lower(cpudesc) LIKE $" + std::to_string(parameters.size()) + " ESCAPE '\\'";
        }
        page.total = Number(db->Query("SELECT count(*) FROM best " + where, parameters).at(0).at(0));
        const auto n = parameters.size();
        parameters.emplace_back(query.limit);
        parameters.emplace_back(query.offset);
        rows =
            db->Query(select + where + order + " LIMIT $" + std::to_string(n + 1) + " OFFSET $" + std::to_string(n + 2),
                      parameters);
    }
    // In the list of all machines a row's place is its rank unless it ties with the row
    // above; filtered lists ask for the rank among all machines.
    const bool everyMachine = query.vendor.empty() && query.contains.empty();
    for (const auto& row : rows) {
        RankedScore ranked{0, FromRow(row)};
        if (!page.rows.empty() && page.rows.back().best.speed == ranked.best.speed)
            ranked.rank = page.rows.back().rank;
        else if (everyMachine && !page.rows.empty())
            ranked.rank = query.offset + static_cast<int64_t>(page.rows.size()) + 1;
        else
            ranked.rank = 1 + CountAbove(*db, buckets, ranked.best.speed);
        page.rows.push_back(std::move(ranked));
    }
    return page;
}

std::vector<Submission> SqlStorage::Submissions(int64_t limit, int64_t offset, const std::string& vendor) {
    auto db = Borrow();
    const std::string select = std::string("SELECT ") + kColumns + " FROM submissions ";
    const auto rows = vendor.empty() ? db->Query(select + "ORDER BY id DESC LIMIT $1 OFFSET $2", {limit, offset})
                                     : db->Query(select + "WHERE vendor = $3 ORDER BY id DESC LIMIT $1 OFFSET $2",
                                                 {limit, offset, vendor});
    std::vector<Submission> out;
    out.reserve(rows.size());
    for (const auto& row : rows) out.push_back(FromRow(row));
    return out;
}

std::vector<Bucket> SqlStorage::Histogram() {
    auto db = Borrow();
    return ReadBuckets(*db);
}

int64_t SqlStorage::Machines() {
    auto db = Borrow();
    return Number(db->Query("SELECT COALESCE(SUM(count), 0) FROM buckets").at(0).at(0));
}

int64_t SqlStorage::DeleteMachine(const std::string& machine) {
    return Write([&](SqlConnection& db) {
        const auto removed = db.Query("DELETE FROM submissions WHERE machine = $1 RETURNING id", {machine});
        for (const auto& row : db.Query("DELETE FROM best WHERE machine = $1 RETURNING speed, vendor", {machine}))
            Bump(db, row[1], BucketOf(Number(row[0])), -1);
        return static_cast<int64_t>(removed.size());
    });
}

int64_t SqlStorage::Hit() {
    return Write([](SqlConnection& db) {
        return Number(db.Query("UPDATE hits SET count = count + 1 WHERE id = 1 RETURNING count").at(0).at(0));
    });
}

}  // namespace scores
