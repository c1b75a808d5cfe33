#include "server/PostgresConnection.h"

#include <libpq-fe.h>

#include <unordered_map>

#include "server/Schema.h"

namespace scores {

namespace {

// libpq's messages end in a line feed and may span lines; the first line says what failed.
std::string FirstLine(const char* message) {
    std::string text = message ? message : "";
    const auto end = text.find('\n');
    return end == std::string::npos ? text : text.substr(0, end);
}

class Result {
public:
    explicit Result(PGresult* result) : result_(result) {}
    ~Result() { PQclear(result_); }
    Result(const Result&) = delete;
    Result& operator=(const Result&) = delete;
    PGresult* get() const { return result_; }

private:
    PGresult* result_;
};

class PostgresConnection : public SqlConnection {
public:
    explicit PostgresConnection(const std::string& uri) : db_(PQconnectdb(uri.c_str())) {
        if (PQstatus(db_) != CONNECTION_OK) {
            const std::string reason = FirstLine(PQerrorMessage(db_));
            PQfinish(db_);
            throw StorageError("cannot connect to PostgreSQL: " + reason);
        }
        PQsetNoticeProcessor(
            db_, [](void*, const char*) {}, nullptr);
        // A plan for the values at hand: a generic plan of "speed < $1" does not know whether
        // that is a few rows or all of them.
        Query("SET plan_cache_mode = force_custom_plan", {});
    }
    ~PostgresConnection() override { PQfinish(db_); }
    PostgresConnection(const PostgresConnection&) = delete;
    PostgresConnection& operator=(const PostgresConnection&) = delete;

    std::vector<SqlRow> Query(const std::string& sql, const std::vector<SqlValue>& parameters) override {
        std::vector<std::string> texts;
        texts.reserve(parameters.size());
        for (const auto& p : parameters)
            texts.push_back(std::holds_alternative<int64_t>(p) ? std::to_string(std::get<int64_t>(p))
                                                               : std::get<std::string>(p));
        std::vector<const char*> values;
        for (const auto& t : texts) values.push_back(t.c_str());

        const std::string& name = Prepare(sql);
        Result result(
            PQexecPrepared(db_, name.c_str(), static_cast<int>(values.size()), values.data(), nullptr, nullptr, 0));
        Check(result);
        std::vector<SqlRow> rows(static_cast<size_t>(PQntuples(result.get())));
        const int columns = PQnfields(result.get());
        for (size_t r = 0; r < rows.size(); ++r)
            for (int c = 0; c < columns; ++c)
                rows[r].emplace_back(PQgetvalue(result.get(), static_cast<int>(r), c),
                                     static_cast<size_t>(PQgetlength(result.get(), static_cast<int>(r), c)));
        return rows;
    }

    // Writes look rows up by their keys: a generic plan serves them and saves the planning.
    void BeginWrite() override {
        Query("BEGIN", {});
        Query("SET LOCAL plan_cache_mode = auto", {});
    }

private:
    const std::string& Prepare(const std::string& sql) {
        if (auto found = statements_.find(sql); found != statements_.end()) return found->second;
        const std::string name = "s" + std::to_string(statements_.size());
        Result result(PQprepare(db_, name.c_str(), sql.c_str(), 0, nullptr));
        Check(result);
        return statements_.emplace(sql, name).first->second;
    }

    void Check(const Result& result) {
        const auto status = PQresultStatus(result.get());
        if (status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK) return;
        const std::string message = "PostgreSQL: " + FirstLine(PQresultErrorMessage(result.get()));
        const char* state = PQresultErrorField(result.get(), PG_DIAG_SQLSTATE);
        const std::string code = state ? state : "";
        if (code == "40001" || code == "40P01" || code == "55P03") throw TransientError(message);
        if (PQstatus(db_) != CONNECTION_OK) {
            // The server went away: the next statement finds a fresh connection.
            PQreset(db_);
            statements_.clear();
        }
        throw StorageError(message);
    }

    PGconn* db_;
    std::unordered_map<std::string, std::string> statements_;
};

}  // namespace

std::unique_ptr<SqlConnection> OpenPostgres(const std::string& uri) {
    return std::make_unique<PostgresConnection>(uri);
}

// The lists read the indexes of `best` alone: they hold every column a page is cut by.
SqlDialect PostgresDialect() {
    SqlDialect dialect;
    dialect.schema = Schema({
        .identity = "BIGINT GENERATED ALWAYS AS IDENTITY PRIMARY KEY",
        .integer = "BIGINT",
        .key = "TEXT COLLATE \"C\"",
        .textIndex = {"CREATE EXTENSION IF NOT EXISTS pg_trgm",
                      "CREATE INDEX models_folded ON models USING gin (folded gin_trgm_ops)"},
        .textIndexReset = {}  // the index follows the table
    });
    dialect.lockRow = " FOR UPDATE";
    dialect.lockSchema = "LOCK TABLE schema_version IN EXCLUSIVE MODE";
    dialect.matchModels = "SELECT id FROM models WHERE folded LIKE $? ESCAPE '\\'";
    dialect.matchParameter = LikePattern;
    return dialect;
}

}  // namespace scores
