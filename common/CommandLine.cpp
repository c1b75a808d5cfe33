/*
 * Turns a declared list of options into a getopt_long option table and a short-letter string, runs
 * getopt_long over a copy of the arguments under a lock, and collects each option met, in
 * command-line order, into GivenOptions. getopt_long knows each option by a code: its letter, or
 * 256 plus its position when it has no letter. IndexOf maps that code back to its spec. Each '?'
 * or ':' answer becomes one UsageError whose text Fault builds from the answer, optopt and the
 * offending argument. OptionsHelp renders the same specs as help rows aligned in one column.
 */
#include "common/CommandLine.h"

#include <getopt.h>

#include <algorithm>
#include <mutex>

#include "kvCpu40/Strings.h"

namespace common {

namespace {

// getopt_long's answer for an option: its letter, or past every character for a long name alone.
constexpr int kLongOnly = 256;

// A letter's code is its unsigned byte, 1 to 255, so it never collides with a long-only code: with
// three specs where only the second has no letter, that one gets 257.
int CodeOf(const std::vector<OptionSpec>& specs, size_t index) {
    return specs[index].letter ? static_cast<unsigned char>(specs[index].letter) : kLongOnly + static_cast<int>(index);
}

// Linear search where the first matching spec wins; a code that no spec has, such as 0, gives
// nullopt.
std::optional<size_t> IndexOf(const std::vector<OptionSpec>& specs, int code) {
    for (size_t i = 0; i < specs.size(); ++i)
        if (CodeOf(specs, i) == code) return i;
    return std::nullopt;
}

std::string Quote(const std::string& text) { return "'" + kv::OneLine(text) + "'"; }

// "--name" of "--name=VALUE".
std::string LongName(const std::string& element) { return element.substr(0, element.find('=')); }

// The one-line message for what getopt_long refused in element: '?' or ':' with its optopt.
std::string Fault(const std::vector<OptionSpec>& specs, const std::string& element, int answer, int code) {
    const std::optional<size_t> known = IndexOf(specs, code);
    // The typed form decides how a known option is named in the message, so a user who wrote -d is
    // told about -d and not about --dump.
    const bool isLong = element.rfind("--", 0) == 0;
    const std::string shown =
        known ? (isLong ? "--" + specs[*known].name : std::string("-") + specs[*known].letter) : std::string();
    if (answer == ':') return "option '" + shown + "' needs a value";
    // A '?' for an option getopt_long recognised can only mean a value was given to one that takes
    // none, such as --help=x.
    if (known) return "option '" + shown + "' takes no value";
    if (!isLong) {
        const std::string letter = std::string("-") + static_cast<char>(code);
        // For a letter inside a group, the whole element is shown as well: with -hq and q unknown
        // the message is unknown option '-q' in '-hq'.
        return "unknown option " + Quote(letter) + (element == letter ? "" : " in " + Quote(element));
    }
    const std::string typed = LongName(element);
    // Collects every long name that starts with what was typed; with two or more, such as --d
    // matching --dump and --debug, the option is reported as ambiguous.
    std::vector<std::string> candidates;
    for (const OptionSpec& spec : specs)
        if (("--" + spec.name).rfind(typed, 0) == 0) candidates.push_back("--" + spec.name);
    if (candidates.size() < 2) return "unknown option " + Quote(typed);
    std::string list;
    for (const std::string& candidate : candidates) list += (list.empty() ? "" : ", ") + candidate;
    return "ambiguous option " + Quote(typed) + " (" + list + ")";
}

// Serializes ParseOptions, because getopt_long keeps its position in the globals optind, optarg,
// optopt and opterr.
std::mutex gGetoptLock;

}  // namespace

bool GivenOptions::Has(std::string_view name) const {
    // Compares against the stored spec name, so the short and long forms of one option both count.
    return std::any_of(given_.begin(), given_.end(), [&](const Given& given) { return given.name == name; });
}

std::vector<std::optional<std::string>> GivenOptions::Values(std::string_view name) const {
    std::vector<std::optional<std::string>> values;
    for (const Given& given : given_)
        if (given.name == name) values.push_back(given.value);
    return values;
}

// Scans from the end so that the last occurrence wins. If that occurrence left out its optional
// value, the result is nullopt even when an earlier occurrence had a value.
std::optional<std::string> GivenOptions::Value(std::string_view name) const {
    for (auto given = given_.rbegin(); given != given_.rend(); ++given)
        if (given->name == name) return given->value;
    return std::nullopt;
}

GivenOptions ParseOptions(const std::vector<OptionSpec>& specs, const std::vector<std::string>& arguments) {
    // '+': stop at the first argument that is not an option; ':': tell a missing value apart.
    std::string letters = "+:";
    std::vector<option> table;
    for (size_t i = 0; i < specs.size(); ++i) {
        const int hasArgument = specs[i].takes == Takes::Nothing ? no_argument
                                : specs[i].takes == Takes::Value ? required_argument
                                                                 : optional_argument;
        // With a null flag pointer getopt_long returns the code itself, so the long and short
        // forms of one spec answer with the same value.
        table.push_back({specs[i].name.c_str(), hasArgument, nullptr, CodeOf(specs, i)});
        if (!specs[i].letter) continue;
        letters += specs[i].letter;
        // One colon requires a value. Two make it optional, and getopt_long then accepts it only
        // attached, as -xVALUE.
        if (specs[i].takes != Takes::Nothing) letters += specs[i].takes == Takes::Value ? ":" : "::";
    }
    // getopt_long finds the end of the table by this all-zero entry.
    table.push_back({nullptr, 0, nullptr, 0});

    // getopt_long wants writable strings after a program name.
    std::vector<std::string> copies{""};
    // The empty program name at argv[0] shifts every index by one, so argv[i] is arguments[i - 1].
    copies.insert(copies.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    // These pointers stay valid because copies is not resized after this point.
    for (std::string& copy : copies) argv.push_back(copy.data());
    argv.push_back(nullptr);
    const int argc = static_cast<int>(copies.size());

    GivenOptions parsed;
    const std::lock_guard<std::mutex> lock(gGetoptLock);
    opterr = 0;  // the messages are ours
    optind = 0;  // start afresh
    for (;;) {
        // In require-order mode nothing is moved: the option comes from the element optind
        // points at before the call (several letters of one element keep optind in place).
        const int element = std::max(optind, 1);
        const int answer = getopt_long(argc, argv.data(), letters.c_str(), table.data(), nullptr);
        if (answer == -1) break;
        // Example: --dump given last with no value makes element 1, so arguments[0], "--dump", is
        // the argument the message names.
        if (answer == '?' || answer == ':') throw UsageError(Fault(specs, arguments[element - 1], answer, optopt));
        // Every other answer is a code taken from the table or from letters, so IndexOf finds it.
        const OptionSpec& spec = specs[*IndexOf(specs, answer)];
        // Checked by name, so -d followed by --dump counts as giving the option twice.
        if (spec.once && parsed.Has(spec.name))
            throw UsageError("option '--" + spec.name + "' is given more than once");
        // A null optarg marks an optional value that was left out, and it is stored as nullopt.
        parsed.given_.push_back({spec.name, optarg ? std::optional<std::string>(optarg) : std::nullopt});
    }
    // What remains is the first non-option, where '+' stopped parsing, or whatever follows "--".
    // For example, {"-h", "x"} leaves optind at 2, which names arguments[1], "x".
    if (optind < argc) throw UsageError("unexpected argument " + Quote(arguments[optind - 1]));
    return parsed;
}

std::string OptionsHelp(const std::vector<OptionSpec>& specs) {
    const bool letters = std::any_of(specs.begin(), specs.end(), [](const OptionSpec& spec) { return spec.letter; });
    struct Row {
        std::string left;
        std::string help;
    };
    std::vector<Row> rows;
    for (const OptionSpec& spec : specs) {
        // When any option has a letter, long-only rows are indented by six spaces, the width of "
        // -h, ", so that every long name lines up.
        std::string left = spec.letter ? std::string("  -") + spec.letter + ", " : letters ? "      " : "  ";
        left += "--" + spec.name;
        if (spec.takes == Takes::Value) left += " " + spec.valueName;
        rows.push_back({left, spec.help});
        // An optional value gets a second row for its --name=VALUE form, carrying its own help.
        if (spec.takes == Takes::OptionalValue) rows.push_back({left + "=" + spec.valueName, spec.helpWithValue});
    }
    size_t column = 0;
    // The help column starts three spaces after the widest left part. A widest left part of "  -h,
    // --help", 12 characters, puts the column at 15.
    for (const Row& row : rows) column = std::max(column, row.left.size() + 3);
    std::string text;
    for (const Row& row : rows) {
        text += row.left + std::string(column - row.left.size(), ' ');
        // Each newline in a help text continues on a new line indented to the help column.
        for (const char c : row.help) text += c == '\n' ? "\n" + std::string(column, ' ') : std::string(1, c);
        text += '\n';
    }
    return text;
}

}  // namespace common
