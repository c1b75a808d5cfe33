// The score database's tables, one schema for SQLite and PostgreSQL: the steps that bring it
// from one version to the next, written once with the few words the two spell differently.
#pragma once

#include <string>
#include <vector>

namespace scores {

struct SchemaWords {
    std::string identity;                     // an integer primary key the database numbers itself
    std::string integer;                      // a 64-bit whole number
    std::string key;                          // text compared byte by byte
    std::vector<std::string> textIndex;       // statements that index models.folded for searches by piece
    std::vector<std::string> textIndexReset;  // statements that empty that index
};

// Step i brings the schema from version i to version i + 1.
std::vector<std::vector<std::string>> Schema(const SchemaWords& words);

}  // namespace scores
