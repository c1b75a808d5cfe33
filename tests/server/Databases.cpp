/*
 * Prepares the databases the storage tests run on. FreshDatabaseUrl gives an empty database of the
 * asked kind: a per-process SQLite folder, or a per-process PostgreSQL database reached through
 * the libpq environment. Connect opens a second connection to any such URL, choosing the driver by
 * its prefix. Sample fills a submission so that tests need give only a machine and a speed.
 */
#include "tests/server/Databases.h"

#include <libpq-fe.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <stdexcept>

#include "server/PostgresConnection.h"
#include "server/SqliteConnection.h"

namespace scores::test {

std::string Name(Database database) {
    switch (database) {
        case Database::SqliteMemory: return "SqliteMemory";
        case Database::SqliteFile: return "SqliteFile";
        case Database::Postgres: return "Postgres";
    }
    // Reached only for a value outside the three enumerators.
    return "?";
}

bool PostgresConfigured() {
    // A variable set to an empty string does not count.
    for (const char* name : {"PGHOST", "PGPORT", "PGDATABASE", "PGSERVICE"})
        if (const char* value = std::getenv(name); value && *value) return true;
    return false;
}

std::string Unavailable(Database database) {
    if (database != Database::Postgres || PostgresConfigured()) return {};
    return "no PostgreSQL: set the PG* environment (scripts/test.sh runs these tests inside pg_virtualenv)";
}

std::string FreshDatabaseUrl(Database database) {
    switch (database) {
        case Database::SqliteMemory: return "sqlite::memory:";
        case Database::SqliteFile: {
            // The folder is named by process id and emptied first, so each call drops the previous
            // call's database file in this process; that is why a URL lasts only until the next
            // call.
            const auto folder =
                std::filesystem::temp_directory_path() / ("pulsimo-scores-test-" + std::to_string(::getpid()));
            std::filesystem::remove_all(folder);
            std::filesystem::create_directories(folder);
            return "sqlite:" + (folder / "scores.db").string();
        }
        case Database::Postgres: {
            // A database of this test process's own: ctest runs tests side by side.
            if (!PostgresConfigured()) throw std::runtime_error("no PostgreSQL in the PG* environment");
            const std::string name = "pulsimo_test_" + std::to_string(::getpid());
            PGconn* db = PQconnectdb("postgresql://");
            if (PQstatus(db) != CONNECTION_OK) {
                const std::string reason = PQerrorMessage(db);
                PQfinish(db);
                throw std::runtime_error("cannot connect to PostgreSQL: " + reason);
            }
            bool ok = true;
            // The database is dropped before it is made, so a leftover from an earlier process
            // with the same id cannot block CREATE; both statements run even when the first fails.
            for (const std::string& sql : {"DROP DATABASE IF EXISTS " + name, "CREATE DATABASE " + name}) {
                PGresult* result = PQexec(db, sql.c_str());
                ok = ok && PQresultStatus(result) == PGRES_COMMAND_OK;
                PQclear(result);
            }
            // The error text is copied before PQfinish frees the connection that holds it.
            const std::string reason = PQerrorMessage(db);
            PQfinish(db);
            if (!ok) throw std::runtime_error("cannot make the PostgreSQL test database: " + reason);
            return "postgresql:///" + name;
        }
    }
    return {};
}

std::unique_ptr<SqlConnection> Connect(const std::string& url) {
    // rfind at position 0 tests for the prefix, and substr(7) drops "sqlite:", so
    // "sqlite::memory:" opens ":memory:" and "sqlite:/tmp/x/scores.db" opens "/tmp/x/scores.db".
    // Any other URL goes to PostgreSQL.
    return url.rfind("sqlite:", 0) == 0 ? OpenSqlite(url.substr(7)) : OpenPostgres(url);
}

// For speed 2000 the published speed is "2000 Mhz" and the last field is 1'700'002'000, so samples
// of different speeds differ in that field too.
Submission Sample(const std::string& machine, int64_t speed, const std::string& vendor) {
    return {machine,
            speed,
            "Processor of " + machine,
            vendor,
            std::to_string(speed) + " Mhz",
            "x86 Family 6 Model 15 Stepping 11",
            "2.2",
            1'700'000'000 + speed};
}

}  // namespace scores::test
