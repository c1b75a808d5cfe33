/*
 * Turns the argument list into Options and throws OptionError at the first problem it finds. The
 * option table from Specs() drives both common::ParseOptions and HelpText. Each value is checked
 * by its Parse helper, and then combinations are refused: --raw with the report options, --watch
 * with raw, dump, speed and all, and --svg with every other output choice. --watch is read before
 * --count and --svg because their checks look at watchMs.
 */
#include "app/info/Options.h"

#include <charconv>
#include <string_view>

#include "kvCpu40/Strings.h"

#ifndef PULSIMO_VERSION
// Used when the build defines no version, so VersionText then prints "pulsimo-info unknown".
#define PULSIMO_VERSION "unknown"
#endif

namespace info {

namespace {

// Accepts decimal digits only: no sign, no blanks, no base prefix.
uint32_t ParseProcessorNumber(const std::string& text) {
    uint32_t value = 0;
    const char* first = text.data();
    const char* last = first + text.size();
    const auto [end, error] = std::from_chars(first, last, value);
    // The digit test rejects empty text and every non-digit, and end != last rejects trailing
    // text, so only runs of digits reach the range check.
    const bool digitsOnly = !text.empty() && text.find_first_not_of("0123456789") == std::string::npos;
    if (!digitsOnly || error == std::errc::invalid_argument || end != last)
        throw OptionError("processor number '" + kv::OneLine(text) + "' is not a number");
    // Too many digits for uint32_t gives result_out_of_range, while "8192" parses and then fails
    // against kProcessorMax; both cases get the same message.
    if (error == std::errc::result_out_of_range || value > kProcessorMax)
        throw OptionError("processor number '" + kv::OneLine(text) + "' is out of range (0 to " +
                          std::to_string(kProcessorMax) + ")");
    return value;
}

// Seconds with up to three decimals ("2", "0.5"), in milliseconds, kWatchMinMs to kWatchMaxMs.
uint32_t ParseWatchSeconds(const std::string& text) {
    // Splits at the first '.': "0.5" gives whole "0" and fraction "5", ".25" gives whole "" and
    // fraction "25", and with no point the fraction is empty.
    const size_t point = text.find('.');
    const std::string whole = text.substr(0, point);
    const std::string fraction = point == std::string::npos ? "" : text.substr(point + 1);
    const auto digits = [](const std::string& part) {
        // An empty part passes this test, so the check below refuses the empty forms itself.
        return part.find_first_not_of("0123456789") == std::string::npos;
    };
    // Refuses "." (both parts empty), "3." (a point with no digit after it), signs and blanks, and
    // a fourth decimal such as "0.1234".
    if ((whole.empty() && fraction.empty()) || !digits(whole) || !digits(fraction) || fraction.size() > 3 ||
        (point != std::string::npos && fraction.empty()))
        throw OptionError("watch interval '" + kv::OneLine(text) + "' is not a number of seconds");
    const std::string range = " is out of range (0.1 to 3600 seconds)";
    // Four whole digits at most keep stoull and the product by 1000 far from overflow; a value
    // such as 9999 seconds is still caught by the range test below.
    if (whole.size() > 4) throw OptionError("watch interval '" + kv::OneLine(text) + "'" + range);
    // The fraction is padded to milliseconds: "0.5" gives 500 and ".25" gives "250", so "1.5" is
    // 1000 + 500 = 1500 ms, and "0.05" is 50 ms, which is below kWatchMinMs.
    const uint64_t ms = (whole.empty() ? 0 : std::stoull(whole)) * 1000 +
                        (fraction.empty() ? 0 : std::stoull((fraction + "00").substr(0, 3)));
    if (ms < kWatchMinMs || ms > kWatchMaxMs) throw OptionError("watch interval '" + kv::OneLine(text) + "'" + range);
    return static_cast<uint32_t>(ms);
}

// Needs decimal digits with a value of 1 or more; zero, signs and values past uint64_t all get the
// same message.
uint64_t ParseWatchCount(const std::string& text) {
    uint64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos || end != text.data() + text.size() ||
        error != std::errc() || value == 0)
        throw OptionError("count '" + kv::OneLine(text) + "' is not a whole number of intervals from 1");
    return value;
}

// Built once on first use and shared by ParseOptions and HelpText. --raw is the only valued option
// without the once flag, and ParseOptions reads every occurrence of it.
const std::vector<common::OptionSpec>& Specs() {
    using common::Takes;
    static const std::vector<common::OptionSpec> specs = {
        {.name = "json", .help = "print the report as JSON"},
        {.name = "dump",
         .takes = Takes::Value,
         .valueName = "FILE",
         .help = "report the processors recorded in FILE instead of this machine's\n('-' reads standard input)",
         .once = true},
        {.name = "processor",
         .takes = Takes::Value,
         .valueName = "N",
         .help = "report processor N only (0 to " + std::to_string(kProcessorMax) + ")",
         .once = true},
        {.name = "all", .help = "report every processor in full, not only the machine's summary"},
        {.name = "speed", .help = "also measure each processor's clock (about 200 ms each)"},
        {.name = "raw",
         .takes = Takes::OptionalValue,
         .valueName = "cpuid",
         .help = "write the CPUID dump of the processors, to replay with --dump",
         .helpWithValue = "the same in the raw format of the cpuid tool (cpuid -r)"},
        {.name = "watch",
         .takes = Takes::OptionalValue,
         .valueName = "SECONDS",
         .help = "show each processor's clock, how busy it was, the temperatures\nand the power every second, until "
                 "interrupted", .helpWithValue = "the same every SECONDS seconds (0.1 to 3600)",
         .once = true},
        {.name = "count",
         .takes = Takes::Value,
         .valueName = "N",
         .help = "with --watch: stop after N intervals",
         .once = true},
        {.name = "svg", .help = "draw the machine as an SVG picture: its packages, cores, threads\nand caches"},
        {.name = "help", .letter = 'h', .help = "show this help and exit"},
        {.name = "version", .help = "show the version and exit"},
    };
    return specs;
}

}  // namespace

Options ParseOptions(const std::vector<std::string>& arguments) {
    const common::GivenOptions given = common::ParseOptions(Specs(), arguments);
    Options options;
    options.help = given.Has("help");
    options.version = given.Has("version");
    options.speed = given.Has("speed");
    options.all = given.Has("all");
    options.dump = given.Value("dump");
    // A --dump with an empty value is refused; "-" is the one name with a special meaning,
    // standard input.
    if (options.dump && options.dump->empty()) throw OptionError("option '--dump' needs a file name");
    if (const auto processor = given.Value("processor")) options.processor = ParseProcessorNumber(*processor);
    bool rawCpuid = false;
    // Each --raw is checked. A bare one yields nullopt, and any one that names cpuid selects that
    // format, so "--raw --raw=cpuid" gives RawCpuid.
    for (const std::optional<std::string>& format : given.Values("raw")) {
        if (format && *format != "cpuid")
            throw OptionError("unknown dump format '" + kv::OneLine(*format) + "' (--raw=cpuid or --raw)");
        rawCpuid = rawCpuid || format.has_value();
    }
    const bool raw = given.Has("raw");
    const bool json = given.Has("json");
    if (raw && json) throw OptionError("options '--raw' and '--json' cannot be combined");
    if (raw && options.speed) throw OptionError("options '--raw' and '--speed' cannot be combined");
    if (raw && options.processor) throw OptionError("options '--raw' and '--processor' cannot be combined");
    if (raw && options.all) throw OptionError("options '--raw' and '--all' cannot be combined");
    if (given.Has("watch")) {
        const std::optional<std::string> seconds = given.Value("watch");
        // A bare --watch samples every 1000 ms, the once a second that the help text names.
        options.watchMs = seconds ? ParseWatchSeconds(*seconds) : 1000;
        // --watch may still be combined with --json and --processor; only these four refuse it.
        for (const auto& [name, set] : {
                 std::pair{"raw",   raw                     },
                 {"dump",  options.dump.has_value()},
                 {"speed", options.speed           },
                 {"all",   options.all             }
        })
            if (set) throw OptionError("options '--watch' and '--" + std::string(name) + "' cannot be combined");
    }
    if (const auto count = given.Value("count")) {
        // watchMs is set exactly when --watch was given, so "--count 5" on its own is refused.
        if (!options.watchMs) throw OptionError("option '--count' needs '--watch'");
        options.watchCount = ParseWatchCount(*count);
    }
    // --svg refuses every other output and selection option. Since --raw with --json has already
    // thrown, at most one branch below applies, and with none of them the output stays Text.
    if (given.Has("svg")) {
        for (const auto& [other, set] : {
                 std::pair{"raw",       raw                          },
                 std::pair{"json",      json                         },
                 std::pair{"speed",     options.speed                },
                 std::pair{"processor", options.processor.has_value()},
                 std::pair{"all",       options.all                  },
                 std::pair{"watch",     options.watchMs.has_value()  }
        })
            if (set) throw OptionError(std::string("options '--svg' and '--") + other + "' cannot be combined");
        options.output = OutputKind::Svg;
    } else if (raw) {
        options.output = rawCpuid ? OutputKind::RawCpuid : OutputKind::Raw;
    } else if (json) {
        options.output = OutputKind::Json;
    }
    return options;
}

// The option lines come from the same Specs() table that ParseOptions reads.
std::string HelpText() {
    return "Usage: pulsimo-info [OPTION]...\n"
           "Report what the processors of this machine, or of a recorded CPUID dump, are and can do.\n"
           "\n" +
           common::OptionsHelp(Specs()) +
           "\n"
           "Exit status: 0 on success, 2 for a wrong command line or an unreadable or\n"
           "malformed dump, 1 when the report cannot be written.\n";
}

std::string VersionText() { return "pulsimo-info " PULSIMO_VERSION "\n"; }

}  // namespace info
