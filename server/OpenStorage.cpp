#include "server/PostgresConnection.h"
#include "server/SqlStorage.h"
#include "server/SqliteConnection.h"
#include "server/Storage.h"

namespace scores {

namespace {

// Enough connections for the server's worker threads to read side by side.
constexpr size_t kPoolSize = 16;

bool StartsWith(const std::string& text, const std::string& prefix) { return text.rfind(prefix, 0) == 0; }

}  // namespace

std::unique_ptr<Storage> OpenStorage(const std::string& url) {
    if (StartsWith(url, "sqlite:")) {
        const std::string path = url.substr(7);
        if (path.empty()) throw StorageError("database '" + url + "' names no file");
        // Every connection to ":memory:" would be a database of its own.
        const size_t pool = path == ":memory:" ? 1 : kPoolSize;
        return std::make_unique<SqlStorage>([path] { return OpenSqlite(path); }, pool, SqliteDialect());
    }
    if (StartsWith(url, "postgresql://") || StartsWith(url, "postgres://"))
        return std::make_unique<SqlStorage>([url] { return OpenPostgres(url); }, kPoolSize, PostgresDialect());
    throw StorageError("database '" + url + "' is neither sqlite:PATH nor postgresql://...");
}

}  // namespace scores
