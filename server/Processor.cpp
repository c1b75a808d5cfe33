#include "server/Processor.h"

#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <cctype>
#include <cmath>
#include <cstdlib>

namespace scores {

namespace {

std::string AsciiLower(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// Pieces of vendor texts, lower case, and the group each names.
struct Clue {
    std::string_view piece;
    std::string_view key;
};
constexpr Clue kClues[] = {
    {"genuineintel",   "intel"    },
    {"intel",          "intel"    },
    {"authenticamd",   "amd"      },
    {"advanced micro", "amd"      },
    {"amd",            "amd"      },
    {"hygongenuine",   "hygon"    },
    {"hygon",          "hygon"    },
    {"centaurhauls",   "via"      },
    {"centaur",        "via"      },
    {"via",            "via"      },
    {"shanghai",       "zhaoxin"  },
    {"zhaoxin",        "zhaoxin"  },
    {"cyrixinstead",   "cyrix"    },
    {"cyrix",          "cyrix"    },
    {"genuinetmx86",   "transmeta"},
    {"transmeta",      "transmeta"},
    {"geode by nsc",   "nsc"      },
    {"national semi",  "nsc"      },
    {"nexgendriven",   "nexgen"   },
    {"nexgen",         "nexgen"   },
    {"riseriserise",   "rise"     },
    {"umc umc umc",    "umc"      },
    {"sis sis sis",    "sis"      },
};

}  // namespace

const std::vector<VendorGroup>& VendorGroups() {
    static const std::vector<VendorGroup> groups = {
        {"intel",      "Intel"                 },
        {"amd",        "AMD"                   },
        {"hygon",      "Hygon"                 },
        {"via",        "VIA / Centaur"         },
        {"zhaoxin",    "Zhaoxin"               },
        {"cyrix",      "Cyrix"                 },
        {"transmeta",  "Transmeta"             },
        {"nsc",        "National Semiconductor"},
        {"nexgen",     "NexGen"                },
        {"rise",       "Rise"                  },
        {"umc",        "UMC"                   },
        {"sis",        "SiS"                   },
        {kOtherVendor, "Other"                 },
    };
    return groups;
}

std::string VendorKey(std::string_view vendor) {
    const std::string lower = AsciiLower(vendor);
    for (const VendorGroup& g : VendorGroups())
        if (lower == g.key || lower == AsciiLower(g.name)) return std::string(g.key);
    for (const Clue& clue : kClues)
        if (lower.find(clue.piece) != std::string::npos) return std::string(clue.key);
    return std::string(kOtherVendor);
}

std::string VendorName(std::string_view key) {
    for (const VendorGroup& g : VendorGroups())
        if (g.key == key) return std::string(g.name);
    return std::string(key);
}

std::string ModelName(std::string_view cpudesc) {
    std::string out;
    for (char c : cpudesc) {
        if (c == ' ' || c == '\t') {
            if (!out.empty() && out.back() != ' ') out += ' ';
        } else {
            out += c;
        }
    }
    if (!out.empty() && out.back() == ' ') out.pop_back();
    return out;
}

std::string Fold(std::string_view text) {
    icu::UnicodeString unicode =
        icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    std::string out;
    unicode.foldCase(U_FOLD_CASE_DEFAULT).toUTF8String(out);
    return out;
}

size_t CharacterCount(std::string_view text) {
    size_t count = 0;
    for (char c : text) count += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    return count;
}

std::optional<int64_t> PublishedMhz(std::string_view speedpub, std::string_view cpudesc) {
    // The first number followed by a unit, blanks allowed between.
    const auto find = [](std::string_view text) -> std::optional<int64_t> {
        const std::string lower = AsciiLower(text);
        for (size_t at = 0; at < lower.size(); ++at) {
            if (!std::isdigit(static_cast<unsigned char>(lower[at])) || (at > 0 && lower[at - 1] == '.')) continue;
            char* end = nullptr;
            const double value = std::strtod(lower.c_str() + at, &end);
            size_t unit = static_cast<size_t>(end - lower.c_str());
            while (unit < lower.size() && lower[unit] == ' ') ++unit;
            const double scale = lower.compare(unit, 3, "ghz") == 0 ? 1000 : lower.compare(unit, 3, "mhz") == 0 ? 1 : 0;
            if (scale > 0 && value > 0 && value * scale < 1e6) return std::llround(value * scale);
            at = static_cast<size_t>(end - lower.c_str());
        }
        return std::nullopt;
    };
    if (auto mhz = find(speedpub)) return mhz;
    return find(cpudesc);
}

bool Plausible(int64_t speed, std::optional<int64_t> publishedMhz) {
    if (speed > kSpeedPlausibleMax) return false;
    return !publishedMhz || static_cast<double>(speed) <= kBoostFactor * static_cast<double>(*publishedMhz);
}

}  // namespace scores
