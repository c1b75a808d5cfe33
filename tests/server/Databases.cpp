#include "Databases.h"

#include <libpq-fe.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <stdexcept>

#include "PostgresConnection.h"
#include "SqliteConnection.h"

namespace scores::test {

std::string Name(Database database) {
    switch (database) {
        case Database::SqliteMemory: return "SqliteMemory";
        case Database::SqliteFile: return "SqliteFile";
        case Database::Postgres: return "Postgres";
    }
    return "?";
}

bool PostgresConfigured() {
    for (const char* name : {"PGHOST", "PGPORT", "PGDATABASE", "PGSERVICE"})
        if (const char* value = std::getenv(name); value && *value) return true;
    return false;
}

std::string FreshDatabaseUrl(Database database) {
    switch (database) {
        case Database::SqliteMemory: return "sqlite::memory:";
        case Database::SqliteFile: {
            const auto folder = std::filesystem::temp_directory_path() /
                                ("pulsimo-scores-test-" + std::to_string(::getpid()));
            std::filesystem::remove_all(folder);
            std::filesystem::create_directories(folder);
            return "sqlite:" + (folder / "scores.db").string();
        }
        case Database::Postgres: {
            if (!PostgresConfigured()) throw std::runtime_error("no PostgreSQL in the PG* environment");
            PGconn* db = PQconnectdb("postgresql://");
            if (PQstatus(db) != CONNECTION_OK) {
                const std::string reason = PQerrorMessage(db);
                PQfinish(db);
                throw std::runtime_error("cannot connect to PostgreSQL: " + reason);
            }
            PQclear(PQexec(db, "SET client_min_messages = warning"));
            PGresult* dropped = PQexec(db, "DROP TABLE IF EXISTS submissions, best, buckets, hits, schema_version");
            const bool ok = PQresultStatus(dropped) == PGRES_COMMAND_OK;
            PQclear(dropped);
            PQfinish(db);
            if (!ok) throw std::runtime_error("cannot empty the PostgreSQL test database");
            return "postgresql://";
        }
    }
    return {};
}

std::unique_ptr<SqlConnection> Connect(const std::string& url) {
    return url.rfind("sqlite:", 0) == 0 ? OpenSqlite(url.substr(7)) : OpenPostgres(url);
}

Submission Sample(const std::string& machine, int64_t speed, const std::string& vendor) {
    return {machine, speed, "Processor of " + machine, vendor, std::to_string(speed) + " Mhz",
            "x86 Family 6 Model 15 Stepping 11", "2.2", 1'700'000'000 + speed};
}

}  // namespace scores::test
