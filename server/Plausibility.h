// Whether a measured speed can be ranked, judged from the processor itself: its model's
// verified scores once there are enough of them, else the speed its name gives ("@ 3.00GHz")
// and the speed the program measured beside it (speedpub), and always a cap no processor
// passes. No text sent with a score can lift it past these: a speed text that cannot be read
// or is beyond any processor's is no evidence, and a score without evidence is not ranked.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace scores {

// How a submission stands: ranked; kept but not ranked for want of evidence; kept but not
// ranked since the evidence rules the speed out.
enum class Standing { Verified, Unverified, Outlier };

// A model's spread of verified best scores: the median and the median absolute deviation.
struct Spread {
    int64_t machines = 0;
    int64_t median = 0;
    int64_t mad = 0;
};

struct SpeedEvidence {
    std::optional<int64_t> rated;      // MHz of the processor name's "@ x GHz"
    std::optional<int64_t> published;  // MHz of speedpub
    std::optional<Spread> model;       // the model's verified scores
};

// Machines a model needs before its own scores judge new ones.
inline constexpr int64_t kModelEvidenceMin = 20;
// Above the median of its model a score may be this many scaled deviations (1.4826 MAD, the
// standard deviation of a normal spread), or half the median, whichever is more.
inline constexpr double kDeviationsMax = 8;
// Above the speed a text gives, the room boost clocks need.
inline constexpr double kBoostFactor = 3.5;
// No processor runs faster, boost or not; nor is one sold rated or measured above kRatedMax.
inline constexpr int64_t kSpeedPlausibleMax = 9000;
inline constexpr int64_t kRatedMax = 7000;

inline constexpr std::string_view kPlausibilityRule =
    "A score is ranked when its processor vouches for it: once a model has 20 verified machines, up to 8 "
    "deviations (or half the median) above their median; before that, up to 3.5 times the speed the processor "
    "name or the program's second measurement gives. Never above 9000 MHz. Scores beyond are kept as outliers, "
    "and scores with nothing to judge them by as unverified; neither is ranked.";

// The MHz of a speed text: a number ("2.4", "133") and its unit ("GHz", "MHz", any case,
// blanks between allowed), the number not part of a word; the first such one, when it is
// from 1 to kRatedMax MHz. "9 GHz", "1e9 MHz", "fast" or "" give none.
std::optional<int64_t> SpeedTextMhz(std::string_view text);
// The speed a processor name gives after its "@" ("... CPU @ 3.00GHz").
std::optional<int64_t> RatedMhz(std::string_view cpudesc);

Standing Judge(int64_t speed, const SpeedEvidence& evidence);

}  // namespace scores
