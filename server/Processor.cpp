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

}  // namespace scores
