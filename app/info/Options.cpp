#include "app/info/Options.h"

#include <charconv>
#include <string_view>

#include "kvCpu40/Strings.h"

#ifndef PULSIMO_VERSION
#define PULSIMO_VERSION "unknown"
#endif

namespace info {

namespace {

// Accepts decimal digits only: no sign, no blanks, no base prefix.
uint32_t ParseProcessorNumber(const std::string& text) {
    unsigned value = 0;
    const char* first = text.data();
    const char* last = first + text.size();
    const auto [end, error] = std::from_chars(first, last, value);
    const bool digitsOnly = !text.empty() && text.find_first_not_of("0123456789") == std::string::npos;
    if (!digitsOnly || error == std::errc::invalid_argument || end != last)
        throw OptionError("processor number '" + kv::OneLine(text) + "' is not a number");
    if (error == std::errc::result_out_of_range || value > kMaxProcessorNumber)
        throw OptionError("processor number '" + kv::OneLine(text) + "' is out of range (0 to " +
                          std::to_string(kMaxProcessorNumber) + ")");
    return value;
}

}  // namespace

Options ParseOptions(const std::vector<std::string>& arguments) {
    Options options;
    bool json = false;
    bool raw = false;
    bool rawCpuid = false;
    for (size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        std::string name = argument;
        std::optional<std::string> value;
        if (argument.rfind("--", 0) == 0) {
            const size_t equals = argument.find('=');
            if (equals != std::string::npos) {
                name = argument.substr(0, equals);
                value = argument.substr(equals + 1);
            }
        }
        const bool takesValue = name == "--dump" || name == "--processor";
        const bool mayTakeValue = name == "--raw";
        if (!takesValue && !mayTakeValue && value)
            throw OptionError("option '" + kv::OneLine(name) + "' takes no value");
        if (takesValue && !value) {
            if (i + 1 >= arguments.size()) throw OptionError("option '" + kv::OneLine(name) + "' needs a value");
            value = arguments[++i];
        }

        if (name == "--json") {
            json = true;
        } else if (name == "--raw") {
            raw = true;
            if (value && *value != "cpuid")
                throw OptionError("unknown dump format '" + kv::OneLine(*value) + "' (--raw=cpuid or --raw)");
            rawCpuid = rawCpuid || value.has_value();
        } else if (name == "--speed") {
            options.speed = true;
        } else if (name == "--help" || name == "-h") {
            options.help = true;
        } else if (name == "--version") {
            options.version = true;
        } else if (name == "--dump") {
            if (options.dump) throw OptionError("option '--dump' is given more than once");
            if (value->empty()) throw OptionError("option '--dump' needs a file name");
            options.dump = *value;
        } else if (name == "--processor") {
            if (options.processor) throw OptionError("option '--processor' is given more than once");
            options.processor = ParseProcessorNumber(*value);
        } else if (!argument.empty() && argument[0] == '-' && argument != "-") {
            throw OptionError("unknown option '" + kv::OneLine(name) + "'");
        } else {
            throw OptionError("unexpected argument '" + kv::OneLine(argument) + "'");
        }
    }
    if (raw && json) throw OptionError("options '--raw' and '--json' cannot be combined");
    if (raw && options.speed) throw OptionError("options '--raw' and '--speed' cannot be combined");
    if (raw && options.processor) throw OptionError("options '--raw' and '--processor' cannot be combined");
    if (raw)
        options.output = rawCpuid ? OutputKind::RawCpuid : OutputKind::Raw;
    else if (json)
        options.output = OutputKind::Json;
    return options;
}

std::string HelpText() {
    return "Usage: pulsimo-info [OPTION]...\n"
           "Report what the processors of this machine, or of a recorded CPUID dump, are and can do.\n"
           "\n"
           "  --json           print the report as JSON\n"
           "  --dump FILE      report the processors recorded in FILE instead of this machine's\n"
           "                   ('-' reads standard input)\n"
           "  --processor N    report processor N only\n"
           "  --speed          also measure each processor's clock (about 200 ms each)\n"
           "  --raw            write the CPUID dump of the processors, to replay with --dump\n"
           "  --raw=cpuid      the same in the raw format of the cpuid tool (cpuid -r)\n"
           "  -h, --help       show this help and exit\n"
           "      --version    show the version and exit\n"
           "\n"
           "Exit status: 0 on success, 2 for a wrong command line or an unreadable or\n"
           "malformed dump, 1 when the report cannot be written.\n";
}

std::string VersionText() { return "pulsimo-info " PULSIMO_VERSION "\n"; }

}  // namespace info
