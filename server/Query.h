// Query strings: parameters split at '&' and '=', percent-decoded. A '+' stays a plus:
// the program writes a blank as %20 and leaves every other character of a value as it is.
#pragma once

#include <map>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>

namespace scores {

// A request the site refuses; the message is the one-line reason sent back.
class BadRequest : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

using Parameters = std::map<std::string, std::string>;

// Refuses a broken %-escape, a name given twice and a name not in `known`.
Parameters ParseQuery(std::string_view query, const std::set<std::string>& known);

std::string PercentDecode(std::string_view text);
// Every byte but A-Z a-z 0-9 - . _ ~ as %XX.
std::string PercentEncode(std::string_view text);

// Text safe for a one-line message: control and non-ASCII bytes as \xNN, cut at 40 bytes.
std::string Quoted(std::string_view text);

}  // namespace scores
