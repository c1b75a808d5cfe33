/*
 * Expands the database's schema steps into SQL for one dialect. kSteps holds each step as one
 * statement per line. Schema splits a step into lines, drops the blank ones, and swaps each
 * whole-line marker for the dialect's text-index statements. Spelled fills in the {id}, {int} and
 * {key} words of every other line. Steps come back in order, one list each; later steps alter,
 * drop and empty tables the earlier ones made, so they only make sense run in sequence.
 */
#include "server/Schema.h"

#include <string_view>

namespace scores {

namespace {

// The steps, one statement a line, with {id}, {int} and {key} for the words of a database;
// {text index} stands for the statements that make the text index, {text index reset} for
// those that empty it.
constexpr std::string_view kSteps[] = {
    R"(
CREATE TABLE submissions (id {id}, machine {key} NOT NULL, speed {int} NOT NULL, cpudesc TEXT NOT NULL, vendor TEXT NOT NULL, speedpub TEXT NOT NULL, family TEXT NOT NULL, ver TEXT NOT NULL, submitted {int} NOT NULL)
CREATE INDEX submissions_machine ON submissions (machine)
CREATE INDEX submissions_vendor ON submissions (vendor, id)
CREATE TABLE best (machine {key} PRIMARY KEY, speed {int} NOT NULL, cpudesc TEXT NOT NULL, vendor TEXT NOT NULL, speedpub TEXT NOT NULL, family TEXT NOT NULL, ver TEXT NOT NULL, submitted {int} NOT NULL, submission {int} NOT NULL)
CREATE INDEX best_speed ON best (speed DESC, machine)
CREATE INDEX best_vendor ON best (vendor, speed DESC, machine)
CREATE TABLE buckets (vendor TEXT NOT NULL, low {int} NOT NULL, count {int} NOT NULL, PRIMARY KEY (vendor, low))
CREATE TABLE hits (id INTEGER PRIMARY KEY, count {int} NOT NULL)
INSERT INTO hits (id, count) VALUES (1, 0)
)",
    R"(
ALTER TABLE submissions ADD COLUMN verified INTEGER NOT NULL DEFAULT 1
ALTER TABLE submissions ADD COLUMN model {int} NOT NULL DEFAULT 0
DROP TABLE best
DROP TABLE buckets
CREATE TABLE secrets (name TEXT PRIMARY KEY, value TEXT NOT NULL)
CREATE TABLE models (id {id}, vendor TEXT NOT NULL, name TEXT NOT NULL, folded TEXT NOT NULL, machines {int} NOT NULL DEFAULT 0, UNIQUE (vendor, name))
CREATE INDEX models_machines ON models (machines DESC, id)
{text index}
CREATE TABLE best (machine {key} PRIMARY KEY, speed {int} NOT NULL, vendor TEXT NOT NULL, model {int} NOT NULL, submission {int} NOT NULL)
CREATE INDEX best_speed ON best (speed DESC, machine, model, submission)
CREATE INDEX best_vendor ON best (vendor, speed DESC, machine, model, submission)
CREATE INDEX best_model ON best (model, speed DESC, machine, submission)
CREATE TABLE buckets (vendor TEXT NOT NULL, low {int} NOT NULL, count {int} NOT NULL, PRIMARY KEY (vendor, low))
CREATE TABLE model_buckets (model {int} NOT NULL, low {int} NOT NULL, count {int} NOT NULL, PRIMARY KEY (model, low))
)",
    R"(
ALTER TABLE models ADD COLUMN best {int} NOT NULL DEFAULT 0
ALTER TABLE models ADD COLUMN p10 {int} NOT NULL DEFAULT 0
ALTER TABLE models ADD COLUMN median {int} NOT NULL DEFAULT 0
ALTER TABLE models ADD COLUMN p90 {int} NOT NULL DEFAULT 0
ALTER TABLE models ADD COLUMN mad {int} NOT NULL DEFAULT 0
ALTER TABLE submissions ADD COLUMN outlier INTEGER NOT NULL DEFAULT 0
)",
    R"(
DELETE FROM model_buckets
DELETE FROM buckets
DELETE FROM best
{text index reset}
DELETE FROM models
CREATE INDEX models_median ON models (median DESC, id)
CREATE INDEX models_best ON models (best DESC, id)
)",
};

// Markers match only as a whole line, since each stands for a list of statements, which may be
// empty.
constexpr std::string_view kTextIndex = "{text index}";
constexpr std::string_view kTextIndexReset = "{text index reset}";

// Copies the text between braces and spells each braced word: {id} as the identity type, {int} as
// the integer type, and any other as the key type. Example: with PostgreSQL's words, "speed {int}
// NOT NULL" becomes "speed BIGINT NOT NULL".
std::string Spelled(std::string_view statement, const SchemaWords& words) {
    std::string out;
    for (size_t at = 0; at < statement.size();) {
        const size_t open = statement.find('{', at);
        const size_t close = statement.find('}', open);
        // With no further brace pair the rest is copied as it is, including a '{' that has no '}'
        // after it.
        if (open == std::string_view::npos || close == std::string_view::npos) {
            out += statement.substr(at);
            break;
        }
        out += statement.substr(at, open - at);
        const std::string_view word = statement.substr(open, close + 1 - open);
        out += word == "{id}" ? words.identity : word == "{int}" ? words.integer : words.key;
        at = close + 1;
    }
    return out;
}

}  // namespace

std::vector<std::vector<std::string>> Schema(const SchemaWords& words) {
    std::vector<std::vector<std::string>> steps;
    for (std::string_view step : kSteps) {
        // emplace_back comes before the loop, so every step gets its own list, even one with no
        // statements.
        auto& statements = steps.emplace_back();
        // Each raw step opens and closes with a line feed, which gives the empty lines skipped
        // here.
        while (!step.empty()) {
            const size_t end = step.find('\n');
            const std::string_view line = step.substr(0, end);
            step = end == std::string_view::npos ? std::string_view() : step.substr(end + 1);
            if (line.empty()) continue;
            // An empty list, as PostgreSQL gives for the reset, leaves the step without that
            // statement.
            if (line == kTextIndex)
                statements.insert(statements.end(), words.textIndex.begin(), words.textIndex.end());
            else if (line == kTextIndexReset)
                statements.insert(statements.end(), words.textIndexReset.begin(), words.textIndexReset.end());
            else
                statements.push_back(Spelled(line, words));
        }
    }
    return steps;
}

}  // namespace scores
