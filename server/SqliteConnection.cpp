/*
 * Wraps one SQLite handle for the shared storage logic. Query prepares each SQL text once and
 * keeps it, binds values by name as "$1", "$2"…, reads every column as text, then resets the
 * statement for reuse. Busy or locked results become TransientError and any other failure becomes
 * StorageError. SqliteDialect supplies the column types, an FTS5 trigram index of model names and
 * the statements that fill and search it.
 */
#include "server/SqliteConnection.h"

#include <sqlite3.h>

#include <unordered_map>

#include "server/Schema.h"

namespace scores {

namespace {

// How long a statement waits for a lock held by another connection before it gives up with
// SQLITE_BUSY.
constexpr int kBusyTimeoutMs = 10000;

class SqliteConnection : public SqlConnection {
public:
    explicit SqliteConnection(const std::string& path) {
        // NOMUTEX gives the handle no locking of its own, so one connection must be used by one
        // thread at a time.
        const int opened = sqlite3_open_v2(path.c_str(), &db_,
                                           SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
        if (opened != SQLITE_OK) {
            // A failed open can still leave a handle whose message is more precise than the
            // code's; closing a null handle does nothing.
            const std::string reason = db_ ? sqlite3_errmsg(db_) : sqlite3_errstr(opened);
            sqlite3_close(db_);
            throw StorageError("cannot open SQLite database '" + path + "': " + reason);
        }
        sqlite3_busy_timeout(db_, kBusyTimeoutMs);
        if (path != ":memory:") Query("PRAGMA journal_mode = WAL", {});
        Query("PRAGMA synchronous = FULL", {});
        // Reads from the mapped file instead of a system call a page, and a larger cache.
        Query("PRAGMA mmap_size = 1073741824", {});
        // 1073741824 bytes is 1 GiB of mapping; a negative cache size counts KiB, so -16384 is 16
        // MiB.
        Query("PRAGMA cache_size = -16384", {});
    }
    ~SqliteConnection() override {
        for (auto& [sql, statement] : statements_) sqlite3_finalize(statement);
        sqlite3_close(db_);
    }
    SqliteConnection(const SqliteConnection&) = delete;
    SqliteConnection& operator=(const SqliteConnection&) = delete;

    std::vector<SqlRow> Query(const std::string& sql, const std::vector<SqlValue>& parameters) override {
        sqlite3_stmt* statement = Prepare(sql);
        for (size_t i = 0; i < parameters.size(); ++i) {
            // A value whose "$N" the statement does not use is skipped: with three values and SQL
            // naming only $1 and $3, "$2" gives index 0 and is left unbound.
            const int at = sqlite3_bind_parameter_index(statement, ("$" + std::to_string(i + 1)).c_str());
            if (at == 0) continue;
            if (const auto* number = std::get_if<int64_t>(&parameters[i]))
                sqlite3_bind_int64(statement, at, *number);
            else {
                const auto& text = std::get<std::string>(parameters[i]);
                // SQLITE_TRANSIENT makes SQLite copy the text, which need not outlive this call.
                sqlite3_bind_text(statement, at, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
            }
        }
        std::vector<SqlRow> rows;
        int step;
        while ((step = sqlite3_step(statement)) == SQLITE_ROW) {
            SqlRow row(static_cast<size_t>(sqlite3_column_count(statement)));
            for (int c = 0; c < static_cast<int>(row.size()); ++c) {
                const auto* text = sqlite3_column_text(statement, c);
                // A NULL column stays an empty string; numbers arrive as their decimal text.
                if (text)
                    row[static_cast<size_t>(c)].assign(reinterpret_cast<const char*>(text),
                                                       static_cast<size_t>(sqlite3_column_bytes(statement, c)));
            }
            rows.push_back(std::move(row));
        }
        // Reset before the result is checked, so the kept statement is reusable even after Fail
        // throws.
        sqlite3_reset(statement);
        sqlite3_clear_bindings(statement);
        if (step != SQLITE_DONE) Fail(step);
        return rows;
    }

    // IMMEDIATE takes the write lock at the start, so a busy database fails here rather than
    // partway through the writes.
    void BeginWrite() override { Query("BEGIN IMMEDIATE", {}); }

private:
    sqlite3_stmt* Prepare(const std::string& sql) {
        if (auto found = statements_.find(sql); found != statements_.end()) return found->second;
        sqlite3_stmt* statement = nullptr;
        const int prepared = sqlite3_prepare_v2(db_, sql.c_str(), static_cast<int>(sql.size()), &statement, nullptr);
        // Fail throws before emplace, so a failed preparation is never kept.
        if (prepared != SQLITE_OK) Fail(prepared);
        statements_.emplace(sql, statement);
        return statement;
    }

    [[noreturn]] void Fail(int code) {
        const std::string message = std::string("SQLite: ") + sqlite3_errmsg(db_);
        // Extended codes keep the primary code in the low byte: SQLITE_BUSY_SNAPSHOT masks to
        // SQLITE_BUSY.
        const int primary = code & 0xFF;
        if (primary == SQLITE_BUSY || primary == SQLITE_LOCKED) throw TransientError(message);
        throw StorageError(message);
    }

    sqlite3* db_ = nullptr;
    std::unordered_map<std::string, sqlite3_stmt*> statements_;
};

// FTS5 query syntax: the piece as one quoted phrase, which the trigram tokenizer matches
// anywhere in the text.
std::string Phrase(const std::string& folded) {
    std::string phrase = "\"";
    // A quote inside an FTS5 string is doubled: a"b becomes "a""b".
    for (char c : folded) phrase += c == '"' ? std::string("\"\"") : std::string(1, c);
    return phrase + "\"";
}

}  // namespace

std::unique_ptr<SqlConnection> OpenSqlite(const std::string& path) { return std::make_unique<SqliteConnection>(path); }

// The lists read the indexes of `best` alone: they hold every column a page is cut by.
SqlDialect SqliteDialect() {
    SqlDialect dialect;
    dialect.schema = Schema({.identity = "INTEGER PRIMARY KEY AUTOINCREMENT",
                             .integer = "INTEGER",
                             .key = "TEXT",
                             .textIndex = {"CREATE VIRTUAL TABLE models_search USING fts5(folded, content='models', "
                                           "content_rowid='id', tokenize='trigram')"},
                             .textIndexReset = {"INSERT INTO models_search (models_search) VALUES ('delete-all')"}});
    dialect.singleWriter = true;
    dialect.matchModels = "SELECT rowid FROM models_search WHERE models_search MATCH $?";
    dialect.matchParameter = Phrase;
    dialect.indexModel = "INSERT INTO models_search (rowid, folded) VALUES ($1, $2)";
    return dialect;
}

}  // namespace scores
