/*
 * Splits and redacts request query strings, and quotes request text for one-line messages. Every
 * refusal is a BadRequest whose message passes the offending text through Quoted.
 */
#include "server/Query.h"

#include <algorithm>
#include <cstdio>
#include <utility>

#include "common/ScoreSubmission.h"

namespace scores {

namespace {

constexpr size_t kQuotedMax = 40;

}  // namespace

std::string Quoted(std::string_view text) {
    std::string out = "'";
    for (size_t i = 0; i < text.size() && i < kQuotedMax; ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        // A backslash is escaped too, so each \xNN in the output stands for one byte. The cut
        // counts input bytes: "a\tb" becomes 'a\x09b'.
        if (c < 0x20 || c >= 0x7F || c == '\\') {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%02X", c);
            out += escaped;
        } else {
            out += static_cast<char>(c);
        }
    }
    if (text.size() > kQuotedMax) out += "...";
    return out + "'";
}

std::string PercentDecode(std::string_view text) {
    auto decoded = common::PercentDecode(text);
    if (!decoded) throw BadRequest("broken %-escape in " + Quoted(text));
    return std::move(*decoded);
}

std::string PercentEncode(std::string_view text) { return common::PercentEncode(text, ""); }

Parameters ParseQuery(std::string_view query, const std::set<std::string>& known, Unknown unknown, Plus plus) {
    // A '+' becomes a blank before decoding, so an encoded "%2B" still decodes to a plus.
    const auto decode = [plus](std::string_view text) {
        if (plus == Plus::Plus) return PercentDecode(text);
        std::string blanks(text);
        std::replace(blanks.begin(), blanks.end(), '+', ' ');
        return PercentDecode(blanks);
    };
    Parameters parameters;
    while (!query.empty()) {
        const size_t end = query.find('&');
        const std::string_view pair = query.substr(0, end);
        query = end == std::string_view::npos ? std::string_view() : query.substr(end + 1);
        // Empty pairs, as in "a=1&&b=2" or after a trailing '&', are skipped. A name without '='
        // gets an empty value.
        if (pair.empty()) continue;
        const size_t equals = pair.find('=');
        std::string name = decode(pair.substr(0, equals));
        std::string value = equals == std::string_view::npos ? "" : decode(pair.substr(equals + 1));
        // Names are compared after decoding, and only known names are checked for repeats.
        if (!known.contains(name)) {
            if (unknown == Unknown::Refused) throw BadRequest("unknown parameter " + Quoted(name));
            continue;
        }
        if (!parameters.emplace(name, std::move(value)).second)
            throw BadRequest("parameter " + Quoted(name) + " is given more than once");
    }
    return parameters;
}

std::string RedactedTarget(std::string_view target, std::string_view secret) {
    const size_t mark = target.find('?');
    if (mark == std::string_view::npos) return std::string(target);
    std::string out(target.substr(0, mark + 1));
    std::string_view query = target.substr(mark + 1);
    // Runs at least once, so "/p?" comes back as "/p?". Each pair is copied in its raw spelling,
    // and only the value after '=' is replaced. Example: with secret "key", "/submit?key=abc&x=1"
    // becomes "/submit?key=*&x=1". A name that fails to decode is compared raw, and a bare "key"
    // without '=' stays as it is.
    for (bool first = true; !first || !query.empty(); first = false) {
        const size_t end = query.find('&');
        const std::string_view pair = query.substr(0, end);
        const size_t equals = pair.find('=');
        std::string name;
        try {
            name = PercentDecode(pair.substr(0, equals));
        } catch (const BadRequest&) {
            name = std::string(pair.substr(0, equals));
        }
        if (!first) out += '&';
        out += name == secret && equals != std::string_view::npos ? std::string(pair.substr(0, equals)) + "=*"
                                                                  : std::string(pair);
        if (end == std::string_view::npos) break;
        query = query.substr(end + 1);
    }
    return out;
}

}  // namespace scores
