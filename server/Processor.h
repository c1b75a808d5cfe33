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

// The processor text with its blanks trimmed and runs of blanks made one.
std::string ModelName(std::string_view cpudesc);

// Unicode full case folding of valid UTF-8 ("Straße" and "STRASSE" fold alike).
std::string Fold(std::string_view text);
// Characters (code points) of valid UTF-8.
size_t CharacterCount(std::string_view text);

}  // namespace scores
