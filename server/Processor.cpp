/*
 * Turns a submission's processor and vendor texts into the forms the site stores and searches.
 * VendorKey maps any vendor text onto one of the fixed VendorGroups, and VendorName maps a key
 * back to its shown name. TakenText normalizes raw text. ModelName strips trademark marks and the
 * word CPU and rejoins the words that Words splits out. Fold and CharacterCount work on valid
 * UTF-8.
 */
#include "server/Processor.h"

#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>

namespace scores {

namespace {

// Lowers byte by byte, so vendor and model texts can be compared with the lower-case pieces and
// names in any case.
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
// Order decides: VendorKey takes the first piece found, so a text holding both "intel" and "amd"
// goes to intel.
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
    // Exact keys and shown names are tried first, in any case, so "VIA / Centaur" reaches the via
    // group before any piece is searched. Example: "GenuineIntel" matches neither, and then its
    // first clue gives "intel".
    for (const VendorGroup& g : VendorGroups())
        if (lower == g.key || lower == AsciiLower(g.name)) return std::string(g.key);
    for (const Clue& clue : kClues)
        if (lower.find(clue.piece) != std::string::npos) return std::string(clue.key);
    return std::string(kOtherVendor);
}

std::string VendorName(std::string_view key) {
    for (const VendorGroup& g : VendorGroups())
        if (g.key == key) return std::string(g.name);
    // A key outside the list comes back unchanged rather than as "Other".
    return std::string(key);
}

std::string TakenText(std::string_view text) {
    std::string marked;
    for (size_t at = 0; at < text.size(); ++at) {
        // ™ is three bytes in UTF-8 and ® is two, and the loop's own increment steps over the last
        // byte. They are spelled out first because NFKC alone would turn ™ into a bare "TM", which
        // ModelName does not remove.
        if (text.substr(at, 3) == "\u2122") {
            marked += "(TM)";
            at += 2;
        } else if (text.substr(at, 2) == "\u00AE") {
            marked += "(R)";
            at += 1;
        } else {
            marked += text[at];
        }
    }
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfkc = icu::Normalizer2::getNFKCInstance(status);
    // If ICU cannot give its normalizer, or fails on the text, the marked text is returned as it
    // is.
    if (U_FAILURE(status)) return marked;
    const icu::UnicodeString normal = nfkc->normalize(
        icu::UnicodeString::fromUTF8(icu::StringPiece(marked.data(), static_cast<int32_t>(marked.size()))), status);
    if (U_FAILURE(status)) return marked;
    std::string out;
    normal.toUTF8String(out);
    return out;
}

std::string ModelName(std::string_view cpudesc) {
    // Marks left out wherever they stand; "CPU" only as a word of its own.
    std::string text;
    for (size_t at = 0; at < cpudesc.size();) {
        // Looks at up to four bytes at a time, lowered: "(TM)" drops four bytes and any "(R)"
        // drops three, and tabs become blanks.
        const std::string lower = AsciiLower(cpudesc.substr(at, 4));
        if (lower == "(tm)") {
            at += 4;
        } else if (lower.rfind("(r)", 0) == 0) {
            at += 3;
        } else {
            text += cpudesc[at] == '\t' ? ' ' : cpudesc[at];
            ++at;
        }
    }
    std::string out;
    for (const std::string& word : Words(text)) {
        // Only a word that is exactly "CPU", in any case, is dropped: "Pentium(R) 4 CPU 3.00GHz"
        // becomes "Pentium 4 3.00GHz", while "CPU@" stays.
        if (AsciiLower(word) == "cpu") continue;
        if (!out.empty()) out += ' ';
        out += word;
    }
    return out;
}

std::vector<std::string> Words(std::string_view text) {
    std::vector<std::string> words;
    size_t at = 0;
    while (at < text.size()) {
        const size_t start = text.find_first_not_of(" \t", at);
        if (start == std::string_view::npos) break;
        // find_first_of gives npos for the last word, so min stops it at the end of the text. A
        // blank or empty text gives no words.
        const size_t end = std::min(text.find_first_of(" \t", start), text.size());
        words.emplace_back(text.substr(start, end - start));
        at = end;
    }
    return words;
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
    // Counts every byte that is not a UTF-8 continuation byte (10xxxxxx), so "é", which is C3 A9,
    // counts as one character.
    for (char c : text) count += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    return count;
}

}  // namespace scores
