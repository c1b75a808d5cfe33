// PostgreSQL behind the shared storage logic, through libpq.
#pragma once

#include <memory>
#include <string>

#include "server/SqlConnection.h"

namespace scores {

// A libpq connection URI; "postgresql://" alone takes the PG* environment's defaults.
std::unique_ptr<SqlConnection> OpenPostgres(const std::string& uri);
SqlDialect PostgresDialect();

}  // namespace scores
