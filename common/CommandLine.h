// The command line of a program without a toolkit, read by getopt_long: the program declares
// its options once (long name, short letter, value, help) and gets what was given, or one
// UsageError naming the offending argument.
#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace common {

enum class Takes {
    Nothing,        // --name
    Value,          // --name VALUE or --name=VALUE
    OptionalValue,  // --name or --name=VALUE (never the next argument)
};

// One option as a program declares it, with designated initializers: {.name = "dump", .takes =
// Takes::Value, .valueName = "FILE", .help = "..."}. The members left out keep their defaults
// (each has an initializer, so that the compiler does not warn of the ones left out).
struct OptionSpec {
    std::string name;  // the long name, without its dashes
    char letter = 0;   // the short form (-h), or 0 for none
    Takes takes = Takes::Nothing;
    std::string valueName{};      // the value in the help: FILE, N, HOST:PORT
    std::string help{};           // the help; each '\n' starts another line in the help column
    std::string helpWithValue{};  // for an optional value: the help of --name=VALUE, a row of its own
    bool once = false;            // giving it twice is an error
};

// A command line that cannot be followed. what() is one line without the program name; the
// program writes "PROGRAM: what() (see --help)" and ends with status 2.
class UsageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// What the command line gave, in its order.
class GivenOptions {
public:
    bool Has(std::string_view name) const;
    // Each value given to the option, in order; std::nullopt where an optional value was left out.
    std::vector<std::optional<std::string>> Values(std::string_view name) const;
    // The last value given to the option, if any.
    std::optional<std::string> Value(std::string_view name) const;

private:
    friend GivenOptions ParseOptions(const std::vector<OptionSpec>&, const std::vector<std::string>&);
    struct Given {
        std::string name;
        std::optional<std::string> value;
    };
    std::vector<Given> given_;
};

// The arguments after the program name. Accepts --name=VALUE and --name VALUE, -x VALUE, -xVALUE,
// grouped letters (-hv), unambiguous abbreviations of long names, and "--" as the end of the
// options. The programs take no operands: any argument that is not an option is an error.
// Throws UsageError. Not for two threads at once (getopt_long keeps its state in globals; a
// lock covers the calls made here).
GivenOptions ParseOptions(const std::vector<OptionSpec>& specs, const std::vector<std::string>& arguments);

// The rows of the options in --help, in the order declared: "  -h, --help     show ..." with
// every help text starting in one column.
std::string OptionsHelp(const std::vector<OptionSpec>& specs);

}  // namespace common
