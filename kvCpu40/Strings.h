// The library's user-visible texts. Fixed texts are fetched by identifier from one table
// that is filled once at library start; a translation catalogue (gettext domain "kvcpu",
// the English text as message id) overrides the English entries. Tables of data (feature
// descriptions, processor names, ratings) keep their English texts next to the code that
// reads them and translate them with Translate().
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>

namespace kv {

enum class TextId : uint16_t {
    // Boolean words
    False,
    True,
    No,
    Yes,
    Off,
    On,
    // Number formats
    FormatBytes,
    FormatKb,
    FormatMb,
    FormatGb,
    FormatHex,
    FormatMhz,
    FormatGhz,
    FormatDotted,
    // The optional affinity service: the system library and the function looked up in it
    AffinityLibrary,
    AffinityFunction,
    // Identification
    SignatureFormat,
    Count_
};

// The text for id, as loaded at library start.
const std::string& Text(TextId id);
// The English text of an identifier, never translated.
const char* EnglishText(TextId id);

// The catalogue's translation of an English text, or the text itself.
std::string Translate(const char* english);

// Decimal and thousands separators for the "%1.1n" number form; read once from the user's
// LC_NUMERIC when first asked for, settable by tests.
struct NumberFormat {
    std::string Decimal = ".";
    std::string Thousands = ",";
};
const NumberFormat& CurrentNumberFormat();
void SetNumberFormat(const NumberFormat& format);
// The separators of the user's locale (LC_NUMERIC from the environment), each made one
// ASCII character (or none) by AsciiSeparator.
NumberFormat NumberFormatFromLocale();
// The library's texts are one byte per character. A locale's separator that is one ASCII
// character is kept; a longer one (UTF-8) or a single byte above 127 (Latin-1) becomes its
// ASCII look-alike: a blank for the no-break, narrow no-break, thin and figure spaces, an
// apostrophe for the right single quotation mark; anything else, or an empty text, becomes
// fallback.
std::string AsciiSeparator(const std::string& localeText, const std::string& fallback);

// Runs the library's start-up once: fills the text table. Every entry point of the library calls it; it is cheap after
// the first call.
void LibraryStart();

// One argument of Format: an integer, or a ready text for a "%1.1n" directive.
struct FormatArg {
    FormatArg(uint64_t number) : Number(number) {}
    FormatArg(std::string text) : IsText(true), Text(std::move(text)) {}
    uint64_t Number = 0;
    bool IsText = false;
    std::string Text;
};

// Fills the library's own formats: each directive takes the next argument. "%d" is a
// decimal, "%2.2d" a decimal of at least two digits, "%1.8x" hexadecimal of at least eight
// upper-case digits, "%1.1n" a number already formatted with FormatTenths, "%%" a percent
// sign. Anything else is copied as it stands.
std::string Format(const std::string& format, std::initializer_list<FormatArg> args);

// The "%1.1n" form of numerator / denominator: exactly one decimal, halves rounded away
// from zero on the exact quotient, the integer part grouped by thousands.
std::string FormatTenths(uint64_t numerator, uint64_t denominator);
// The same with the separators given rather than the user's.
std::string FormatTenths(uint64_t numerator, uint64_t denominator, const NumberFormat& format);

// A file name or argument as it goes into a message: control characters are shown as \xNN,
// so that the message stays on one line and nothing reaches a terminal as a control sequence.
std::string OneLine(const std::string& text);

}  // namespace kv
