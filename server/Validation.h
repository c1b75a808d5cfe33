// What the site accepts from a request: a submission of the program, and the numbers and
// texts of the list pages. Each check throws BadRequest with a one-line reason.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "common/ScoreSubmission.h"
#include "server/Query.h"
#include "server/Storage.h"

namespace scores {

inline constexpr size_t kMachineIdMax = 12;
inline constexpr int64_t kSpeedMin = 1;
inline constexpr int64_t kSpeedMax = 100000;
inline constexpr size_t kTextMax = 256;
inline constexpr std::string_view kKnownVersion = common::kSubmissionVersion;
// Row numbers (of submissions and models) a request may name.
inline constexpr int64_t kIdMax = INT64_MAX / 2;

// The seven parameters of addscore.php, all of them and no other, a '+' read as a plus, as
// the program sends it; `submitted` stays 0. `machine` is the identity as sent, in upper
// case: the site keeps only its keyed hash. The processor and vendor texts are taken as
// TakenText makes them.
Submission ParseSubmission(std::string_view query);

// A machine id: 0 to 12 hexadecimal digits, returned in upper case.
std::string CheckMachineId(const std::string& value);
// Valid UTF-8 without control characters and without invisible format or direction
// characters (U+200B, U+202E, ...), at most kTextMax bytes.
const std::string& CheckText(const std::string& name, const std::string& value);
// Decimal digits only, from `low` to `high`. A documented bound is quoted in the reason; an
// internal one is not.
enum class Bound { Documented, Internal };
int64_t CheckWhole(const std::string& name, const std::string& value, int64_t low, int64_t high,
                   Bound bound = Bound::Documented);

// The parameters of the list pages and the API.
// `name`, a whole number from `low` to `high`, or `fallback` when it is not given.
int64_t OptionalWhole(const Parameters& parameters, const std::string& name, int64_t fallback, int64_t low,
                      int64_t high);
// `name`, a row number that must be given.
int64_t RequiredId(const Parameters& parameters, const std::string& name);
// The vendor filter: a group key, or any vendor text, which names its group; empty for all.
std::string VendorParameter(const Parameters& parameters);
// The words of the search "q" as the site takes text (TakenText), one blank between them.
std::string SearchParameter(const Parameters& parameters);

}  // namespace scores
