// SQLite behind the shared storage logic: WAL journal with full synchronisation, so that a
// committed transaction survives the process being killed.
#pragma once

#include <memory>
#include <string>

#include "server/SqlConnection.h"

namespace scores {

// ":memory:" for a private database in memory.
std::unique_ptr<SqlConnection> OpenSqlite(const std::string& path);
SqlDialect SqliteDialect();

}  // namespace scores
