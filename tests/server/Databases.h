// The databases the storage tests run on: SQLite in memory or in a file always, PostgreSQL
// when the PG* environment names a server (scripts/test.sh runs one in pg_virtualenv).
#pragma once

#include <memory>
#include <string>

#include "server/SqlConnection.h"
#include "server/Storage.h"

namespace scores::test {

enum class Database { SqliteMemory, SqliteFile, Postgres };

std::string Name(Database database);

// Set when a PostgreSQL server can be reached through the PG* environment.
bool PostgresConfigured();

// Why the tests of database cannot run here (PostgreSQL not configured), or empty.
std::string Unavailable(Database database);

// An empty database of that kind for one test; its URL stays valid until the next call.
// Throws when PostgreSQL is asked for but not configured.
std::string FreshDatabaseUrl(Database database);

// A connection of its own to the database behind `url`, for what the storage would not do.
std::unique_ptr<SqlConnection> Connect(const std::string& url);

// A submission with every field filled from `machine` and `speed`.
Submission Sample(const std::string& machine, int64_t speed, const std::string& vendor = "GenuineIntel");

}  // namespace scores::test
