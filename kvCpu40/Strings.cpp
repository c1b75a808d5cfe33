/*
 * Holds the library's fixed texts and its small formatter. Each TextId's English text is passed
 * through the gettext catalogue once, under a call_once, into a table that Text() reads
 * afterwards. Format walks a format string, replaces each known directive with the next argument
 * in order, and copies everything else as it stands. Fractional numbers come from FormatTenths,
 * whose separators come from the user's LC_NUMERIC, read lazily and reduced to ASCII by
 * AsciiSeparator, unless SetNumberFormat replaces them. OneLine makes text safe to put into a
 * one-line message.
 */
#include "kvCpu40/Strings.h"

#include <langinfo.h>
#include <libintl.h>
#include <locale.h>

#include <array>
#include <charconv>
#include <mutex>

namespace kv {

namespace {

// The gettext domain under which Translate looks up each English text; the English text itself is
// the message id.
constexpr const char* kTextDomain = "kvcpu";

struct TextEntry {
    TextId Id;
    const char* English;
};

// The English texts, one per identifier.
constexpr TextEntry kEnglishTexts[] = {
    {TextId::False,            "False"                             },
    {TextId::True,             "True"                              },
    {TextId::No,               "No"                                },
    {TextId::Yes,              "Yes"                               },
    {TextId::Off,              "Off"                               },
    {TextId::On,               "On"                                },
    {TextId::FormatBytes,      "%d bytes"                          },
    {TextId::FormatKb,         "%1.1n Kb"                          },
    {TextId::FormatMb,         "%1.1n Mb"                          },
    {TextId::FormatGb,         "%1.1n Gb"                          },
    {TextId::FormatHex,        "$%1.8x"                            },
    {TextId::FormatMhz,        "%d Mhz"                            },
    {TextId::FormatGhz,        "%1.1n Ghz"                         },
    {TextId::FormatDotted,     "%d.%d.%2.2d"                       },
    {TextId::AffinityLibrary,  "libc.so.6"                         },
    {TextId::AffinityFunction, "sched_setaffinity"                 },
    {TextId::SignatureFormat,  "x86 Family %d Model %d Stepping %d"},
};
// FillTextTable indexes the table by entry.Id, not by position, so rows may appear in any order;
// only the count is checked here.
static_assert(std::size(kEnglishTexts) == static_cast<size_t>(TextId::Count_),
              "every text identifier needs its English text");

std::array<std::string, static_cast<size_t>(TextId::Count_)>& TextTable() {
    // A function-local static avoids depending on the order of static initialisation; its strings
    // stay empty until FillTextTable runs.
    static std::array<std::string, static_cast<size_t>(TextId::Count_)> table;
    return table;
}

// The separators, read from the locale when a number is first formatted: a report that
// formats none (the JSON one) never loads the locale.
NumberFormat& CurrentFormat() {
    // SetNumberFormat also reaches this object through CurrentFormat, so the locale is read once
    // even when a test then overwrites the separators.
    static NumberFormat format = NumberFormatFromLocale();
    return format;
}

// value in base 10 or 16 (upper-case digits), zero-padded to at least width digits.
void AppendNumber(std::string& out, uint64_t value, int base, size_t width) {
    // 64 characters exceed the longest uint64_t in base 10 (20 digits) or 16 (16 digits). Example:
    // 0x1a2b, base 16, width 8: to_chars gives "1a2b", four zeros are prepended and the digits are
    // upper-cased, giving "00001A2B".
    char digits[64];
    const char* end = std::to_chars(digits, digits + sizeof digits, value, base).ptr;
    const auto count = static_cast<size_t>(end - digits);
    if (count < width) out.append(width - count, '0');
    for (const char* digit = digits; digit != end; ++digit)
        out += *digit >= 'a' ? static_cast<char>(*digit - 'a' + 'A') : *digit;
}

// Concurrent first calls to LibraryStart fill the table once; the other callers wait until it is
// filled.
std::once_flag gStarted;

void FillTextTable() {
    auto& table = TextTable();
    // Translation happens here, once, so the catalogue and locale in effect at the first
    // LibraryStart fix every Text() result for the rest of the process.
    for (const TextEntry& entry : kEnglishTexts) table[static_cast<size_t>(entry.Id)] = Translate(entry.English);
}

}  // namespace

std::string Translate(const char* english) {
    // dgettext hands back its argument when the catalogue has no entry (or no catalogue
    // is installed), so the English text is the default.
    return dgettext(kTextDomain, english);
}

void LibraryStart() { std::call_once(gStarted, FillTextTable); }

const std::string& Text(TextId id) {
    // Starting the library here means Text() returns filled text even when it is the first call
    // into the library.
    LibraryStart();
    return TextTable()[static_cast<size_t>(id)];
}

const char* EnglishText(TextId id) {
    for (const TextEntry& entry : kEnglishTexts)
        if (entry.Id == id) return entry.English;
    // Reached only for an identifier without a row, such as Count_.
    return "";
}

NumberFormat NumberFormatFromLocale() {
    NumberFormat format;
    locale_t locale = newlocale(LC_NUMERIC_MASK, "", static_cast<locale_t>(nullptr));
    // Without a usable locale the decimal separator is '.' and there is no thousands separator,
    // unlike NumberFormat's default ','.
    if (locale == static_cast<locale_t>(nullptr)) return NumberFormat{".", ""};
    const char* decimal = nl_langinfo_l(RADIXCHAR, locale);
    const char* thousands = nl_langinfo_l(THOUSEP, locale);
    format.Decimal = AsciiSeparator(decimal ? decimal : "", ".");
    format.Thousands = AsciiSeparator(thousands ? thousands : "", "");
    // Freed only after both separators are copied into std::string, because nl_langinfo_l's
    // results belong to the locale.
    freelocale(locale);
    return format;
}

std::string AsciiSeparator(const std::string& localeText, const std::string& fallback) {
    struct LookAlike {
        char32_t Code;
        const char* Ascii;
    };
    static constexpr LookAlike kLookAlikes[] = {
        {0x00A0, " "}, // no-break space
        {0x2007, " "}, // figure space
        {0x2009, " "}, // thin space
        {0x202F, " "}, // narrow no-break space
        {0x2019, "'"}, // right single quotation mark
    };
    if (localeText.size() == 1 && static_cast<unsigned char>(localeText[0]) < 0x80) return localeText;
    char32_t code = 0;
    const auto byte = [&](size_t i) { return static_cast<unsigned char>(localeText[i]); };
    // An empty or otherwise undecodable text leaves code at 0, which matches no look-alike and so
    // yields fallback. Example: the UTF-8 bytes C2 A0 give (0x02 << 6) | 0x20 = 0xA0, which
    // becomes " ".
    if (localeText.size() == 1)
        code = byte(0);  // a Latin-1 byte is its own code point
    else if (localeText.size() == 2 && (byte(0) & 0xE0) == 0xC0 && (byte(1) & 0xC0) == 0x80)
        code = static_cast<char32_t>((byte(0) & 0x1F) << 6 | (byte(1) & 0x3F));
    else if (localeText.size() == 3 && (byte(0) & 0xF0) == 0xE0 && (byte(1) & 0xC0) == 0x80 && (byte(2) & 0xC0) == 0x80)
        code = static_cast<char32_t>((byte(0) & 0x0F) << 12 | (byte(1) & 0x3F) << 6 | (byte(2) & 0x3F));
    for (const LookAlike& lookAlike : kLookAlikes)
        if (lookAlike.Code == code) return lookAlike.Ascii;
    return fallback;
}

const NumberFormat& CurrentNumberFormat() { return CurrentFormat(); }

void SetNumberFormat(const NumberFormat& format) { CurrentFormat() = format; }

std::string Format(const std::string& format, std::initializer_list<FormatArg> args) {
    // A '%' followed by none of these, such as "%s", is copied as a literal character.
    static constexpr const char* kDirectives[] = {"%d", "%2.2d", "%1.8x", "%1.1n", "%%"};
    std::string out;
    auto next = args.begin();
    // When the arguments run out, take returns null and the directive writes nothing.
    auto take = [&]() -> const FormatArg* { return next != args.end() ? &*next++ : nullptr; };
    for (size_t i = 0; i < format.size();) {
        const char* directive = nullptr;
        if (format[i] == '%')
            for (const char* d : kDirectives)
                if (format.compare(i, std::char_traits<char>::length(d), d) == 0) {
                    directive = d;
                    break;
                }
        if (!directive) {
            out += format[i++];
            continue;
        }
        i += std::char_traits<char>::length(directive);
        const std::string kind = directive;
        if (kind == "%%") {
            out += '%';
            continue;
        }
        const FormatArg* arg = take();
        if (!arg) continue;
        // A text argument is written as it stands for any directive, not only "%1.1n".
        if (arg->IsText) {
            out += arg->Text;
            continue;
        }
        if (kind == "%2.2d")
            AppendNumber(out, arg->Number, 10, 2);
        else if (kind == "%1.8x")
            AppendNumber(out, arg->Number, 16, 8);
        else if (kind == "%1.1n")
            out += FormatTenths(arg->Number, 1);
        else
            AppendNumber(out, arg->Number, 10, 1);
    }
    return out;
}

std::string FormatTenths(uint64_t numerator, uint64_t denominator) {
    return FormatTenths(numerator, denominator, CurrentNumberFormat());
}

std::string FormatTenths(uint64_t numerator, uint64_t denominator, const NumberFormat& format) {
    // Tenths of the exact quotient, a half rounded up (the quotient is never negative).
    // The remainder is below the denominator, so remainder * 20 cannot overflow for the
    // denominators the library uses (at most 2^30).
    const uint64_t whole = numerator / denominator, remainder = numerator % denominator;
    // Example: 1536 / 1024 gives whole 1 and remainder 512; (10240 + 1024) / 2048 = 5, so tenths
    // is 15 and the text is "1.5". An exact half such as 1050 / 1000 gives (1000 + 1000) / 2000 =
    // 1, so it rounds up to "1.1".
    const uint64_t tenths = whole * 10 + (remainder * 20 + denominator) / (2 * denominator);

    const std::string digits = std::to_string(tenths / 10);
    std::string grouped;
    for (size_t i = 0; i < digits.size(); ++i) {
        // A separator goes before each digit that has a multiple of three digits left, counting
        // itself. Example: "1234567" gets one before index 1 and one before index 4, giving
        // "1,234,567".
        if (i > 0 && (digits.size() - i) % 3 == 0) grouped += format.Thousands;
        grouped += digits[i];
    }
    return grouped + format.Decimal + static_cast<char>('0' + tenths % 10);
}

std::string OneLine(const std::string& text) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string shown;
    shown.reserve(text.size());
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        // Only bytes 0x00 to 0x1F and 0x7F are escaped; bytes from 0x80 up pass through, so UTF-8
        // text stays intact. Example: a newline becomes "\x0A".
        if (byte < 0x20 || byte == 0x7F) {
            shown += "\\x";
            shown += kHex[byte >> 4];
            shown += kHex[byte & 0xF];
        } else {
            shown += c;
        }
    }
    return shown;
}

}  // namespace kv
