// What the site makes of a submission's processor texts: the vendor group, the model name,
// and the case-folded form that searches compare.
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

}  // namespace scores
