// One connection to an SQL database, as the shared storage logic uses it: statements with
// numbered parameters ($1, $2, ...) and their rows as text.
#pragma once

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "server/Storage.h"

namespace scores {

using SqlValue = std::variant<int64_t, std::string>;
using SqlRow = std::vector<std::string>;  // NULL reads as ""

// A failure that the same transaction may not meet again: a lock held elsewhere, a
// deadlock, a serialisation conflict.
class TransientError : public StorageError {
public:
    using StorageError::StorageError;
};

// What differs between the databases in the shared statements.
struct SqlDialect {
    // Schema steps; step i brings the schema from version i to version i + 1.
    std::vector<std::vector<std::string>> schema;
    // Appended to a SELECT that reads a row the transaction is going to change.
    std::string lockRow;
    // Run first in each schema step, so that servers starting together take it one at a time.
    std::string lockSchema;
    // Only one writing transaction at a time (the database would refuse the others).
    bool singleWriter = false;
    // A statement that gives the ids of the models whose folded name contains a piece of
    // text, its one parameter written "$?", and that parameter made from the folded piece.
    std::string matchModels;
    std::string (*matchParameter)(const std::string& folded) = nullptr;
    // Run after a model row is made, with its id ($1) and folded name ($2), where the text
    // index is not kept by the database itself; else empty.
    std::string indexModel;
};

// A LIKE pattern (with ESCAPE '\\') that finds `piece` anywhere in a text.
inline std::string LikePattern(const std::string& piece) {
    std::string pattern = "%";
    for (char c : piece) {
        if (c == '%' || c == '_' || c == '\\') pattern += '\\';
        pattern += c;
    }
    return pattern + "%";
}

class SqlConnection {
public:
    virtual ~SqlConnection() = default;
    virtual std::vector<SqlRow> Query(const std::string& sql, const std::vector<SqlValue>& parameters = {}) = 0;
    // Starts a transaction that writes.
    virtual void BeginWrite() = 0;
};

}  // namespace scores
