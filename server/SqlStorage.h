// The storage logic shared by SQLite and PostgreSQL: a small pool of connections, each
// writing transaction retried a few times when the database asks for it.
#pragma once

#include <condition_variable>
#include <functional>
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

    Stored Add(const Submission& submission) override;
    BestPage Best(const BestQuery& query) override;
    std::vector<Submission> Submissions(int64_t limit, int64_t offset, const std::string& vendor) override;
    std::vector<Bucket> Histogram() override;
    int64_t Machines() override;
    int64_t DeleteMachine(const std::string& machine) override;
    int64_t Hit() override;

private:
    class Lease;
    Lease Borrow();
    void Return(std::unique_ptr<SqlConnection> connection);
    template <typename Work>
    auto Write(Work work);
    void UpgradeSchema(SqlConnection& connection);

    Opener open_;
    size_t poolSize_;
    SqlDialect dialect_;
    std::mutex mutex_;
    std::condition_variable returned_;
    std::vector<std::unique_ptr<SqlConnection>> idle_;
    size_t opened_ = 0;
    std::mutex writer_;
};

}  // namespace scores
