/*
 * Reads processor speeds out of texts and judges a measured speed against them. SpeedTextMhz takes
 * the first number in a text that has a GHz or MHz unit, and RatedMhz applies it to what follows
 * the last '@' of a processor name. Judge checks the hard cap first. It then trusts the model's
 * verified spread once the model has enough machines, and otherwise the larger of the rated and
 * published speeds.
 */
#include "server/Plausibility.h"

#include <algorithm>
#include <cctype>
#include <cmath>

namespace scores {

namespace {

constexpr double kMadScale = 1.4826;

bool Alphanumeric(char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; }
bool Digit(char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; }

// True when `unit` (given in lower case) starts at `at` in any case and ends a word there, so "3
// GHzx" gives no unit.
bool UnitAt(std::string_view text, size_t at, std::string_view unit) {
    if (at + unit.size() > text.size()) return false;
    for (size_t i = 0; i < unit.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(text[at + i])) != unit[i]) return false;
    return at + unit.size() == text.size() || !Alphanumeric(text[at + unit.size()]);
}

}  // namespace

std::optional<int64_t> SpeedTextMhz(std::string_view text) {
    for (size_t at = 0; at < text.size(); ++at) {
        // A digit right after a letter, digit or point is inside a word or a fraction, so the 7 of
        // "i7" starts no number. In "1e9 MHz" the 1 finds no unit, and the 9, which follows 'e',
        // is skipped.
        if (!Digit(text[at]) || (at > 0 && (Alphanumeric(text[at - 1]) || text[at - 1] == '.'))) continue;
        // Whole digits, then at most one fraction; an exponent or a second point is no number.
        size_t end = at;
        double value = 0;
        while (end < text.size() && Digit(text[end])) value = value * 10 + (text[end++] - '0');
        if (end < text.size() && text[end] == '.' && end + 1 < text.size() && Digit(text[end + 1])) {
            double scale = 0.1;
            for (++end; end < text.size() && Digit(text[end]); ++end, scale /= 10) value += (text[end] - '0') * scale;
        }
        size_t unit = end;
        while (unit < text.size() && text[unit] == ' ') ++unit;
        // Example: "3.00GHz" reads 3.0 and gives 3000 MHz. A number with no unit gives -1 and the
        // scan moves on.
        const double mhz = UnitAt(text, unit, "ghz") ? value * 1000 : UnitAt(text, unit, "mhz") ? value : -1;
        at = end;
        if (mhz < 0) continue;
        // The first speed decides: one no processor is sold at is no evidence, and no later
        // number stands in for it.
        const auto rounded = std::llround(mhz);
        if (rounded >= 1 && rounded <= kRatedMax) return rounded;
        return std::nullopt;
    }
    return std::nullopt;
}

std::optional<int64_t> RatedMhz(std::string_view cpudesc) {
    const size_t at = cpudesc.rfind('@');
    if (at == std::string_view::npos) return std::nullopt;
    return SpeedTextMhz(cpudesc.substr(at + 1));
}

Standing Judge(int64_t speed, const SpeedEvidence& evidence) {
    if (speed > kSpeedPlausibleMax) return Standing::Outlier;
    if (evidence.model && evidence.model->machines >= kModelEvidenceMin) {
        const auto median = static_cast<double>(evidence.model->median);
        // Example: with median 3000 and MAD 100, 8 × 1.4826 × 100 ≈ 1186 is less than 1500, so
        // speeds up to 4500 are verified.
        const double room = std::max(kDeviationsMax * kMadScale * static_cast<double>(evidence.model->mad), median / 2);
        return static_cast<double>(speed) <= median + room ? Standing::Verified : Standing::Outlier;
    }
    // An empty optional compares below any value, so this is the larger speed given, and it is
    // empty only when neither speed is there.
    const std::optional<int64_t> reference = std::max(evidence.rated, evidence.published);
    if (!reference) return Standing::Unverified;
    return static_cast<double>(speed) <= kBoostFactor * static_cast<double>(*reference) ? Standing::Verified
                                                                                        : Standing::Outlier;
}

}  // namespace scores
