// The storage logic shared by SQLite and PostgreSQL: a small pool of connections, each
// writing transaction retried a few times when the database asks for it, and submissions
// that arrive together written in one transaction (one durable commit for all of them; on
// PostgreSQL a few such transactions at once).
#pragma once

#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "server/SqlConnection.h"
#include "server/Storage.h"

namespace scores {

class SqlStorage : public Storage {
public:
    using Opener = std::function<std::unique_ptr<SqlConnection>()>;

    // Opens the first connection at once and brings the schema up to date.
    SqlStorage(Opener open, size_t poolSize, SqlDialect dialect);
    ~SqlStorage() override;

    Added Add(const Submission& submission) override;
    BestPage Best(const BestQuery& query) override;
    std::vector<StoredSubmission> Submissions(int64_t limit, int64_t offset, const std::string& vendor,
                                              int64_t before = 0) override;
    std::optional<StoredSubmission> Find(int64_t id) override;
    std::optional<RankedScore> BestOf(const std::string& machine) override;
    int64_t Rank(int64_t speed, const std::string& machine) override;
    std::vector<Bucket> Histogram() override;
    int64_t Machines() override;
    std::vector<VendorCount> Vendors() override;
    std::optional<ModelStats> Model(int64_t id) override;
    std::optional<ModelStats> ModelFor(const Submission& submission) override;
    std::vector<Bucket> ModelHistogram(int64_t id) override;
    int64_t ModelBelow(int64_t id, int64_t speed) override;
    ModelPage Models(const ModelQuery& query) override;
    int64_t DeleteMachine(const std::string& machine) override;
    int64_t Hit() override;
    int64_t Hits() override;
    std::string Secret() override { return secret_; }

private:
    class Lease;
    struct Ticket;
    struct Deltas;
    Lease Borrow();
    void Return(std::unique_ptr<SqlConnection> connection);
    template <typename Work>
    auto Write(Work work);
    void UpgradeSchema(SqlConnection& connection);
    void Migrate(int64_t toVersion, SqlConnection& db);
    void CommitBatch(std::vector<Ticket*>& batch);
    Added AddOne(SqlConnection& db, const Submission& s, Deltas& deltas);
    void KeepBest(SqlConnection& db, const std::string& machine, int64_t speed, const std::string& vendor,
                  int64_t model, int64_t submission, Deltas& deltas);
    int64_t ModelOf(SqlConnection& db, const std::string& vendor, const std::string& name);
    // A statement that selects the ids of the models the query's words, vendor and model
    // name, or with `matching` false those of its vendor and model that the words leave out;
    // its values are appended to `parameters`.
    std::string ModelSet(const BestQuery& query, std::vector<SqlValue>& parameters, bool matching = true) const;

    Opener open_;
    size_t poolSize_;
    SqlDialect dialect_;
    std::string secret_;
    std::mutex mutex_;
    std::condition_variable returned_;
    std::vector<std::unique_ptr<SqlConnection>> idle_;
    size_t opened_ = 0;
    std::mutex writer_;
    // The submissions waiting for the next commit, and whether one is under way.
    std::mutex queueMutex_;
    std::condition_variable committed_;
    std::vector<Ticket*> queue_;
    size_t committing_ = 0;
    // Ids of the models committed, by vendor group and name.
    std::mutex modelsMutex_;
    std::map<std::pair<std::string, std::string>, int64_t> modelIds_;
};

}  // namespace scores
