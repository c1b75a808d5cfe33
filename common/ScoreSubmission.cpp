/*
 * Percent-encodes the seven submission values into one query string in kOrder's sequence, and
 * turns escapes back into bytes. Encoding writes upper-case hexadecimal, while decoding accepts
 * either case.
 */
#include "common/ScoreSubmission.h"

namespace common {

namespace {

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool AlwaysKept(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
           c == '_' || c == '~';
}

}  // namespace

std::string PercentEncode(std::string_view value, std::string_view kept) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(value.size() * 3);
    for (char ch : value) {
        const auto c = static_cast<unsigned char>(ch);
        // The c != 0 test keeps a NUL byte escaped, even if kept holds one.
        if (AlwaysKept(c) || (c != 0 && kept.find(ch) != std::string_view::npos)) {
            out += ch;
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 0x0F];
        }
    }
    return out;
}

std::optional<std::string> PercentDecode(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out += text[i];
            continue;
        }
        // An escape needs two characters after the '%'. "a%2Fb" gives "a/b", while "%4" at the end
        // or "%G1" gives no result.
        const int high = i + 2 < text.size() ? HexValue(text[i + 1]) : -1;
        const int low = high >= 0 ? HexValue(text[i + 2]) : -1;
        if (low < 0) return std::nullopt;
        out += static_cast<char>(high * 16 + low);
        i += 2;
    }
    return out;
}

std::string SubmissionQuery(const ScoreSubmission& s) {
    // The pointers list the members in kOrder's sequence. The static_assert catches a count
    // mismatch, not two swapped members.
    const std::array values = {&s.machineId, &s.speed, &s.cpuDesc, &s.vendor, &s.speedPub, &s.family, &s.version};
    static_assert(values.size() == submission::kOrder.size());
    std::string query;
    for (size_t i = 0; i < values.size(); ++i) {
        if (i > 0) query += '&';
        query += submission::kOrder[i];
        query += '=';
        query += PercentEncode(*values[i]);
    }
    return query;
}

}  // namespace common
