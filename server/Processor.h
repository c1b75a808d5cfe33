// What the site makes of a submission's processor texts: the vendor group, the model name,
// the case-folded form that searches compare, and whether a score is plausible.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace scores {

// The vendor groups, in the order the site lists them; the last, "other", takes every
// vendor text that names none of the others.
struct VendorGroup {
    std::string_view key;
    std::string_view name;
};
const std::vector<VendorGroup>& VendorGroups();
inline constexpr std::string_view kOtherVendor = "other";

// The group key of a vendor text: the CPUID vendor string ("GenuineIntel"), a maker's name
// ("Advanced Micro Devices"), a key ("amd") or a short name ("Intel"), in any case.
std::string VendorKey(std::string_view vendor);
// The shown name of a group key ("AMD"); the key itself if it is none.
std::string VendorName(std::string_view key);

// A processor or vendor text as the site takes it (valid UTF-8): the trademark signs ™ and ®
// written "(TM)" and "(R)", as brand strings write them, then Unicode NFKC, so that look-alike
// forms (full-width letters, ligatures, ...) read as the plain ones.
std::string TakenText(std::string_view text);

// The model a processor text names, as keyed and shown: the text without "(R)", "(TM)" (in
// any case) and the word "CPU", its blanks trimmed and runs of blanks made one
// ("Intel(R) Core(TM) i7 CPU 920" is "Intel Core i7 920").
std::string ModelName(std::string_view cpudesc);

// The words of a search, blank-separated, each at least one character.
std::vector<std::string> Words(std::string_view text);

// Unicode full case folding of valid UTF-8 ("Straße" and "STRASSE" fold alike).
std::string Fold(std::string_view text);
// Characters (code points) of valid UTF-8.
size_t CharacterCount(std::string_view text);

// The published speed in MHz from speedpub ("2.4 Ghz", "2400 MHz") or, failing that, from
// the processor text ("... @ 3.00GHz").
std::optional<int64_t> PublishedMhz(std::string_view speedpub, std::string_view cpudesc);

// A measured speed is plausible up to kBoostFactor times the published speed, and never
// above kSpeedPlausibleMax (no processor sold runs that fast, boost or not).
inline constexpr double kBoostFactor = 3.5;
inline constexpr int64_t kSpeedPlausibleMax = 9000;
bool Plausible(int64_t speed, std::optional<int64_t> publishedMhz);

}  // namespace scores
