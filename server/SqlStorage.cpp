#include "server/SqlStorage.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <string>
#include <utility>

#include "server/Identity.h"
#include "server/Plausibility.h"
#include "server/Processor.h"

namespace scores {

namespace {

constexpr int kWriteAttempts = 5;
constexpr size_t kBatchMax = 256;
// Transactions of submissions under way at once where the database takes several writers:
// one waits for the disk while the next one runs its statements.
constexpr size_t kWritersMax = 4;
constexpr size_t kModelIdsMax = 100000;
constexpr size_t kUpsertRows = 16;
// A text search with up to this many machines reads them by model and sorts them; with more,
// it walks the speed index and keeps the rows of the matching models.
constexpr int64_t kSortedSearchMax = 20000;
// Words of at least this many characters are looked up in the text index, which works on
// trigrams; shorter ones are compared with the names of the models the others leave.
constexpr size_t kIndexedWordMin = 3;
constexpr const char* kColumns = "machine, speed, cpudesc, vendor, speedpub, family, ver, submitted, verified";
// A best score as the lists show it: the best row with its submission's texts.
constexpr const char* kBestColumns =
    "SELECT b.machine, b.speed, s.cpudesc, s.vendor, s.speedpub, s.family, s.ver, s.submitted, s.verified, "
    "b.model, b.submission FROM best b JOIN submissions s ON s.id = b.submission ";

// The rows of a page of best scores: the page is cut from `best` alone (the rows skipped
// are not joined), then joined with the submissions' texts.
std::string BestRows(const std::string& where, const std::string& order, const std::string& limits) {
    return std::string(kBestColumns)
               .replace(
                   std::string(kBestColumns).find("FROM best b"), 11,
                   "FROM (SELECT machine, speed, model, submission FROM best b " + where + order + limits + ") b") +
           "ORDER BY b.speed DESC, b.machine";
}

int64_t Number(const std::string& text) { return text.empty() ? 0 : std::stoll(text); }

int64_t BucketOf(int64_t speed) { return speed - speed % kBucketWidth; }

Submission FromRow(const SqlRow& row) {
    return {row.at(0),         Number(row.at(1)),     row.at(2), row.at(3), row.at(4), row.at(5), row.at(6),
            Number(row.at(7)), Number(row.at(8)) != 0};
}

RankedScore RankedFromRow(const SqlRow& row) { return {0, FromRow(row), Number(row.at(9)), Number(row.at(10))}; }

std::vector<Bucket> BucketsFrom(const std::vector<SqlRow>& rows) {
    std::vector<Bucket> buckets;
    buckets.reserve(rows.size());
    for (const auto& row : rows) buckets.push_back({Number(row[0]), Number(row[1])});
    return buckets;
}

// The buckets of all vendor groups together, or of one.
std::vector<Bucket> ReadBuckets(SqlConnection& db, const std::string& vendor = {}) {
    return BucketsFrom(
        vendor.empty()
            ? db.Query("SELECT low, SUM(count) FROM buckets GROUP BY low HAVING SUM(count) > 0 ORDER BY low")
            : db.Query("SELECT low, count FROM buckets WHERE vendor = $1 AND count > 0 ORDER BY low", {vendor}));
}

std::vector<Bucket> ReadModelBuckets(SqlConnection& db, int64_t model) {
    return BucketsFrom(
        db.Query("SELECT low, count FROM model_buckets WHERE model = $1 AND count > 0 ORDER BY low", {model}));
}

int64_t Sum(const std::vector<Bucket>& buckets) {
    int64_t total = 0;
    for (const Bucket& b : buckets) total += b.count;
    return total;
}

// Machines whose best score is above `speed`, of those `buckets` counts: whole buckets above
// from the counts, the rest of its own bucket from the index. `filter` narrows the rows of
// `best b` as the buckets are narrowed; its placeholders start at $3, its values in
// `parameters` after two for the speeds.
int64_t CountAbove(SqlConnection& db, const std::vector<Bucket>& buckets, int64_t speed, const std::string& filter = {},
                   std::vector<SqlValue> parameters = {int64_t{0}, int64_t{0}}) {
    const int64_t low = BucketOf(speed);
    int64_t above = 0;
    for (const Bucket& b : buckets)
        if (b.low > low) above += b.count;
    parameters[0] = speed;
    parameters[1] = low + kBucketWidth;
    const auto rows = db.Query("SELECT count(*) FROM best b WHERE b.speed > $1 AND b.speed < $2" + filter, parameters);
    return above + Number(rows.at(0).at(0));
}

// The k-th slowest best score (1-based) of a model, from its buckets and one indexed read.
int64_t KthSpeed(SqlConnection& db, int64_t model, const std::vector<Bucket>& buckets, int64_t k) {
    int64_t before = 0;
    for (const Bucket& b : buckets) {
        if (before + b.count >= k) {
            const auto rows = db.Query(
                "SELECT speed FROM best WHERE model = $1 AND speed >= $2 AND speed < $3 ORDER BY speed LIMIT 1 "
                "OFFSET $4",
                {model, b.low, b.low + kBucketWidth, k - before - 1});
            return rows.empty() ? b.low : Number(rows[0][0]);
        }
        before += b.count;
    }
    return 0;
}

// The nearest rank of a percentile: the smallest k with at least p of n at or below the k-th.
int64_t NearestRank(int64_t n, double p) {
    return std::max<int64_t>(1, static_cast<int64_t>(std::ceil(p * static_cast<double>(n))));
}

// The columns of a model's row that StatsOf reads.
constexpr const char* kModelColumns = "id, vendor, name, machines, best, p10, median, p90, mad";
// A model's figures are kept in its row, made again whenever one of its best scores changes:
// reading a model costs no more than reading its row.
ModelStats StatsOf(const SqlRow& row) {
    return {Number(row.at(0)), row.at(1),         row.at(2),         Number(row.at(3)), Number(row.at(4)),
            Number(row.at(5)), Number(row.at(6)), Number(row.at(7)), Number(row.at(8))};
}

// A model of up to this many machines has its figures made from all its best scores read at
// once; a larger one from its buckets and a few indexed reads.
constexpr int64_t kReadWholeMax = 64;

// Makes the figures of a model's row again from its best scores: the best, the nearest-rank
// 10th, 50th and 90th percentiles and the median absolute deviation from the median (to the
// bucket for a large model).
void RefreshFigures(SqlConnection& db, int64_t model) {
    const auto rows =
        db.Query("SELECT speed FROM best WHERE model = $1 ORDER BY speed LIMIT $2", {model, kReadWholeMax + 1});
    int64_t best = 0, p10 = 0, median = 0, p90 = 0, mad = 0;
    // (deviation, machines) pairs, whose weighted median is the deviation kept.
    std::vector<std::pair<int64_t, int64_t>> deviations;
    int64_t n = 0;
    if (static_cast<int64_t>(rows.size()) <= kReadWholeMax) {
        std::vector<int64_t> speeds;
        for (const auto& row : rows) speeds.push_back(Number(row[0]));
        n = static_cast<int64_t>(speeds.size());
        const auto at = [&](double p) { return speeds[static_cast<size_t>(NearestRank(n, p) - 1)]; };
        if (n > 0) {
            best = speeds.back();
            p10 = at(0.1);
            median = at(0.5);
            p90 = at(0.9);
        }
        for (const int64_t speed : speeds) deviations.emplace_back(std::abs(speed - median), 1);
    } else {
        const auto buckets = ReadModelBuckets(db, model);
        n = Sum(buckets);
        best = Number(db.Query("SELECT MAX(speed) FROM best WHERE model = $1", {model}).at(0).at(0));
        p10 = KthSpeed(db, model, buckets, NearestRank(n, 0.1));
        median = KthSpeed(db, model, buckets, NearestRank(n, 0.5));
        p90 = KthSpeed(db, model, buckets, NearestRank(n, 0.9));
        for (const Bucket& b : buckets) deviations.emplace_back(std::abs(b.low + kBucketWidth / 2 - median), b.count);
    }
    std::sort(deviations.begin(), deviations.end());
    int64_t seen = 0;
    for (const auto& [deviation, count] : deviations) {
        seen += count;
        if (seen >= NearestRank(n, 0.5)) {
            mad = deviation;
            break;
        }
    }
    db.Query("UPDATE models SET best = $2, p10 = $3, median = $4, p90 = $5, mad = $6 WHERE id = $1",
             {model, best, p10, median, p90, mad});
}

// The vendor group and the name a submission's model is kept under.
std::pair<std::string, std::string> ModelKey(const Submission& s) {
    return {VendorKey(TakenText(s.vendor)), ModelName(TakenText(s.cpudesc))};
}

std::string Placeholder(const std::vector<SqlValue>& parameters) { return "$" + std::to_string(parameters.size()); }

}  // namespace

// What a batch changes in the counts, applied at its end in one order (so that two
// transactions never wait for each other's counter rows).
struct SqlStorage::Deltas {
    std::map<std::pair<std::string, int64_t>, int64_t> buckets;
    std::map<std::pair<int64_t, int64_t>, int64_t> modelBuckets;

    void Count(const std::string& vendor, int64_t model, int64_t speed, int64_t by) {
        buckets[{vendor, BucketOf(speed)}] += by;
        modelBuckets[{model, BucketOf(speed)}] += by;
    }
    // `figures`: the models' figures are made again too (not before the schema keeps them).
    void Apply(SqlConnection& db, bool figures = true) const {
        std::vector<SqlValue> rows;
        for (const auto& [key, by] : buckets)
            if (by != 0) rows.insert(rows.end(), {key.first, key.second, by});
        Upsert(db, "buckets (vendor, low, count)", "(vendor, low) DO UPDATE SET count = buckets.count + excluded.count",
               rows);
        rows.clear();
        for (const auto& [key, by] : modelBuckets)
            if (by != 0) rows.insert(rows.end(), {key.first, key.second, by});
        Upsert(db, "model_buckets (model, low, count)",
               "(model, low) DO UPDATE SET count = model_buckets.count + excluded.count", rows);
        std::map<int64_t, int64_t> models;
        for (const auto& [key, by] : modelBuckets) models[key.first] += by;
        for (const auto& [model, by] : models) {
            if (by != 0) db.Query("UPDATE models SET machines = machines + $2 WHERE id = $1", {model, by});
            if (figures) RefreshFigures(db, model);
        }
    }

    // Rows of three values into `table`, kUpsertRows to a statement (a statement a round trip
    // to the database), in their order.
    static void Upsert(SqlConnection& db, const std::string& table, const std::string& conflict,
                       const std::vector<SqlValue>& values) {
        const size_t rows = values.size() / 3;
        for (size_t first = 0; first < rows; first += kUpsertRows) {
            const size_t count = std::min(kUpsertRows, rows - first);
            std::string sql = "INSERT INTO " + table + " VALUES ";
            for (size_t r = 0; r < count; ++r) {
                const std::string n = std::to_string(3 * r + 1);
                sql += (r ? ", ($" : "($") + n + ", $" + std::to_string(3 * r + 2) + ", $" + std::to_string(3 * r + 3) +
                       ")";
            }
            db.Query(sql + " ON CONFLICT " + conflict, {values.begin() + static_cast<ptrdiff_t>(3 * first),
                                                        values.begin() + static_cast<ptrdiff_t>(3 * (first + count))});
        }
    }
};

struct SqlStorage::Ticket {
    const Submission* submission;
    Added added;
    std::exception_ptr error;
    bool taken = false;
    bool done = false;
};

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

// Runs work(connection) in a writing transaction; the result is returned once committed. A
// commit whose answer is lost throws CommitUnknown: the work may be stored.
template <typename Work>
auto SqlStorage::Write(Work work) {
    for (int attempt = 1;; ++attempt) {
        auto db = Borrow();
        std::unique_lock<std::mutex> writer;
        if (dialect_.singleWriter) writer = std::unique_lock(writer_);
        try {
            db->BeginWrite();
            auto result = work(*db);
            try {
                db->Query("COMMIT");
            } catch (const TransientError&) {
                throw;
            } catch (const StorageError& error) {
                db.Discard();
                throw CommitUnknown(error.what());
            }
            return result;
        } catch (const CommitUnknown&) {
            throw;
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

SqlStorage::SqlStorage(Opener open, size_t poolSize, SqlDialect dialect)
    : open_(std::move(open)), poolSize_(std::max<size_t>(poolSize, 1)), dialect_(std::move(dialect)) {
    auto first = open_();
    UpgradeSchema(*first);
    idle_.push_back(std::move(first));
    opened_ = 1;
    secret_ = Write([](SqlConnection& db) {
        db.Query("INSERT INTO secrets (name, value) VALUES ('machine', $1) ON CONFLICT (name) DO NOTHING",
                 {RandomHex(32)});
        return db.Query("SELECT value FROM secrets WHERE name = 'machine'").at(0).at(0);
    });
}

SqlStorage::~SqlStorage() = default;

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
            // Another server on the same database may have taken this step meanwhile.
            if (!dialect_.lockSchema.empty()) db.Query(dialect_.lockSchema);
            if (Number(db.Query("SELECT COALESCE(MAX(version), 0) FROM schema_version").at(0).at(0)) > step) {
                db.Query("ROLLBACK");
                continue;
            }
            for (const auto& statement : dialect_.schema[static_cast<size_t>(step)]) db.Query(statement);
            Migrate(step + 1, db);
            db.Query("INSERT INTO schema_version (version) VALUES ($1)", {step + 1});
            db.Query("COMMIT");
        } catch (...) {
            db.Query("ROLLBACK");
            throw;
        }
    }
}

// Version 2 keeps machine identities as keyed hashes (each submission without one a machine
// of its own), marks implausible scores, and counts per vendor group and per model: the
// submissions of version 1 are rewritten and the best scores and counts made again from them.
// Version 3 keeps each model's figures in its row. Version 4 names the models as ModelName
// does now: its step empties the models, the best scores and the counts, which are made
// again from the submissions.
void SqlStorage::Migrate(int64_t toVersion, SqlConnection& db) {
    // Version 3 keeps each model's figures in its row.
    if (toVersion == 3) {
        for (const auto& row : db.Query("SELECT id FROM models WHERE machines > 0")) RefreshFigures(db, Number(row[0]));
        return;
    }
    if (toVersion != 2 && toVersion != 4) return;
    std::string secret;
    if (toVersion == 2) {
        db.Query("INSERT INTO secrets (name, value) VALUES ('machine', $1) ON CONFLICT (name) DO NOTHING",
                 {RandomHex(32)});
        secret = db.Query("SELECT value FROM secrets WHERE name = 'machine'").at(0).at(0);
    }
    {
        std::lock_guard lock(modelsMutex_);
        modelIds_.clear();
    }
    Deltas deltas;
    const auto rows = db.Query(std::string("SELECT id, ") + kColumns + " FROM submissions ORDER BY id");
    for (const auto& row : rows) {
        const int64_t id = Number(row[0]);
        Submission s = FromRow({row.begin() + 1, row.end()});
        if (toVersion == 2) {
            s.machine = MachineKey(secret, s.machine);
            s.verified =
                Judge(s.speed, {RatedMhz(s.cpudesc), SpeedTextMhz(s.speedpub), std::nullopt}) == Standing::Verified;
        }
        const auto [vendor, name] = ModelKey(s);
        const int64_t model = ModelOf(db, vendor, name);
        db.Query("UPDATE submissions SET machine = $2, verified = $3, model = $4 WHERE id = $1",
                 {id, s.machine, int64_t{s.verified}, model});
        if (s.verified) KeepBest(db, s.machine, s.speed, vendor, model, id, deltas);
    }
    deltas.Apply(db, false);
    if (toVersion == 4)
        for (const auto& row : db.Query("SELECT id FROM models WHERE machines > 0")) RefreshFigures(db, Number(row[0]));
}

int64_t SqlStorage::ModelOf(SqlConnection& db, const std::string& vendor, const std::string& name) {
    const auto key = std::make_pair(vendor, name);
    {
        std::lock_guard lock(modelsMutex_);
        if (const auto found = modelIds_.find(key); found != modelIds_.end()) return found->second;
    }
    const std::string select = "SELECT id FROM models WHERE vendor = $1 AND name = $2";
    if (auto found = db.Query(select, {vendor, name}); !found.empty()) {
        // A row that was there before this transaction stays: its id may be kept.
        std::lock_guard lock(modelsMutex_);
        if (modelIds_.size() >= kModelIdsMax) modelIds_.clear();
        return modelIds_.emplace(key, Number(found[0][0])).first->second;
    }
    const std::string folded = Fold(name);
    const auto made = db.Query(
        "INSERT INTO models (vendor, name, folded, machines) VALUES ($1, $2, $3, 0) "
        "ON CONFLICT (vendor, name) DO NOTHING RETURNING id",
        {vendor, name, folded});
    if (made.empty()) return Number(db.Query(select, {vendor, name}).at(0).at(0));  // made by another server
    const int64_t id = Number(made[0][0]);
    if (!dialect_.indexModel.empty()) db.Query(dialect_.indexModel, {id, folded});
    return id;
}

void SqlStorage::KeepBest(SqlConnection& db, const std::string& machine, int64_t speed, const std::string& vendor,
                          int64_t model, int64_t submission, Deltas& deltas) {
    const auto inserted = db.Query(
        "INSERT INTO best (machine, speed, vendor, model, submission) VALUES ($1, $2, $3, $4, $5) "
        "ON CONFLICT (machine) DO NOTHING RETURNING speed",
        {machine, speed, vendor, model, submission});
    if (!inserted.empty()) {
        deltas.Count(vendor, model, speed, 1);
        return;
    }
    const auto old = db.Query("SELECT speed, vendor, model FROM best WHERE machine = $1" + dialect_.lockRow, {machine});
    const int64_t previous = Number(old.at(0)[0]);
    if (speed <= previous) return;
    db.Query("UPDATE best SET speed = $2, vendor = $3, model = $4, submission = $5 WHERE machine = $1",
             {machine, speed, vendor, model, submission});
    deltas.Count(old[0][1], Number(old[0][2]), previous, -1);
    deltas.Count(vendor, model, speed, 1);
}

Added SqlStorage::AddOne(SqlConnection& db, const Submission& s, Deltas& deltas) {
    const auto [vendor, name] = ModelKey(s);
    const int64_t model = ModelOf(db, vendor, name);
    // Stored unless the same machine sent the same speed within the window.
    const auto inserted = db.Query(
        std::string("INSERT INTO submissions (") + kColumns +
            ", model, outlier) SELECT $1, CAST($2 AS BIGINT), $3, $4, $5, $6, $7, CAST($8 AS BIGINT), CAST($9 AS "
            "INTEGER), CAST($10 AS BIGINT), CAST($12 AS INTEGER) WHERE NOT EXISTS (SELECT 1 FROM submissions WHERE "
            "machine = $1 AND speed = CAST($2 AS BIGINT) AND submitted >= CAST($11 AS BIGINT)) RETURNING id",
        {s.machine, s.speed, s.cpudesc, s.vendor, s.speedpub, s.family, s.ver, s.submitted, int64_t{s.verified}, model,
         s.submitted - kRepeatWindow, int64_t{s.outlier}});
    if (inserted.empty()) {
        const auto repeat = db.Query(
            "SELECT id FROM submissions WHERE machine = $1 AND speed = $2 AND submitted >= $3 ORDER BY id DESC "
            "LIMIT 1",
            {s.machine, s.speed, s.submitted - kRepeatWindow});
        return {Number(repeat.at(0).at(0)), true};
    }
    const int64_t id = Number(inserted[0][0]);
    if (s.verified) KeepBest(db, s.machine, s.speed, vendor, model, id, deltas);
    return {id, false};
}

void SqlStorage::CommitBatch(std::vector<Ticket*>& batch) {
    try {
        const auto added = Write([&](SqlConnection& db) {
            Deltas deltas;
            std::vector<Added> out;
            for (Ticket* t : batch) out.push_back(AddOne(db, *t->submission, deltas));
            deltas.Apply(db);
            return out;
        });
        for (size_t i = 0; i < batch.size(); ++i) batch[i]->added = added[i];
    } catch (...) {
        for (Ticket* t : batch) t->error = std::current_exception();
    }
}

Added SqlStorage::Add(const Submission& submission) {
    Ticket ticket{&submission, {}, nullptr};
    std::unique_lock lock(queueMutex_);
    queue_.push_back(&ticket);
    const size_t leaders = dialect_.singleWriter ? 1 : kWritersMax;
    while (!ticket.done) {
        if (ticket.taken || committing_ >= leaders) {
            committed_.wait(lock);
            continue;
        }
        // This thread writes what is waiting, its own submission among it, in one transaction.
        ++committing_;
        const size_t take = std::min(queue_.size(), kBatchMax);
        std::vector<Ticket*> batch(queue_.begin(), queue_.begin() + static_cast<ptrdiff_t>(take));
        queue_.erase(queue_.begin(), queue_.begin() + static_cast<ptrdiff_t>(take));
        for (Ticket* t : batch) t->taken = true;
        lock.unlock();
        CommitBatch(batch);
        lock.lock();
        for (Ticket* t : batch) t->done = true;
        --committing_;
        committed_.notify_all();
    }
    if (ticket.error) std::rethrow_exception(ticket.error);
    return ticket.added;
}

std::string SqlStorage::ModelSet(const BestQuery& query, std::vector<SqlValue>& parameters, bool matching) const {
    std::string set = "SELECT id FROM models WHERE " + std::string(matching ? "" : "NOT ") + "(1 = 1";
    for (const std::string& word : Words(Fold(TakenText(query.contains)))) {
        if (CharacterCount(word) >= kIndexedWordMin) {
            parameters.emplace_back(dialect_.matchParameter(word));
            std::string match = dialect_.matchModels;
            match.replace(match.find("$?"), 2, Placeholder(parameters));
            set += " AND id IN (" + match + ")";
        } else {
            parameters.emplace_back(LikePattern(word));
            set += " AND folded LIKE " + Placeholder(parameters) + " ESCAPE '\\'";
        }
    }
    set += ")";
    if (!query.vendor.empty()) {
        parameters.emplace_back(query.vendor);
        set += " AND vendor = " + Placeholder(parameters);
    }
    if (query.model != 0) {
        parameters.emplace_back(query.model);
        set += " AND id = " + Placeholder(parameters);
    }
    return set;
}

BestPage SqlStorage::Best(const BestQuery& query) {
    auto db = Borrow();
    const auto everyBucket = ReadBuckets(*db);
    BestPage page;
    const std::string order = " ORDER BY b.speed DESC, b.machine";
    std::vector<SqlRow> rows;
    // The rows of `best b` the query keeps, for the rank within the list.
    std::string filter;
    std::vector<SqlValue> filterParameters{int64_t{0}, int64_t{0}};
    if (query.contains.empty()) {
        std::string where = "WHERE b.speed < $1";
        std::vector<SqlValue> parameters{int64_t{0}, query.limit, int64_t{0}};
        if (query.model != 0) {
            page.histogram = ReadModelBuckets(*db, query.model);
            parameters.emplace_back(query.model);
            where += " AND b.model = " + Placeholder(parameters);
            filterParameters.emplace_back(query.model);
            filter = " AND b.model = $3";
        } else if (!query.vendor.empty()) {
            page.histogram = ReadBuckets(*db, query.vendor);
            parameters.emplace_back(query.vendor);
            where += " AND b.vendor = " + Placeholder(parameters);
            filterParameters.emplace_back(query.vendor);
            filter = " AND b.vendor = $3";
        } else {
            page.histogram = everyBucket;
        }
        page.total = Sum(page.histogram);
        // Skip whole buckets from the fastest down instead of reading past `offset` rows.
        int64_t skipped = 0;
        int64_t below = INT64_MAX;
        for (auto b = page.histogram.rbegin(); b != page.histogram.rend() && skipped + b->count <= query.offset; ++b) {
            skipped += b->count;
            below = b->low;
        }
        parameters[0] = below;
        parameters[2] = query.offset - skipped;
        rows = db->Query(BestRows(where, order, " LIMIT $2 OFFSET $3"), parameters);
    } else {
        std::vector<SqlValue> parameters;
        const std::string set = ModelSet(query, parameters);
        filter = " AND b.model IN (" + ModelSet(query, filterParameters) + ")";
        page.total =
            Number(db->Query("SELECT COALESCE(SUM(machines), 0) FROM models WHERE id IN (" + set + ")", parameters)
                       .at(0)
                       .at(0));
        const auto perBucket = [&](const std::string& models, const std::vector<SqlValue>& values) {
            return BucketsFrom(db->Query("SELECT low, SUM(count) FROM model_buckets WHERE model IN (" + models +
                                             ") GROUP BY low HAVING SUM(count) > 0 ORDER BY low",
                                         values));
        };
        const auto base = query.vendor.empty() ? everyBucket : ReadBuckets(*db, query.vendor);
        if (page.total * 2 <= Sum(base)) {
            page.histogram = perBucket(set, parameters);
        } else {
            // Most machines match: their buckets are all of them less those of the models that do not.
            std::map<int64_t, int64_t> counts;
            for (const Bucket& b : base) counts[b.low] += b.count;
            std::vector<SqlValue> values;
            const std::string others = ModelSet(query, values, false);
            for (const Bucket& b : perBucket(others, values)) counts[b.low] -= b.count;
            for (const auto& [low, count] : counts)
                if (count > 0) page.histogram.push_back({low, count});
        }
        // Few machines: read them by model and sort them (+ 0 keeps the database from walking
        // the speed index for the order); many: walk the speed index and keep the rows of the
        // matching models (+ 0 keeps it from reading by model).
        const bool few = page.total <= kSortedSearchMax;
        const std::string where = few ? "WHERE b.model IN (" + set + ")" : "WHERE (b.model + 0) IN (" + set + ")";
        parameters.emplace_back(query.limit);
        const std::string limit = Placeholder(parameters);
        parameters.emplace_back(query.offset);
        rows = db->Query(BestRows(where, few ? " ORDER BY (b.speed + 0) DESC, b.machine" : order,
                                  " LIMIT " + limit + " OFFSET " + Placeholder(parameters)),
                         parameters);
    }
    // A row's place in the list is its rank there unless it ties with the row above; the
    // first row of a later page counts the rows above it. The rank among all machines is the
    // same in the list of all machines, else counted.
    const bool everyMachine = query.vendor.empty() && query.contains.empty() && query.model == 0;
    for (const auto& row : rows) {
        RankedScore ranked = RankedFromRow(row);
        const int64_t place = query.offset + static_cast<int64_t>(page.rows.size()) + 1;
        if (!page.rows.empty() && page.rows.back().best.speed == ranked.best.speed) {
            ranked.listRank = page.rows.back().listRank;
            ranked.rank = page.rows.back().rank;
        } else {
            ranked.listRank = page.rows.empty() && query.offset > 0
                                  ? 1 + CountAbove(*db, page.histogram, ranked.best.speed, filter, filterParameters)
                                  : place;
            ranked.rank = everyMachine ? ranked.listRank : 1 + CountAbove(*db, everyBucket, ranked.best.speed);
        }
        page.rows.push_back(std::move(ranked));
    }
    return page;
}

std::vector<StoredSubmission> SqlStorage::Submissions(int64_t limit, int64_t offset, const std::string& vendor,
                                                      int64_t before) {
    auto db = Borrow();
    const std::string select =
        std::string("SELECT ") + kColumns + ", model, outlier, id FROM submissions WHERE id < $3";
    const int64_t below = before > 0 ? before : INT64_MAX;
    const auto rows = vendor.empty()
                          ? db->Query(select + " ORDER BY id DESC LIMIT $1 OFFSET $2", {limit, offset, below})
                          : db->Query(select + " AND vendor = $4 ORDER BY id DESC LIMIT $1 OFFSET $2",
                                      {limit, offset, below, vendor});
    std::vector<StoredSubmission> out;
    out.reserve(rows.size());
    for (const auto& row : rows) {
        out.push_back({Number(row.at(11)), Number(row.at(9)), FromRow(row)});
        out.back().submission.outlier = Number(row.at(10)) != 0;
    }
    return out;
}

std::optional<StoredSubmission> SqlStorage::Find(int64_t id) {
    auto db = Borrow();
    const auto rows =
        db->Query(std::string("SELECT ") + kColumns + ", model, outlier FROM submissions WHERE id = $1", {id});
    if (rows.empty()) return std::nullopt;
    StoredSubmission found{id, Number(rows[0].at(9)), FromRow(rows[0])};
    found.submission.outlier = Number(rows[0].at(10)) != 0;
    return found;
}

std::optional<RankedScore> SqlStorage::BestOf(const std::string& machine) {
    std::optional<RankedScore> best;
    {
        auto db = Borrow();
        const auto rows = db->Query(kBestColumns + std::string("WHERE b.machine = $1"), {machine});
        if (rows.empty()) return std::nullopt;
        best = RankedFromRow(rows[0]);
    }
    best->rank = Rank(best->best.speed, machine);
    return best;
}

int64_t SqlStorage::Rank(int64_t speed, const std::string& machine) {
    auto db = Borrow();
    int64_t above = CountAbove(*db, ReadBuckets(*db), speed);
    const auto own = db->Query("SELECT speed FROM best WHERE machine = $1", {machine});
    if (!own.empty() && Number(own[0][0]) > speed) --above;
    return above + 1;
}

std::vector<Bucket> SqlStorage::Histogram() {
    auto db = Borrow();
    return ReadBuckets(*db);
}

int64_t SqlStorage::Machines() {
    auto db = Borrow();
    return Number(db->Query("SELECT COALESCE(SUM(count), 0) FROM buckets").at(0).at(0));
}

std::vector<VendorCount> SqlStorage::Vendors() {
    auto db = Borrow();
    std::map<std::string, int64_t> counts;
    for (const auto& row : db->Query("SELECT vendor, SUM(count) FROM buckets GROUP BY vendor"))
        counts[row[0]] = Number(row[1]);
    std::vector<VendorCount> out;
    for (const VendorGroup& g : VendorGroups())
        if (const auto found = counts.find(std::string(g.key)); found != counts.end() && found->second > 0)
            out.push_back({found->first, found->second});
    return out;
}

std::optional<ModelStats> SqlStorage::Model(int64_t id) {
    auto db = Borrow();
    const auto rows = db->Query(std::string("SELECT ") + kModelColumns + " FROM models WHERE id = $1", {id});
    if (rows.empty()) return std::nullopt;
    return StatsOf(rows[0]);
}

std::optional<ModelStats> SqlStorage::ModelFor(const Submission& submission) {
    auto db = Borrow();
    const auto [vendor, name] = ModelKey(submission);
    const auto rows = db->Query(std::string("SELECT ") + kModelColumns + " FROM models WHERE vendor = $1 AND name = $2",
                                {vendor, name});
    if (rows.empty()) return std::nullopt;
    return StatsOf(rows[0]);
}

std::vector<Bucket> SqlStorage::ModelHistogram(int64_t id) {
    auto db = Borrow();
    return ReadModelBuckets(*db, id);
}

int64_t SqlStorage::ModelBelow(int64_t id, int64_t speed) {
    auto db = Borrow();
    int64_t below = 0;
    for (const Bucket& b : ReadModelBuckets(*db, id))
        if (b.low < BucketOf(speed)) below += b.count;
    const auto rows = db->Query("SELECT count(*) FROM best WHERE model = $1 AND speed >= $2 AND speed < $3",
                                {id, BucketOf(speed), speed});
    return below + Number(rows.at(0).at(0));
}

ModelPage SqlStorage::Models(const ModelQuery& query) {
    auto db = Borrow();
    std::vector<SqlValue> parameters;
    const std::string set = ModelSet({.vendor = query.vendor, .contains = query.contains}, parameters);
    std::string where = " FROM models WHERE machines > 0 AND id IN (" + set + ")";
    ModelPage page;
    page.total = Number(db->Query("SELECT count(*)" + where, parameters).at(0).at(0));
    const char* order = query.order == ModelQuery::Order::Median ? "median"
                        : query.order == ModelQuery::Order::Best ? "best"
                                                                 : "machines";
    if (query.after) {
        // The rows after the cursor's in the order of the list, from the index on that order.
        parameters.emplace_back(query.after->first);
        const std::string figure = Placeholder(parameters);
        parameters.emplace_back(query.after->second);
        where += " AND (" + std::string(order) + " < " + figure + " OR (" + order + " = " + figure + " AND id > " +
                 Placeholder(parameters) + "))";
    }
    parameters.emplace_back(query.limit);
    const std::string limit = Placeholder(parameters);
    parameters.emplace_back(query.offset);
    const auto rows = db->Query(std::string("SELECT ") + kModelColumns + where + " ORDER BY " + order +
                                    " DESC, id LIMIT " + limit + " OFFSET " + Placeholder(parameters),
                                parameters);
    for (const auto& row : rows) page.rows.push_back(StatsOf(row));
    return page;
}

int64_t SqlStorage::DeleteMachine(const std::string& machine) {
    return Write([&](SqlConnection& db) {
        const auto removed = db.Query("DELETE FROM submissions WHERE machine = $1 RETURNING id", {machine});
        Deltas deltas;
        for (const auto& row :
             db.Query("DELETE FROM best WHERE machine = $1 RETURNING speed, vendor, model", {machine}))
            deltas.Count(row[1], Number(row[2]), Number(row[0]), -1);
        deltas.Apply(db);
        return static_cast<int64_t>(removed.size());
    });
}

int64_t SqlStorage::Hit() {
    return Write([](SqlConnection& db) {
        return Number(db.Query("UPDATE hits SET count = count + 1 WHERE id = 1 RETURNING count").at(0).at(0));
    });
}

int64_t SqlStorage::Hits() {
    auto db = Borrow();
    return Number(db->Query("SELECT count FROM hits WHERE id = 1").at(0).at(0));
}

}  // namespace scores
