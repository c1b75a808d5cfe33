// Query strings: parameters split at '&' and '=', percent-decoded. The site's own forms send
// a blank as '+'; the program writes a blank as %20 and a plus as it is.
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

// Refuses a broken %-escape and a name given twice. Names not in `known` are refused or left
// out; a '+' is read as a blank (as forms send it) or as a plus (as the program sends it).
enum class Unknown { Refused, LeftOut };
enum class Plus { Blank, Plus };
Parameters ParseQuery(std::string_view query, const std::set<std::string>& known, Unknown unknown = Unknown::LeftOut,
                      Plus plus = Plus::Blank);

// A request target as the access log may show it: the value of every parameter whose name
// decodes to `secret` replaced by "*".
std::string RedactedTarget(std::string_view target, std::string_view secret);

// The submission's decoding (common/ScoreSubmission.h); a broken escape is a BadRequest.
std::string PercentDecode(std::string_view text);
// For the site's own links: every byte but A-Z a-z 0-9 - . _ ~ as %XX.
std::string PercentEncode(std::string_view text);

// Text safe for a one-line message: control and non-ASCII bytes as \xNN, cut at 40 bytes.
std::string Quoted(std::string_view text);

}  // namespace scores
